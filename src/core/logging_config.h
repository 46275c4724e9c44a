#pragma once
// Log channels of the service (spdlog loggers named by dotted channel names).
#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace corvanel::logging {

// Returns the channel `name` (such as "services.intention_prediction"),
// creating it on first use with the destinations and level currently in
// force. Thread-safe.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

}  // namespace corvanel::logging
