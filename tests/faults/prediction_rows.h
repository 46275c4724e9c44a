#pragma once
// Reading the prediction log back in fault tests: the file must hold whole
// rows only (each ending CR LF, six fields); a fragment left by a failed
// write fails the test.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace corvanel::testing {

inline constexpr const char* kPredictionHeader = "date,hour,text,model,intent,simularity_score";

// The data rows of a prediction log written by tests whose texts hold no
// comma, quote or line break: every line must be the header or
// "YYYY-MM-DD,HH:MM:SS,text,model,intent,score". Returns the text field of
// each data row, in order; adds a test failure for any other line.
inline std::vector<std::string> prediction_texts(const std::string& content) {
  static const std::regex row(
      R"(\d{4}-\d{2}-\d{2},\d{2}:\d{2}:\d{2},([^,\r\n]*),[^,\r\n]+,[^,\r\n]+,[^,\r\n]+)");
  std::vector<std::string> texts;
  EXPECT_TRUE(content.empty() || content.ends_with("\r\n")) << "the last row is cut:\n" << content;
  std::size_t at = 0;
  while (at < content.size()) {
    std::size_t end = content.find("\r\n", at);
    if (end == std::string::npos) end = content.size();
    const std::string line = content.substr(at, end - at);
    std::smatch match;
    if (std::regex_match(line, match, row))
      texts.push_back(match[1]);
    else
      EXPECT_EQ(line, kPredictionHeader) << "not a whole row";
    at = end + 2;
  }
  return texts;
}

}  // namespace corvanel::testing
