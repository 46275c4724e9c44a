// Compiles PCRE2 patterns and turns the engine's raw offsets into Match spans. The constructor
// compiles once; after that the matching calls go through Code::run, the one place that calls
// pcre2_match. Single calls differ only in the option bits they pass, while find_all reuses one
// match data for its whole scan, and replacing and splitting work from the list it returns.
// check_subject must come before run, which turns the engine's own check off. The code unit width
// must be defined before pcre2.h is included, since that header picks its functions by it.
#define PCRE2_CODE_UNIT_WIDTH 32
#include "platform/regex/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <stdexcept>

#include "platform/unicode/unicode.h"

namespace corvanel::regex {

namespace {

std::string error_text(int code) {
  PCRE2_UCHAR buffer[256];
  // The message arrives in 32-bit units, hence the conversion to UTF-8. A negative length means
  // that PCRE2 could not supply the text, and the bare number is reported instead.
  const int length = pcre2_get_error_message(code, buffer, 256);
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return unicode::to_utf8(std::u32string_view(reinterpret_cast<const char32_t*>(buffer),
                                              static_cast<std::size_t>(length)));
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

// The bounds of the Unicode scalar values: the only code points the engine
// may be given once it is told not to check them itself.
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool is_scalar_value(char32_t c) {
  return c <= kLastCodePoint && (c < kFirstSurrogate || c > kLastSurrogate);
}

// "U+D800", "U+110000": a code point as messages name it.
std::string code_point_name(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

}  // namespace

// Owns the compiled pattern. The code pointer stays null when compilation fails, and the
// destructor may still run then, because pcre2_code_free ignores null.
struct Regex::Code {
  pcre2_code* code = nullptr;
  // A copy for error messages: a match may fail long after the caller's pattern text is gone.
  std::u32string pattern;
  std::size_t group_count = 0;
  ~Code() { pcre2_code_free(code); }

  std::string quoted_pattern() const {
    return "regular expression '" + unicode::to_utf8(pattern) + "'";
  }

  // One pass over the subject, before the engine sees it (see regex.h).
  void check_subject(std::u32string_view subject) const {
    for (std::size_t i = 0; i < subject.size(); ++i) {
      if (!is_scalar_value(subject[i])) {
        throw std::runtime_error(
            quoted_pattern() + " refused its subject: " + code_point_name(subject[i]) +
            " at offset " + std::to_string(i) + " is not a Unicode scalar value");
      }
    }
  }

  MatchData new_match_data() const {
    // Sized from the pattern, so there is room for the offsets of every group and pcre2_match has
    // no cause to return 0 for lack of space.
    MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) throw std::bad_alloc();
    return data;
  }

  // One match attempt on a subject already checked. The engine is told not
  // to check it again: its own check reads from `start` to the end of the
  // subject at every call, which made a scan of many matches quadratic.
  std::optional<Match> run(std::u32string_view subject, std::size_t start, uint32_t options,
                           pcre2_match_data* data) const {
    // The engine would report a start beyond the end as an error; here it is simply no match. A
    // start equal to the size is allowed, since an empty match can lie there.
    if (start > subject.size()) return std::nullopt;
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, options | PCRE2_NO_UTF_CHECK, data, nullptr);
    // Tested before the general case because this code is negative too.
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error(quoted_pattern() + " failed: " + error_text(rc));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    Match match{{ovector[0], ovector[1]}, {}};
    match.groups.resize(group_count);
    // rc is one more than the highest group that was set; later groups keep the nullopt from
    // resize. For (a)|(b)|(c) on "b", rc is 3: group 1 is unset, group 2 has a span and group 3 is
    // not read.
    for (std::size_t i = 1; i <= group_count && i < static_cast<std::size_t>(rc); ++i) {
      if (ovector[2 * i] != PCRE2_UNSET)
        match.groups[i - 1] = Span{ovector[2 * i], ovector[2 * i + 1]};
    }
    return match;
  }

  // A single call: the subject checked, then one attempt.
  std::optional<Match> run_once(std::u32string_view subject, std::size_t start,
                                uint32_t options) const {
    check_subject(subject);
    // The temporary match data lives until the end of this statement, by which time run has copied
    // the offsets out of it.
    return run(subject, start, options, new_match_data().get());
  }
};

// Spans hold offsets only, so `subject` must be the text that was matched. A number beyond the
// last group gives nullopt, as does a group that took no part.
std::optional<std::u32string_view> Match::group(std::u32string_view subject,
                                                std::size_t number) const {
  if (number == 0) return text(subject);
  if (number > groups.size() || !groups[number - 1]) return std::nullopt;
  const Span& span = *groups[number - 1];
  return subject.substr(span.begin, span.size());
}

Regex::Regex(std::u32string_view pattern, Options options) : code_(std::make_unique<Code>()) {
  code_->pattern = std::u32string(pattern);
  uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.caseless) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
                              &error, &offset, nullptr);
  if (code_->code == nullptr) {
    throw std::invalid_argument("regular expression '" + unicode::to_utf8(pattern) +
                                "' does not compile: " + error_text(error) + " at offset " +
                                std::to_string(offset));
  }
  // PCRE2 writes this count as a uint32_t, so it cannot go straight into the size_t field.
  uint32_t count = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &count);
  code_->group_count = count;
  // JIT is an optimisation only: without it pcre2_match interprets.
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// The decoded pattern is a temporary that outlives the delegated constructor call, which keeps its
// own copy.
Regex::Regex(std::string_view utf8_pattern, Options options)
    : Regex(std::u32string_view(unicode::to_u32(utf8_pattern)), options) {}

// Defined here because unique_ptr needs the complete Code to destroy it. A moved-from Regex holds
// a null code_ and may only be destroyed or assigned to.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::size_t Regex::group_count() const { return code_->group_count; }

std::optional<Match> Regex::find(std::u32string_view subject, std::size_t start) const {
  return code_->run_once(subject, start, 0);
}

std::optional<Match> Regex::match_at(std::u32string_view subject, std::size_t start) const {
  return code_->run_once(subject, start, PCRE2_ANCHORED);
}

// Anchoring the end inside the engine makes it try other alternatives: "a|ab" fully matches "ab",
// although a plain search would stop after "a".
bool Regex::full_match(std::u32string_view subject) const {
  return code_->run_once(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED).has_value();
}

std::vector<Match> Regex::find_all(std::u32string_view subject) const {
  code_->check_subject(subject);
  const MatchData data = code_->new_match_data();
  std::vector<Match> matches;
  std::size_t start = 0;
  uint32_t options = 0;
  // The bound includes the end, so that an empty match there is found. "a*" on "ba" gives [0,0),
  // then the retry at 0 fails and start moves to 1, giving [1,2) and finally [2,2).
  while (start <= subject.size()) {
    std::optional<Match> match = code_->run(subject, start, options, data.get());
    if (!match) {
      // A failed search without options has looked at the whole rest of the subject, so nothing
      // can follow.
      if (options == 0) break;
      // No non-empty match where the last empty one was: move one code point on.
      options = 0;
      ++start;
      continue;
    }
    const bool empty = match->whole.begin == match->whole.end;
    start = match->whole.end;
    // Without the not-empty option the same empty match would come back forever; the anchor keeps
    // the retry at this one place.
    options = empty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    matches.push_back(std::move(*match));
  }
  return matches;
}

std::u32string Regex::replace_all(std::u32string_view subject,
                                  std::u32string_view replacement) const {
  return replace_all(subject, [replacement](const Match&, std::u32string_view) {
    return std::u32string(replacement);
  });
}

std::u32string Regex::replace_all(std::u32string_view subject, const Builder& build) const {
  std::u32string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  // All matches are found before the first call of `build`, so replaced text is never searched
  // again. The copying relies on their being in order and not overlapping.
  for (const Match& match : find_all(subject)) {
    out.append(subject.substr(copied, match.whole.begin - copied));
    out += build(match, subject);
    copied = match.whole.end;
  }
  out.append(subject.substr(copied));
  return out;
}

// The pieces are views into `subject`, which must outlive them. There is one more piece than there
// are matches, and pieces may be empty: "," on ",a," gives "", "a" and "".
std::vector<std::u32string_view> Regex::split(std::u32string_view subject) const {
  std::vector<std::u32string_view> pieces;
  std::size_t copied = 0;
  for (const Match& match : find_all(subject)) {
    pieces.push_back(subject.substr(copied, match.whole.begin - copied));
    copied = match.whole.end;
  }
  pieces.push_back(subject.substr(copied));
  return pieces;
}

}  // namespace corvanel::regex
