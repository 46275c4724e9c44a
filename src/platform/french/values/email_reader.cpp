// The /values reader of one type. E-mail addresses spelt out ("jean point dupont arobase ...").
#include "platform/french/values/readers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanel::spoken_values {

namespace {

// The characters said as words in an address; the longest phrase first.
struct MailSign {
  std::array<std::string_view, 3> words;
  char sign;
};

constexpr std::array<MailSign, 15> kMailSigns{{
    {{"a", "commercial", ""}, '@'},
    {{"arobaze", "", ""}, '@'},
    {{"arrobaze", "", ""}, '@'},
    {{"arobas", "", ""}, '@'},
    {{"arrobase", "", ""}, '@'},
    {{"arrobas", "", ""}, '@'},
    {{"tiret", "du", "bas"}, '_'},
    {{"tiret", "bas", ""}, '_'},
    {{"underscore", "", ""}, '_'},
    {{"_", "", ""}, '_'},
    {{"tiret", "", ""}, '-'},
    {{"-", "", ""}, '-'},
    {{"point", "", ""}, '.'},
    {{".", "", ""}, '.'},
    {{"arobase", "", ""}, '@'},
}};

constexpr std::size_t kLongestAddress = 40;  // tokens

// Words said around an address, never a part of it ("mon adresse c'est
// ..."): no address begins with one, and none holds one before its at sign.
constexpr std::array<std::string_view, 24> kAroundAddress = {
    "est", "mon",     "ma",       "mes",          "votre", "notre", "mail", "email",
    "mel", "adresse", "courriel", "electronique", "au",    "aux",   "de",   "du",
    "des", "le",      "la",       "les",          "et",    "ou",    "sur",  "voici"};

// Words said one after the other before the at sign, joined as said ("marie
// leroy arobase ..." is marieleroy@...); letters and digits said one by one
// always may follow each other.
constexpr std::size_t kBareWordsBeforeAt = 2;

// Whether the token alone says the at sign of an address, as mail_sign_at
// reads it ("at", "@", or a one-word sign of kMailSigns for '@').
bool says_at_sign(const Token& token) {
  if (token.kind == TokenKind::kDigits) return false;
  if (token.text == "at" || token.text == "@" || token.text == "commercial") return true;
  return std::any_of(kMailSigns.begin(), kMailSigns.end(), [&](const MailSign& s) {
    return s.sign == '@' && s.words[0] == token.text && s.words[1].empty();
  });
}

// The sign said at `i` ("tiret du bas" -> '_'), and the token after it.
std::optional<std::pair<char, std::size_t>> mail_sign_at(const Text& t, std::size_t i) {
  if (t.is_word(i, "at") || t.is_word(i, "@")) return std::pair{'@', i + 1};
  for (const MailSign& s : kMailSigns) {
    std::size_t k = i;
    bool all = true;
    for (std::string_view w : s.words) {
      if (w.empty()) break;
      if (!t.is_word(k, w)) {
        all = false;
        break;
      }
      ++k;
    }
    if (all) return std::pair{s.sign, k};
  }
  return std::nullopt;
}

// One part of an address: a letter spelt with its word, a number said in
// words (written in digits: "quatre-vingt-trois" is 83), or a word or
// digits as written (lower case).
// `bare`: no sign is said before it (the first part, or one joined to the
// part before), so the words around an address are none unless a sign
// follows ("de tiret qm ..."); nor is "à" ("a"), "y", unless among letters
// said one by one (`after_letter`).
std::optional<std::pair<std::string, std::size_t>> mail_part_at(const Text& t, std::size_t i,
                                                                bool before_at, bool bare,
                                                                bool after_letter) {
  if (i >= t.tokens.size() || t.tokens[i].kind == TokenKind::kSign || mail_sign_at(t, i))
    return std::nullopt;
  if (before_at && bare && !after_letter && (t.tokens[i].is("a") || t.tokens[i].is("y")))
    return std::nullopt;
  if (before_at && bare &&
      std::find(kAroundAddress.begin(), kAroundAddress.end(), t.tokens[i].text) !=
          kAroundAddress.end() &&
      !mail_sign_at(t, i + 1))
    return std::nullopt;
  if (const auto letter = spoken::read_spelt_letter(t.tokens, i); letter && letter->with_word)
    return std::pair{std::string(1, static_cast<char>(letter->letter - 'A' + 'a')), letter->end};
  if (before_at && t.tokens[i].text.size() > 1)
    if (const auto n = spoken::read_cardinal(t.tokens, i); n && !n->lone_un && !n->ordinal) {
      // The words of the number only, without a sign said after them.
      std::size_t end = n->end;
      while (end > i + 1 && t.tokens[end - 1].kind == TokenKind::kSign) --end;
      return std::pair{std::to_string(n->value), end};
    }
  const std::string_view text = t.tokens[i].text;
  if (text.back() == '\'' || spoken::is_filler(t.tokens[i])) return std::nullopt;
  return std::pair{std::string(text), i + 1};
}

}  // namespace

std::optional<Reading> read_email(const Text& t, std::size_t i) {
  // No at sign within reach: no address, without reading the parts (a run
  // of letters said one by one would be read from each of them).
  if (t.next_mark(i, says_at_sign) - i >= kLongestAddress) return std::nullopt;
  std::string address;
  std::size_t k = i;
  bool at = false;
  bool dot_in_domain = false;
  bool last_was_part = false;
  bool last_single = false;  // the last part was one letter or digit: another may follow
  std::size_t bare_before_at = 0;
  std::size_t end = i;
  std::size_t last_label = 0;  // where the last label of the domain begins in `address`
  while (k < t.tokens.size() && k - i < kLongestAddress) {
    if (spoken::is_filler(t.tokens[k]) || t.is_word(k, ",")) {
      ++k;
      continue;
    }
    if (const auto sign = mail_sign_at(t, k)) {
      if (!last_was_part) break;
      if (sign->first == '@') {
        if (at) break;
        at = true;
      }
      if (at && sign->first == '.') dot_in_domain = true;
      address += sign->first;
      if (at) last_label = address.size();
      k = sign->second;
      last_was_part = false;
      continue;
    }
    const auto part =
        mail_part_at(t, k, !at, k == i || last_was_part, last_was_part && last_single);
    if (!part) break;
    const bool single = part->first.size() == 1;
    if (last_was_part && !(single && last_single) && (at || ++bare_before_at > kBareWordsBeforeAt))
      break;
    address += part->first;
    last_was_part = true;
    last_single = single;
    k = part->second;
    end = k;
  }
  if (!at || !dot_in_domain || !last_was_part) return std::nullopt;
  address.resize(address.size());
  const std::string_view tld = std::string_view(address).substr(last_label);
  if (tld.size() < 2 ||
      !std::all_of(tld.begin(), tld.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
    return std::nullopt;
  if (address.front() == '@' || address.front() == '.') return std::nullopt;
  return Reading{end, address};
}

}  // namespace corvanel::spoken_values
