#pragma once
// The one UTF-8 codec of the service. Every component that turns bytes into
// code points goes through it, so that offsets and replacement characters
// agree everywhere (a span found by the tokenizer is the same span in the
// text that the regular expressions see).
//
// Policy for ill-formed input: each maximal subpart of an ill-formed
// sequence becomes one U+FFFD (the practice Unicode recommends, and the one
// of ICU, WHATWG and Python). A maximal subpart is the longest prefix of a
// well-formed sequence, or one byte when no such prefix starts there:
//   "\xC3"             (truncated)          -> 1 x U+FFFD
//   "\xE2\x82"         (truncated)          -> 1 x U+FFFD
//   "\xC0\xAF"         (overlong "/")       -> 2 x U+FFFD
//   "\xED\xA0\x80"     (encoded surrogate)  -> 3 x U+FFFD
//   "\x80"             (stray continuation) -> 1 x U+FFFD
//   "\xF4\x90\x80\x80" (above U+10FFFF)     -> 4 x U+FFFD
// Encoding writes a surrogate or a value above U+10FFFF as U+FFFD.
// Every function is a pure function of its arguments and thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace corvanel::unicode {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding at byte `pos` (< utf8.size()): the code point, or
// U+FFFD with valid == false for a maximal ill-formed subpart, and the
// number of bytes consumed (>= 1).
struct Utf8Step {
  char32_t code_point;
  std::size_t length;
  bool valid;
};
Utf8Step decode_utf8_at(std::string_view utf8, std::size_t pos);

// Decodes the whole text under the policy above; never throws.
std::u32string to_u32(std::string_view utf8);

// True when the text holds no ill-formed sequence.
bool is_valid_utf8(std::string_view utf8);

// The text with each maximal ill-formed subpart replaced by U+FFFD; valid
// sequences are kept byte for byte.
std::string repair_utf8(std::string_view utf8);

// Encodes code points as UTF-8.
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// Character boundaries. A position is a boundary when it is 0, the size, or
// the byte there is not a continuation byte (10xxxxxx): cutting a text at a
// boundary never splits a well-formed sequence. Stray continuation bytes
// (ill-formed input) belong to the sequence before them.
// The largest boundary at or before `pos` (`pos` beyond the end reads as
// the end).
std::size_t boundary_at_or_before(std::string_view utf8, std::size_t pos);
// The smallest boundary at or after `pos` (`pos` beyond the end reads as
// the end).
std::size_t boundary_at_or_after(std::string_view utf8, std::size_t pos);
// The longest prefix of at most `max_bytes` bytes that ends at a boundary:
// the text whole when it fits.
std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes);

}  // namespace corvanel::unicode
