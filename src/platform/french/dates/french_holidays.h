#pragma once
// The day of each holiday the French date reader names (words::Holiday), in
// a given year: fixed days ("le 14 juillet") and feasts counted from Easter
// ("l'Ascension").
#include <chrono>

#include "platform/french/dates/french_date_words.h"

namespace corvanel::dateparse::french {

// The day of `holiday` in year `y` (a year the calendar holds, from 1 on).
std::chrono::year_month_day holiday_in(words::Holiday holiday, int y);

}  // namespace corvanel::dateparse::french
