#pragma once
// The entity ruler: entities found by hand-written patterns, read from a
// patterns.jsonl file with one JSON object a line:
//
//   {"label": "DATE", "pattern": "lundi prochain"}
//   {"label": "TIME", "pattern": [{"SHAPE": "dd"}, {"LOWER": "h"}]}
//   {"label": "TIME", "pattern": [{"REGEX": "\\d{1,2}h\\d{2}"}]}
//   {"label": "DATE", "pattern": [{"LOWER": "le"}, {"SHAPE": "d", "OP": "?"},
//                                 {"LOWER": "mars"}]}
//
// `label` is a non-empty string. `pattern` is either
//   - a phrase: a string, cut into tokens as the text is (ruler_tokens.h)
//     and matched token by token without regard to case (simple Unicode
//     case folding of each code point), so "demain" matches "Demain" and
//     "DEMAIN" but never the inside of "lendemain"; or
//   - a non-empty list of token tests, each an object with exactly one of
//       "TEXT":  the token equals the value exactly;
//       "LOWER": the token lower-cased equals the value lower-cased (full
//                Unicode lower-casing);
//       "REGEX": the regular expression (PCRE2, Unicode classes, case
//                sensitive unless it says "(?i)") matches the whole token;
//       "SHAPE": the token's shape (ruler_tokens.h) equals the value;
//     and optionally "OP": "?" (zero or one token), "+" (one or more), "*"
//     (zero or more); without OP, exactly one token.
// Other members of a line are ignored. Blank lines (whitespace only) are
// skipped; an empty file is a valid ruler that finds nothing. A UTF-8 byte
// order mark at the start is skipped.
//
// Matching: tokens are scanned from the left; at each token the longest
// match over all patterns is taken (the first pattern in the file on ties)
// and the scan goes on after it, so spans never overlap. A match covers at
// least one token; a pattern whose tests are all optional never matches
// nothing. A span runs from the start of its first token to the end of its
// last one, whitespace between them included. Texts are not normalised:
// "é" written as one code point and as "e" + U+0301 are different phrases.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ner/entity_span.h"

namespace corvanel::ner {

class EntityRuler {
 public:
  // Reads a patterns file. Throws std::runtime_error naming the file (and,
  // for a faulty pattern, the line number: "{path}, line 3: ...") when it
  // is missing or unreadable, or when a line is not a JSON object, has no
  // usable label or pattern, or holds a test that is unknown, empty or
  // whose regular expression does not compile.
  static EntityRuler load(const std::string& path);
  // The same from the file's contents; `source` names them in messages.
  static EntityRuler parse(std::string_view jsonl, const std::string& source);

  EntityRuler(EntityRuler&&) noexcept;
  EntityRuler& operator=(EntityRuler&&) noexcept;
  ~EntityRuler();

  // The spans of `text` in text order. Throws std::runtime_error when the
  // regular-expression engine fails on a token (match limit). Thread-safe.
  std::vector<EntitySpan> find(std::u32string_view text) const;

  std::size_t pattern_count() const;
  // The labels of its patterns, in pattern order, each once.
  std::vector<std::string> labels() const;

 private:
  struct Pattern;
  struct Index;
  EntityRuler(std::vector<Pattern> patterns, std::size_t regex_count);
  std::vector<Pattern> patterns_;
  std::unique_ptr<const Index> index_;  // built from patterns_, never null
};

}  // namespace corvanel::ner
