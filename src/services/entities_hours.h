#pragma once
// Spoken hours: the text of an hour entity read as a clock time and written
// "HH:MM:SS". The reader, its grammar and its tables are the French
// language's (platform/french/clock/spoken_clock.h); this adds the answer
// for a text that holds no clock time. Pure functions; thread-safe.
#include <string>
#include <string_view>

#include "platform/french/clock/spoken_clock.h"

namespace corvanel {

using spoken_clock::read_spoken_hour;
using spoken_clock::SpokenHour;

// The answer for a text that does not begin with a clock time.
inline constexpr std::string_view kHourNotRecognised = "Format non reconnu";

// read_spoken_hour written "HH:MM:SS" (two digits each), or
// kHourNotRecognised. Never throws for any input.
std::string transformer_heure(const std::string& text);

}  // namespace corvanel
