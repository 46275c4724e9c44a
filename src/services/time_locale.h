#pragma once
// The process's time-formatting locale. Day and month names formatted with
// strftime ("%A", "%B") anywhere in the service follow LC_TIME, which the
// services that write French dates switch to French at start-up.
namespace corvanel {

inline constexpr const char* kFrenchTimeLocale = "fr_FR.UTF-8";

// Sets LC_TIME to kFrenchTimeLocale for the whole process. Throws
// std::runtime_error naming the locale when the system does not provide
// it. Not thread-safe (setlocale): call it during start-up only.
void use_french_time_locale();

}  // namespace corvanel
