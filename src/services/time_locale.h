#pragma once
// The process's time-formatting locale. Day and month names formatted with
// strftime ("%A", "%B") anywhere in the service follow LC_TIME, which the
// services that write French dates switch to French at start-up.
namespace corvanel {

inline constexpr const char* kFrenchTimeLocale = "fr_FR.UTF-8";

// Sets LC_TIME to kFrenchTimeLocale for the whole process. Throws
// std::runtime_error naming the locale when the system does not provide
// it. When LC_TIME is French already it only reads its name, so that a
// service built again while serving (a model reload) never sets the locale
// under running requests. Setting it is not thread-safe (setlocale): that
// happens during start-up.
void use_french_time_locale();

}  // namespace corvanel
