// The choice among the readings of the /values readers, and the names of
// the value types.
#include "platform/french/values/spoken_values.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "platform/french/values/reader_table.h"
#include "platform/unicode/unicode.h"

namespace corvanel::spoken_values {
namespace {

// The decimals of a written number ("345" of "12,345"): no value starts there.
bool inside_number(const Tokens& tokens, std::size_t i) {
  return i >= 2 && tokens[i].kind == TokenKind::kDigits && !tokens[i].spaced_before &&
         (tokens[i - 1].is(",") || tokens[i - 1].is(".")) && !tokens[i - 1].spaced_before &&
         tokens[i - 2].kind == TokenKind::kDigits;
}

}  // namespace

const std::vector<std::string_view>& value_type_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (const TypeReader& r : kReaders) out.push_back(r.name);
    return out;
  }();
  return names;
}

std::string_view value_type_name(ValueType type) {
  return kReaders[static_cast<std::size_t>(type)].name;
}

std::optional<ValueType> value_type_named(std::string_view name) {
  for (const TypeReader& r : kReaders)
    if (r.name == name) return r.type;
  return std::nullopt;
}

std::vector<SpokenValue> read_values(std::string_view text, const std::vector<ValueType>& types) {
  const std::u32string chars = unicode::to_u32(text);
  return read_values(chars, spoken::tokenize(chars), types);
}

std::vector<SpokenValue> read_values(std::u32string_view chars, const Tokens& tokens,
                                     const std::vector<ValueType>& types) {
  std::array<bool, kReaders.size()> asked{};
  for (ValueType type : types) asked[static_cast<std::size_t>(type)] = true;
  if (types.empty()) asked.fill(true);
  Text t(tokens);
  if (std::count(asked.begin(), asked.end(), true) == 1)
    t.only = kReaders[static_cast<std::size_t>(std::find(asked.begin(), asked.end(), true) -
                                               asked.begin())]
                 .type;

  std::vector<SpokenValue> values;
  // Room for a value every other token: a text of many values (a long list
  // of numbers) is not copied as its list grows. Address space only.
  values.reserve(tokens.size() / 2 + 1);
  std::size_t i = 0;
  while (i < tokens.size()) {
    const bool sign_of_number = tokens[i].is("-") && i + 1 < tokens.size() &&
                                tokens[i + 1].kind == TokenKind::kDigits &&
                                !tokens[i + 1].spaced_before;
    if ((tokens[i].gap || inside_number(tokens, i)) && !sign_of_number) {
      ++i;
      continue;
    }
    // "1 000 000 000 000 000 000": no value is read in a part of it.
    if (const std::optional<std::size_t> end = spoken::overlong_number_end(tokens, i)) {
      i = *end;
      continue;
    }
    std::optional<Reading> best;
    const TypeReader* best_reader = nullptr;
    for (const TypeReader& r : kReaders) {
      if (!asked[static_cast<std::size_t>(r.type)]) continue;
      std::optional<Reading> reading = r.read(t, i);
      if (!reading || reading->end <= i) continue;
      if (!best || reading->end > best->end ||
          (reading->end == best->end && reading->announced && !best->announced)) {
        best = std::move(reading);
        best_reader = &r;
      }
    }
    if (!best) {
      ++i;
      continue;
    }
    if (!best->silent) {
      const std::size_t start = tokens[i].begin;
      const std::size_t end = tokens[best->end - 1].end;
      values.push_back({best_reader->type, start, end,
                        unicode::to_utf8(chars.substr(start, end - start)),
                        std::move(best->value)});
    }
    i = best->end;
  }
  return values;
}

}  // namespace corvanel::spoken_values
