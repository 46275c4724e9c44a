// Reading what the spoken renderings say gives the value back: random
// values of each rendering (fixed seed), rendered by NumberToWordsConverter
// and read by SpokenValues with the matching type asked.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "services/prompts.h"
#include "services/values.h"

namespace corvanel {
namespace {

constexpr int kDraws = 3000;

class RoundTrip : public ::testing::Test {
 protected:
  // The one value read from `spoken` with `type` asked, or a description of
  // what was read instead.
  std::string read_one(const std::string& spoken, ValueType type) const {
    const std::vector<SpokenValue> values = reader.read(spoken, {type});
    if (values.size() != 1) return "(" + std::to_string(values.size()) + " values)";
    if (values[0].text.size() + 1 < spoken.size()) return "(part only: " + values[0].text + ")";
    return values[0].value;
  }
  std::string digits(int count, bool first_nonzero = false) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      char d = static_cast<char>('0' + random() % 10);
      if (i == 0 && first_nonzero && d == '0') d = '1';
      out += d;
    }
    return out;
  }
  unsigned random() { return static_cast<unsigned>(engine()); }

  std::mt19937 engine{20240517};
  const NumberToWordsConverter writer;
  const SpokenValues reader;
};

TEST_F(RoundTrip, Phones) {
  for (int i = 0; i < kDraws; ++i) {
    const std::string phone = "0" + digits(1, true) + digits(8);
    const std::string spoken = writer.convertir_texte(phone, "phone");
    ASSERT_EQ(read_one(spoken, ValueType::kPhone), phone) << spoken;
  }
}

TEST_F(RoundTrip, NumbersInText) {
  for (int i = 0; i < kDraws; ++i) {
    // Every length but 10, which the text rendering says as a phone.
    int length = 1 + static_cast<int>(random() % 15);
    if (length == 10) length = 11;
    const std::string number = digits(length, true);
    const std::string spoken = writer.convertir_texte(number, "text");
    ASSERT_EQ(read_one(spoken, ValueType::kNumber), number) << spoken;
  }
}

TEST_F(RoundTrip, Amounts) {
  for (int i = 0; i < kDraws; ++i) {
    const bool euros = random() % 2 == 0;
    const bool with_cents = random() % 2 == 0;
    const bool negative = random() % 8 == 0;
    const std::string units = digits(1 + static_cast<int>(random() % 7), true);
    const std::string cents = digits(2);
    std::string amount = (negative ? "-" : "") + units + (with_cents ? "." + cents : "");
    const std::string spoken =
        writer.convertir_texte(amount + (euros ? " €" : " dollars"), "amont");
    ASSERT_EQ(read_one(spoken, ValueType::kAmount), amount + (euros ? " EUR" : " USD")) << spoken;
  }
}

TEST_F(RoundTrip, Mails) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  auto word = [&] {
    std::string out;
    const int size = 2 + static_cast<int>(random() % 8);
    for (int i = 0; i < size; ++i) out += letters[random() % letters.size()];
    return out;
  };
  const std::string joins = "._-";
  for (int i = 0; i < kDraws; ++i) {
    std::string mail = word();
    if (random() % 2 == 0) mail += joins[random() % joins.size()] + word();
    if (random() % 3 == 0) mail += digits(2, true);
    mail += "@" + word();
    if (random() % 3 == 0) mail += "-" + word();
    mail += "." + std::string(random() % 2 == 0 ? "fr" : "com");
    const std::string spoken = writer.convertir_texte(mail, "mail");
    ASSERT_EQ(read_one(spoken, ValueType::kEmail), mail) << spoken;
  }
}

TEST_F(RoundTrip, CodesAndDigits) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < kDraws; ++i) {
    std::string code;
    const int size = 2 + static_cast<int>(random() % 8);
    for (int k = 0; k < size; ++k) code += alphabet[random() % alphabet.size()];
    const std::string spoken = writer.convertir_texte(code, "code");
    ASSERT_EQ(read_one(spoken, ValueType::kCode), code) << spoken;

    const std::string run = digits(2 + static_cast<int>(random() % 10));
    for (const std::string type : {"digits", "digits_1", "digits_2"}) {
      const std::string said = writer.convertir_texte(run, type);
      ASSERT_EQ(read_one(said, ValueType::kCode), run) << type << ": " << said;
    }
  }
}

}  // namespace
}  // namespace corvanel
