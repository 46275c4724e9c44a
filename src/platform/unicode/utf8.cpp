/*
 * Decodes, checks, repairs and encodes UTF-8, with decode_utf8_at as the one judge of multi-byte
 * sequences. The whole-text loops advance by the length it reports, which is at least 1, so they
 * end and agree on where each character starts. The boundary functions decode nothing: they look
 * only for continuation bytes.
 */
#include "platform/unicode/utf8.h"

namespace corvanel::unicode {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

Utf8Step decode_utf8_at(std::string_view utf8, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  // Sequence length and the range the second byte must lie in, which is
  // where overlong forms, surrogates and values above U+10FFFF are told
  // apart from well-formed ones.
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t value = 0;
  // C0 and C1 could only begin overlong forms of ASCII, so they fall to the last branch along with
  // stray continuation bytes and F5 to FF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    // After E0, a second byte below A0 would encode a value under U+0800, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 would begin the surrogates at U+D800.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    // After F0, a second byte below 90 would encode a value under U+10000, which fits in three
    // bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 8F BF BF is U+10FFFF, the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t good = 1;
  while (good < length && pos + good < utf8.size()) {
    const unsigned char b = byte(pos + good);
    const bool ok = good == 1 ? (b >= low && b <= high) : is_continuation(b);
    if (!ok) break;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++good;
  }
  if (good == length) return {value, length, true};
  // Only the accepted bytes are consumed, so the byte that broke the sequence starts the next
  // step: E2 82 41 gives U+FFFD with length 2, then "A".
  return {kReplacementCharacter, good, false};
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(utf8, i);
    out.push_back(step.code_point);
    i += step.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Step step = decode_utf8_at(utf8, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string repair_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = decode_utf8_at(utf8, i);
    if (step.valid)
      out.append(utf8.substr(i, step.length));
    else
      append_utf8(out, kReplacementCharacter);
    i += step.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Done before the length is chosen, so the replacement itself is encoded, in three bytes.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t boundary_at_or_before(std::string_view utf8, std::size_t pos) {
  // Also keeps the loop below from reading a byte at or past the end.
  if (pos >= utf8.size()) return utf8.size();
  while (pos > 0 && is_continuation(static_cast<unsigned char>(utf8[pos]))) --pos;
  return pos;
}

std::size_t boundary_at_or_after(std::string_view utf8, std::size_t pos) {
  while (pos < utf8.size() && is_continuation(static_cast<unsigned char>(utf8[pos]))) ++pos;
  // The loop does not run for a position past the end, which is brought back to the size here.
  return pos < utf8.size() ? pos : utf8.size();
}

std::string_view utf8_prefix(std::string_view utf8, std::size_t max_bytes) {
  // With "é" (C3 A9) and a limit of 1, the cut moves back to 0 and the prefix is empty.
  return utf8.substr(0, boundary_at_or_before(utf8, max_bytes));
}

}  // namespace corvanel::unicode
