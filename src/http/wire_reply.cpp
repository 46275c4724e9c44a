#include "http/wire_reply.h"

#include <boost/beast/http/status.hpp>
#include <boost/json/object.hpp>

#include <charconv>

#include "http/json_writer.h"
#include "http/request_id.h"

namespace corvanel::http {

HttpResponse json_reply(int status, const boost::json::value& value) {
  HttpResponse response;
  response.status = status;
  response.body = write_json(value);
  return response;
}

HttpResponse detail_reply(int status, std::string_view detail, HeaderList headers) {
  boost::json::object body;
  body["detail"] = detail;
  HttpResponse response = json_reply(status, body);
  response.headers = std::move(headers);
  return response;
}

HttpResponse internal_error_reply() {
  HttpResponse response;
  response.status = 500;
  response.content_type = "text/plain; charset=utf-8";
  response.body = "Internal Server Error";
  return response;
}

HttpResponse overloaded_reply() {
  return detail_reply(503, "Server busy: too many requests waiting, retry shortly",
                      {{"Retry-After", "1"}});
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  auto append_clean = [&out](std::string_view text) {
    std::size_t kept = 0;  // start of the run not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\r' && text[i] != '\n') continue;
      out.append(text.data() + kept, i - kept);
      kept = i + 1;
    }
    out.append(text.data() + kept, text.size() - kept);
  };
  append_clean(name);
  out += ": ";
  append_clean(value);
  out += "\r\n";
}

std::string wire_bytes(const HttpResponse& response, const ReplyFraming& framing) {
  std::string out;
  const bool bodiless = (response.status >= 100 && response.status < 200) ||
                        response.status == 204 || response.status == 304;
  const bool send_body = !framing.head && !bodiless;
  out.reserve(160 + response.body.size());
  out += framing.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, response.status).ptr);
  out += ' ';
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(response.status));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  if (!response.content_type.empty()) append_field(out, "Content-Type", response.content_type);
  for (const auto& [name, value] : response.headers) append_field(out, name, value);
  append_field(out, kRequestIdHeader, framing.request_id);
  if (!framing.server_timing.empty()) append_field(out, "Server-Timing", framing.server_timing);
  if (framing.version >= 11 && !framing.keep_alive) append_field(out, "Connection", "close");
  if (framing.version < 11 && framing.keep_alive) append_field(out, "Connection", "keep-alive");
  if (!bodiless) {
    const char* end = std::to_chars(digits, digits + sizeof digits, response.body.size()).ptr;
    append_field(out, "Content-Length",
                 std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  out += "\r\n";
  if (send_body) out += response.body;
  return out;
}

std::string request_line(std::string_view method, std::string_view target, unsigned version) {
  std::string line;
  line.reserve(method.size() + target.size() + 10);
  line.append(method).append(" ").append(target).append(" HTTP/");
  line += static_cast<char>('0' + version / 10 % 10);
  line += '.';
  line += static_cast<char>('0' + version % 10);
  return line;
}

}  // namespace corvanel::http
