/*
 * Formats a request's three measured durations as one Server-Timing value.
 */
#include "http/request_times.h"

#include <fmt/format.h>

namespace corvanel::http {
namespace {

double milliseconds(std::chrono::steady_clock::duration d) {
  // Counting in double keeps the fraction: 12 microseconds give 0.012, not 0.
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

std::string server_timing(const RequestTimes& times) {
  return fmt::format("queue;dur={:.3f}, model;dur={:.3f}, total;dur={:.3f}",
                     milliseconds(times.queue), milliseconds(times.model),
                     milliseconds(times.total));
}

}  // namespace corvanel::http
