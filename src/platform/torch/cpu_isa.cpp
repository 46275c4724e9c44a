/*
 * Searches the text of /proc/cpuinfo for a bfloat16 flag and answers with a reason for refusal,
 * empty when there is none. The overload without arguments feeds it this machine's file and keeps
 * the answer for the life of the process.
 */
#include "platform/torch/cpu_isa.h"

#include <fstream>
#include <sstream>

namespace corvanel::inference {

std::string bfloat16_refusal(std::string_view cpuinfo) {
  std::istringstream lines{std::string(cpuinfo)};
  bool flags_seen = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    flags_seen = true;
    // Splitting into words makes the match exact, so a longer flag that merely contains one of the
    // names does not count. A line without a colon yields no words.
    std::istringstream words(
        line.substr(line.find(':') == std::string::npos ? line.size() : line.find(':') + 1));
    for (std::string word; words >> word;)
      if (word == "avx512_bf16" || word == "amx_bf16") return "";
  }
  if (!flags_seen)
    return "cannot tell whether this processor has bfloat16 instructions (no flags line in "
           "/proc/cpuinfo)";
  return "this processor has no bfloat16 instructions (neither avx512_bf16 nor amx_bf16 among "
         "the flags of /proc/cpuinfo)";
}

std::string bfloat16_refusal() {
  // Initialised once even when several threads call first. If the file cannot be opened the text
  // stays empty, which gives the "cannot tell" reason.
  static const std::string refusal = [] {
    std::ifstream file("/proc/cpuinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return bfloat16_refusal(text.str());
  }();
  return refusal;
}

}  // namespace corvanel::inference
