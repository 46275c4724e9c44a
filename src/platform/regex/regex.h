#pragma once
// Regex: a compiled PCRE2 pattern over code points (32-bit code units, UTF
// and Unicode properties on: "\d", "\w", "\b" and "\s" follow Unicode
// categories; alternatives are tried in their listed order). Offsets are
// code-point indexes. A Regex is immutable once built; every matching call
// allocates its own match data, so one Regex serves many threads at once.
//
// Subjects are sequences of Unicode scalar values: no surrogate (U+D800 to
// U+DFFF) and nothing above U+10FFFF. Every text that unicode::to_u32
// decodes is one (it turns ill-formed UTF-8 into U+FFFD), and so is every
// piece of one; a subject built otherwise may break the rule. Each matching
// call below checks its whole subject once, in one pass, before the engine
// reads any of it, and throws std::runtime_error naming the first offending
// code point and its offset: the engine never sees such a subject, and is
// told not to check subjects itself (its own check reads from the start
// offset to the end of the subject at every call, which would make a scan
// with many matches take time in the square of the subject's length).
// find_all, replace_all and split check once for their whole scan; find,
// match_at and full_match check at every call: to walk through one long
// subject, use find_all, not find in a loop.
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unicode/unicode.h"

namespace corvanel::regex {

namespace detail {

// Builds "[\x{9}-\x{D}\x{1C}-\x{20}...]" from unicode::kWhitespaceRanges at
// compile time.
constexpr std::size_t hex_digits(char32_t c) {
  std::size_t n = 1;
  while (c >>= 4) ++n;
  return n;
}
constexpr std::size_t whitespace_class_length() {
  std::size_t n = 2;  // "[" and "]"
  for (const unicode::CodePointRange& r : unicode::kWhitespaceRanges) {
    n += 4 + hex_digits(r.first);  // "\x{", the digits, "}"
    if (r.last != r.first) n += 1 + 4 + hex_digits(r.last);
  }
  return n;
}
template <std::size_t N>
constexpr std::array<char32_t, N> whitespace_class() {
  std::array<char32_t, N> out{};
  std::size_t at = 0;
  auto put_hex = [&](char32_t c) {
    constexpr char32_t kHex[] = U"0123456789ABCDEF";
    for (char32_t ch : U"\\x{")
      if (ch) out[at++] = ch;
    for (std::size_t shift = hex_digits(c) * 4; shift > 0; shift -= 4)
      out[at++] = kHex[(c >> (shift - 4)) & 0xF];
    out[at++] = U'}';
  };
  out[at++] = U'[';
  for (const unicode::CodePointRange& r : unicode::kWhitespaceRanges) {
    put_hex(r.first);
    if (r.last != r.first) {
      out[at++] = U'-';
      put_hex(r.last);
    }
  }
  out[at++] = U']';
  return out;
}
inline constexpr auto kWhitespaceClass = whitespace_class<whitespace_class_length()>();

}  // namespace detail

// Pattern fragments for the service's own character classes, which do not
// depend on the engine's idea of "\w" and "\s": a word character is a letter,
// a number (Nd, Nl, No) or "_" (combining marks are not); whitespace is
// unicode::kWhitespaceRanges, the set of unicode::is_whitespace.
inline constexpr std::u32string_view kWordChar = U"[\\p{L}\\p{N}_]";
inline constexpr std::u32string_view kNonWordChar = U"[^\\p{L}\\p{N}_]";
inline constexpr std::u32string_view kWhitespace{detail::kWhitespaceClass.data(),
                                                 detail::kWhitespaceClass.size()};

struct Span {
  std::size_t begin;
  std::size_t end;  // exclusive
  std::size_t size() const { return end - begin; }
};

// One match: the whole match and each capturing group (nullopt for a group
// that took no part in the match).
struct Match {
  Span whole;
  std::vector<std::optional<Span>> groups;  // groups[0] is group 1

  std::u32string_view text(std::u32string_view subject) const {
    return subject.substr(whole.begin, whole.size());
  }
  std::optional<std::u32string_view> group(std::u32string_view subject, std::size_t number) const;
};

struct Options {
  bool caseless = false;  // case-insensitive by Unicode case folding
};

class Regex {
 public:
  // Compiles `pattern`; throws std::invalid_argument naming the pattern, the
  // engine's message and the offset of the fault.
  explicit Regex(std::u32string_view pattern, Options options = {});
  explicit Regex(std::string_view utf8_pattern, Options options = {});
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match starting at or after `start`. Throws std::runtime_error
  // for a subject that is not made of scalar values (see above) and when the
  // engine fails (match limit reached).
  std::optional<Match> find(std::u32string_view subject, std::size_t start = 0) const;

  // A match that begins exactly at `start` (as if the pattern began with \G).
  std::optional<Match> match_at(std::u32string_view subject, std::size_t start = 0) const;

  // Whether the whole subject matches.
  bool full_match(std::u32string_view subject) const;

  // Every non-overlapping match from the left (as Python's re.finditer):
  // after an empty match, a non-empty match may start at the same place,
  // otherwise the search goes on one code point further.
  std::vector<Match> find_all(std::u32string_view subject) const;

  // Every match replaced by `replacement` taken literally.
  std::u32string replace_all(std::u32string_view subject, std::u32string_view replacement) const;

  // Every match replaced by what `build` returns for it.
  using Builder = std::function<std::u32string(const Match&, std::u32string_view subject)>;
  std::u32string replace_all(std::u32string_view subject, const Builder& build) const;

  // The pieces between matches (Python's re.split without groups).
  std::vector<std::u32string_view> split(std::u32string_view subject) const;

  std::size_t group_count() const;

 private:
  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace corvanel::regex
