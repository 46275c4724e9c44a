#include "http/json_writer.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <cmath>
#include <limits>

namespace corvanel::http {
namespace {

TEST(JsonWriter, DoublesInShortestRoundTripForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {1e15, "1000000000000000.0"},
      {123.0, "123.0"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {0.30000000000000004, "0.30000000000000004"},
      {1234567890123456.7, "1234567890123456.8"},
      {-1.25e-07, "-1.25e-07"},
      {1.5e300, "1.5e+300"},
      {1e308, "1e+308"},
      {1e22, "1e+22"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(write_json(value), text) << text;
    EXPECT_EQ(boost::json::parse(text).to_number<double>(), value) << text;
  }
}

TEST(JsonWriter, NonFiniteNumbersCannotBeWritten) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  for (double value : {nan, inf, -inf}) {
    EXPECT_THROW(write_json(value), std::domain_error);
    EXPECT_THROW(write_json(boost::json::object{{"a", boost::json::array{1, value}}}),
                 std::domain_error);
  }
}

TEST(JsonWriter, CompactInOrderWithRawUtf8) {
  boost::json::object reply;
  reply["zeta"] = "été";
  reply["alpha"] = boost::json::array{1, -2, true, false, nullptr, 0.5};
  reply["Input"] = boost::json::object{{"b", std::numeric_limits<std::int64_t>::min()},
                                       {"a", std::numeric_limits<std::uint64_t>::max()}};
  EXPECT_EQ(write_json(reply), R"({"zeta":"été","alpha":[1,-2,true,false,null,0.5],)"
                               R"("Input":{"b":-9223372036854775808,"a":18446744073709551615}})");
  EXPECT_EQ(write_json("é"), "\"\xC3\xA9\"");
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/<>&'", "\"\x7f/<>&'\""},
      {"€ 𝄞", "\"€ 𝄞\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(write_json(boost::json::string(text)), json);
}

}  // namespace
}  // namespace corvanel::http
