#pragma once
// The writer of French number words below a hundred, as written in France
// with the hyphens of the 1990 spelling ("vingt-et-un", "soixante-douze",
// "quatre-vingt-dix-sept"). The spoken renderings build every larger
// number from it, and the spoken clock reader reads the words it writes, so
// what one says the other reads. Pure function: thread-safe.
#include <string>

namespace corvanel::frenchwords {

// The words of `n`, 0 to 99; the empty text for 0 (never said inside a
// number). Other numbers are the caller's fault (asserted).
std::string words_below_hundred(int n);

}  // namespace corvanel::frenchwords
