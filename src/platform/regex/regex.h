#pragma once
// Regex: a compiled PCRE2 pattern over code points (32-bit code units, UTF
// and Unicode properties on: "\d", "\w", "\b" and "\s" follow Unicode
// categories; alternatives are tried in their listed order). Offsets are
// code-point indexes. A Regex is immutable once built; every matching call
// allocates its own match data, so one Regex serves many threads at once.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::regex {

// Pattern fragments for the service's own character classes, which do not
// depend on the engine's idea of "\w" and "\s": a word character is a letter,
// a number (Nd, Nl, No) or "_" (combining marks are not); whitespace is the
// fixed list of unicode::is_whitespace.
inline constexpr std::u32string_view kWordChar = U"[\\p{L}\\p{N}_]";
inline constexpr std::u32string_view kNonWordChar = U"[^\\p{L}\\p{N}_]";
inline constexpr std::u32string_view kWhitespace =
    U"[\\x{09}-\\x{0D}\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}"
    U"\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]";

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
  // when the engine fails (match limit reached, invalid subject).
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
  std::optional<Match> run(std::u32string_view subject, std::size_t start, unsigned options) const;

  struct Code;
  std::unique_ptr<Code> code_;
};

}  // namespace corvanel::regex
