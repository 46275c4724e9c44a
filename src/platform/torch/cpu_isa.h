#pragma once
// What the processor computes natively, read from /proc/cpuinfo: whether a
// model may be asked to run in bfloat16 (Precision, precision.h).
#include <string>
#include <string_view>

namespace corvanel::inference {

// Whether a processor computes bfloat16 natively, from the text of its
// /proc/cpuinfo: "" when a "flags" line names avx512_bf16 or amx_bf16,
// otherwise the reason, e.g. "this processor has no bfloat16 instructions
// (neither avx512_bf16 nor amx_bf16 among the flags of /proc/cpuinfo)".
// Without them bfloat16 is emulated, slower than float32.
std::string bfloat16_refusal(std::string_view cpuinfo);
// The same for this machine (/proc/cpuinfo read once).
std::string bfloat16_refusal();

}  // namespace corvanel::inference
