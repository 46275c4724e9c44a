// Request validation: any bytes as a JSON body, validated against every
// declared record, and the kept members projected back through it.
#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz_input.h"
#include "http/validation.h"
#include "models/shemas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  boost::system::error_code ec;
  const boost::json::value body = boost::json::parse(corvanel::fuzz::bytes_of(data, size), ec);
  if (ec) return 0;  // the server answers a body that is not JSON before validation
  for (const corvanel::models::RecordSpec* record : corvanel::models::all_records()) {
    const corvanel::http::ValidationResult result = corvanel::http::validate_record(&body, *record);
    if (result.ok()) {
      // A validated record must fit its own record again.
      (void)corvanel::http::project_response(result.value, *record);
    } else {
      try {
        (void)corvanel::http::project_response(body, *record);
      } catch (const std::runtime_error&) {
      }
    }
  }
  return 0;
}
