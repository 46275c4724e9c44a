/*
 * Decides where a request goes and builds a route's reply, as two separate calls. resolve() tries
 * the root redirect and the built-in pages for GET and HEAD, then scans the route table, and ends
 * in a slash redirect, 404 or 405 when no row fits. answer() takes the chosen row through body
 * reading, its steps, validation, the handler and the response projection. A failure on the way
 * either returns a reply early or throws into the catch clauses at the end, which turn it into
 * one. Both are const and read members set by the constructor.
 */
#include "http/router.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/logging_config.h"
#include "http/form_body.h"
#include "http/json_writer.h"
#include "http/openapi.h"
#include "http/validation.h"
#include "http/wire_reply.h"
#include "platform/unicode/ascii.h"

namespace corvanel::http {
namespace json = boost::json;

namespace {

// The reply of a route whose media type is not JSON: the handler's string,
// as is.
HttpResponse text_reply(const Route& route, const json::value& reply) {
  HttpResponse response;
  response.content_type = route.content_type;
  // as_string() throws if the handler returned another kind of value; answer() calls this inside
  // its try block, so that ends as a 500.
  response.body = std::string(reply.as_string());
  return response;
}

HttpResponse validation_reply(json::array problems) {
  json::object body;
  body["detail"] = std::move(problems);
  return json_reply(422, body);
}

// Media type without its parameters and surrounding blanks, as written.
std::string_view media_type(const std::string* content_type) {
  if (content_type == nullptr) return {};
  std::string_view type(*content_type);
  type = type.substr(0, type.find(';'));
  const std::size_t first = type.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For " text/html ; q=1" the cut leaves " text/html ": first is 1, the last non-blank is at 9,
  // so 9 characters are kept.
  return type.substr(first, type.find_last_not_of(" \t") + 1 - first);
}

// Whether the media type is `name`, whatever the case of its letters.
bool is_media(const std::string* content_type, std::string_view name) {
  return unicode::ascii_iequals(media_type(content_type), name);
}

// A body is read as JSON without Content-Type, or with application/json or
// application/<anything>+json.
bool is_json_media(const std::string* content_type) {
  if (content_type == nullptr) return true;
  const std::string_view type = media_type(content_type);
  if (unicode::ascii_iequals(type, "application/json")) return true;
  constexpr std::string_view kPrefix = "application/", kSuffix = "+json";
  // Sizes are tested first: for a type shorter than the suffix, the subtraction below would wrap
  // round and substr would throw.
  return type.size() > kSuffix.size() && type.size() >= kPrefix.size() &&
         unicode::ascii_iequals(type.substr(0, kPrefix.size()), kPrefix) &&
         unicode::ascii_iequals(type.substr(type.size() - kSuffix.size()), kSuffix);
}

// What the body-read step produced.
struct ReadBody {
  // At most one of the two is set. Neither means no body of the expected kind, which validation
  // then receives as null.
  std::optional<json::value> value;  // parsed body, when there is one
  std::optional<HttpResponse> refusal;
};

// What a JSON body that does not decode is told: the decoder's reason, or
// the nesting limit it passed.
std::string json_decode_problem(const boost::system::error_code& ec) {
  if (ec == json::error::too_deep)
    return "JSON decode error: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  return "JSON decode error: " + ec.message();
}

ReadBody read_json_body(const HttpRequest& request) {
  ReadBody out;
  if (request.body.empty() || !is_json_media(request.header("Content-Type"))) return out;
  boost::system::error_code ec;
  json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  // With ec passed in, bad syntax or excess depth is reported there instead of thrown, so it
  // becomes a 422 here rather than a 500 in answer().
  json::value value = json::parse(request.body, ec, {}, options);
  if (ec) {
    json::array problems;
    problems.push_back(
        make_problem(json::array{"body", 0}, json_decode_problem(ec), "json_invalid"));
    out.refusal = validation_reply(std::move(problems));
    return out;
  }
  out.value = std::move(value);
  return out;
}

ReadBody read_form_body(const HttpRequest& request) {
  ReadBody out;
  const std::string* content_type = request.header("Content-Type");
  if (!is_media(content_type, "application/x-www-form-urlencoded") &&
      !is_media(content_type, "multipart/form-data")) {
    return out;  // no form: the required fields are missing
  }
  // The header is passed whole because a multipart body is split by its boundary parameter, which
  // media_type() cuts off.
  auto form = parse_form_body(content_type ? *content_type : "", request.body);
  if (!form) {
    out.refusal = detail_reply(400, "There was an error parsing the body");
    return out;
  }
  out.value = json::value(std::move(*form));
  return out;
}

// Where GET / leads: the interactive documentation. 307, not 308: browsers
// keep a permanent redirect for good, and the root may serve a page of its
// own one day.
constexpr const char* kRootTarget = "/docs";

HttpResponse redirect_reply(const std::string& location) {
  HttpResponse redirect;
  redirect.status = 307;
  redirect.content_type.clear();
  redirect.headers.emplace_back("Location", location);
  return redirect;
}

// GET and HEAD share their routes: HEAD is GET without the body.
bool is_read(const std::string& method) { return method == "GET" || method == "HEAD"; }

bool answers(const Route& route, const std::string& method) {
  return route.method == method || (method == "HEAD" && route.method == "GET");
}

}  // namespace

// The document is written from routes_, not from the moved-from argument. This relies on routes_
// being declared before openapi_ in the class, since members are initialised in declaration order.
Router::Router(std::vector<Route> routes, std::vector<const RecordSpec*> records)
    : routes_(std::move(routes)),
      openapi_{"/openapi.json", kJsonContentType, write_json(openapi_document(routes_, records))} {}

bool path_matches(std::string_view route_path, std::string_view path, PathParameters* values) {
  if (route_path.find('{') == std::string_view::npos) return route_path == path;
  // Collected locally so that a mismatch in a later segment leaves the caller's list untouched.
  PathParameters found;
  std::size_t r = 0;
  std::size_t p = 0;
  for (;;) {
    const std::size_t r_end = std::min(route_path.find('/', r), route_path.size());
    const std::size_t p_end = std::min(path.find('/', p), path.size());
    const std::string_view pattern = route_path.substr(r, r_end - r);
    const std::string_view segment = path.substr(p, p_end - p);
    // The size test makes "{}" a literal segment, as it has no name to bind.
    if (pattern.size() > 2 && pattern.front() == '{' && pattern.back() == '}') {
      if (segment.empty()) return false;
      found.emplace_back(pattern.substr(1, pattern.size() - 2), segment);
    } else if (pattern != segment) {
      return false;
    }
    const bool route_done = r_end == route_path.size();
    const bool path_done = p_end == path.size();
    if (route_done || path_done) {
      // Both paths must end on the same segment: "/a/{id}" does not match "/a/7/", which still has
      // an empty segment after "7".
      if (route_done != path_done) return false;
      break;
    }
    r = r_end + 1;
    p = p_end + 1;
  }
  if (values) values->insert(values->end(), found.begin(), found.end());
  return true;
}

Resolution Router::resolve(const HttpRequest& request) const {
  const std::string path = request.path();
  if (is_read(request.method)) {
    if (path == "/") return {nullptr, redirect_reply(kRootTarget), {}};
    if (const StaticPage* page = builtin_page(path)) {
      HttpResponse reply;
      reply.content_type = page->content_type;
      reply.body = page->body;
      return {nullptr, std::move(reply), page->path};
    }
  }

  const Route* same_path = nullptr;  // the first route on this path, whatever its method
  for (const Route& route : routes_) {
    if (!path_matches(route.path, path)) continue;
    // The first row that fits wins, so a literal path must be registered before a template that
    // also matches it.
    if (answers(route, request.method)) return {&route, std::nullopt, route.path};
    if (!same_path) same_path = &route;
  }

  if (!same_path) {
    // A path that differs from a registered one only by a trailing slash is
    // redirected there.
    std::string other =
        !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path + "/";
    for (const Route& route : routes_) {
      // Compared as text, without template matching, and whatever the method, which a 307
      // preserves. "/items/?a=1" goes to "/items?a=1" if that row exists. The empty test covers
      // "/", whose slash removal leaves nothing.
      if (route.path == other && other != "") {
        std::string location = other;
        if (!request.query().empty()) location += "?" + request.query();
        return {nullptr, redirect_reply(location), {}};
      }
    }
    return {nullptr, detail_reply(404, "Not Found"), {}};
  }

  // Rows for GET and then POST on this path give "GET, HEAD, POST".
  std::string allow;
  for (const Route& route : routes_) {
    if (!path_matches(route.path, path)) continue;
    allow += (allow.empty() ? "" : ", ") + route.method;
    if (route.method == "GET") allow += ", HEAD";
  }
  return {nullptr, detail_reply(405, "Method Not Allowed", {{"Allow", allow}}), same_path->path};
}

HttpResponse Router::answer(const Route& route, const HttpRequest& request) const {
  try {
    // 1. Body read.
    ReadBody body;
    if (route.body == BodyKind::Json) body = read_json_body(request);
    if (route.body == BodyKind::Form) body = read_form_body(request);
    // Returning here means that no step or handler runs for a body that failed to decode.
    if (body.refusal) return *body.refusal;

    // 2. The route's steps.
    std::string current_user;
    for (const auto& step : route.steps) {
      StepOutcome outcome = step->run(request);
      if (outcome.reply) return std::move(*outcome.reply);
      // The last step to name a caller wins; one that names none keeps the earlier name.
      if (!outcome.caller.empty()) current_user = std::move(outcome.caller);
    }

    // 3. Validation against the route's record.
    json::object validated;
    if (route.request) {
      ValidationResult result =
          validate_record(body.value ? &*body.value : nullptr, *route.request);
      if (!result.ok()) return validation_reply(std::move(result.problems));
      validated = std::move(result.value);
    }

    // 4. Handler; 5. declared-response check.
    PathParameters path_parameters;
    // resolve() matched without collecting values, so the template is matched again here to fill
    // them for the handler.
    path_matches(route.path, request.path(), &path_parameters);
    json::value reply = route.handler(HandlerInput{
        validated, current_user, request.outbound_traceparent, std::move(path_parameters)});
    if (route.response) reply = project_response(std::move(reply), *route.response);
    if (route.content_type != kJsonContentType) return text_reply(route, reply);
    return json_reply(200, reply);
  } catch (const RequestValidationError& error) {
    return validation_reply(error.problems());
  } catch (const HttpError& error) {
    return detail_reply(error.status(), error.detail(), error.headers());
  } catch (const std::exception& error) {
    // The exception's text goes to the log only; the client gets the fixed 500 reply, which takes
    // nothing from it.
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Exception in {} {}: {}", request.method, request.path(), error.what());
    return internal_error_reply();
  } catch (...) {
    logging::get_logger(logging::kServerErrorChannel)
        ->error("Exception in {} {}: unknown failure", request.method, request.path());
    return internal_error_reply();
  }
}

// resolve() asks this before it scans the table, so for GET and HEAD a built-in page hides a route
// on the same path.
const StaticPage* Router::builtin_page(std::string_view path) const {
  if (path == openapi_.path) return &openapi_;
  return docs_.find(path);
}

}  // namespace corvanel::http
