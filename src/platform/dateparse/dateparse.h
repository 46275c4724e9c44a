#pragma once
// A lenient reader of date and date-time texts: gives the calendar date and
// clock time as written, or nothing when the text holds no readable date.
//
// Forms read (blanks around the text are allowed; letters in any case):
//   year first   2024-05-18  2024/05/18  2024.05.18 (month and day: 1 or 2 digits)
//   day first    18/05/2024  18-05-2024  18.05.2024 (French order: day, month, year)
//   month names  18 mai 2024   1er mai 2024   le 18 mai 2024   18 May 2024
//                May 18 2024   May 18, 2024   May 18th, 2024
//                French and English names, full or abbreviated (janv., Sept),
//                with or without accents (août, aout);
//                an optional article and/or weekday name in front:
//                le vendredi 17 mai 2024   vendredi 17 mai 2024
//                le 17 mai 2024   vendredi, le 17 mai 2024
//                Friday, May 17, 2024   (one "le" at most). The weekday
//                must be the date's own: jeudi 17 mai 2024 is not read.
// Any of these may be followed by a clock time:
//   after a year-first date: "T" or blanks; after the others: blanks,
//   optionally ",", "à" or "at";
//   H:MM, H:MM:SS, H:MM:SS.ffffff (or ",ffffff"), French 14h30 and 14h,
//   an optional "am"/"pm" (hour 1 to 12),
//   then an optional zone: "Z", "+02:00", "-0530", "+02", "UTC", "GMT",
//   "UTC+2". The zone is read and ignored: date and time come back as
//   written, never converted.
// A text without a time of day comes back at midnight. Texts without a year
// (18 mai, le vendredi 17 mai), without a date (14:30, lundi, hello),
// two-digit years, impossible calendar dates (32/13/2024, 2024-02-30) and
// impossible times (25:00) are not read. Nothing else may follow the date or
// time.
//
// Thread-safe. parse and the calendar functions are pure functions of their
// arguments and use no locale; format_date reads the process's LC_TIME
// locale (set once at start-up), so its names follow that locale.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel::dateparse {

struct DateTime {
  int year = 1;    // 1 to 9999
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to the month's length
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
  int microsecond = 0;
  bool has_time = false;  // the text gave a clock time (even 00:00)
};

// Reads `text`; std::nullopt when it holds no date of the forms above.
std::optional<DateTime> parse(std::string_view text);

// Whether year-month-day names a real day of the proleptic Gregorian calendar
// (years 1 to 9999).
bool is_valid_date(int year, int month, int day);

// strftime of a calendar date (no time of day) in the process's LC_TIME
// locale: format_date("%A", 2025, 12, 25) is "jeudi" under fr_FR.UTF-8.
std::string format_date(const char* format, int year, int month, int day);

}  // namespace corvanel::dateparse
