#include "services/conversation_handler.h"

#include <fmt/format.h>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

#include "core/service_metrics.h"
#include "platform/http_client/http_client.h"
#include "platform/tracing/trace_context.h"
#include "platform/unicode/unicode.h"
#include "platform/unicode/utf8.h"

namespace corvanel {
namespace {

namespace json = boost::json;

constexpr std::string_view kPromptHead = "Voici une conversation téléphonique :";
constexpr std::string_view kPromptTail =
    "Résumez cette conversation en une petite phrase concise :";
// Sources that enter the transcript, exact case.
constexpr std::string_view kTranscriptSources[] = {"agent", "user"};
// A key starting with this is the configuration template's placeholder.
constexpr std::string_view kPlaceholderPrefix = "REPLACE_WITH";
constexpr std::string_view kRedacted = "***";
// Completion parameters besides the model and the prompt.
constexpr int kMaxTokens = 1000;
constexpr int kChoices = 1;
constexpr double kLongestConnect = 10;  // seconds
// A remote error body that is not the usual JSON is quoted up to this size.
constexpr std::size_t kMaxQuotedBody = 300;

std::string missing(std::string_view member) { return "'" + std::string(member) + "'"; }

enum class StampKind { text, number, other };

StampKind kind_of(const json::value& v) {
  if (v.is_string()) return StampKind::text;
  if (v.is_number()) return StampKind::number;
  return StampKind::other;
}

const char* kind_name(const json::value& v) {
  switch (v.kind()) {
    case json::kind::string:
      return "a text";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
      return "a number";
    case json::kind::bool_:
      return "a boolean";
    case json::kind::null:
      return "null";
    case json::kind::array:
      return "a list";
    case json::kind::object:
      return "an object";
  }
  return "a value";
}

// Exact for every int64, uint64 and double (64-bit mantissa).
long double number_value(const json::value& v) {
  if (v.is_int64()) return static_cast<long double>(v.get_int64());
  if (v.is_uint64()) return static_cast<long double>(v.get_uint64());
  return static_cast<long double>(v.get_double());
}

bool stamp_less(const json::value& a, const json::value& b) {
  if (a.is_string()) return std::string_view(a.get_string()) < std::string_view(b.get_string());
  return number_value(a) < number_value(b);
}

// The timestamps of a dialogue, checked comparable: all texts or all
// numbers. A single message needs no comparison.
void check_comparable(const std::vector<const json::object*>& messages) {
  if (messages.size() < 2) return;
  const json::value& first = messages.front()->at("timestamp");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const json::value& stamp = messages[i]->at("timestamp");
    if (kind_of(stamp) == StampKind::other)
      throw ConversationError("timestamps cannot be compared: message " + std::to_string(i) +
                              " has " + kind_name(stamp) + " as its timestamp");
    if (kind_of(stamp) != kind_of(first))
      throw ConversationError("timestamps cannot be compared: message 0 has " +
                              std::string(kind_name(first)) + ", message " + std::to_string(i) +
                              " has " + kind_name(stamp));
  }
}

bool enters_transcript(const json::value& source) {
  if (!source.is_string()) return false;
  const std::string_view s = source.get_string();
  return std::find(std::begin(kTranscriptSources), std::end(kTranscriptSources), s) !=
         std::end(kTranscriptSources);
}

std::string text_of(const json::value& text) {
  if (text.is_string()) return std::string(text.get_string());
  return json::serialize(text);
}

std::string trimmed(std::string_view text) {
  return unicode::to_utf8(unicode::trim(unicode::to_u32(text)));
}

// A body cut to `limit` bytes at a character boundary.
std::string shortened(const std::string& body) {
  if (body.size() <= kMaxQuotedBody) return body;
  return std::string(unicode::utf8_prefix(body, kMaxQuotedBody)) + "...";
}

// The error a refusing service describes: its {"error": {"message": ...}}
// when it sent one, else its body.
std::string refusal_text(long status, const std::string& body) {
  std::string detail;
  json::error_code ec;
  const json::value parsed = json::parse(body, ec);
  if (!ec && parsed.is_object()) {
    const json::value* error = parsed.as_object().if_contains("error");
    if (error && error->is_object()) {
      const json::value* message = error->as_object().if_contains("message");
      if (message && message->is_string()) detail = std::string(message->get_string());
    } else if (error && error->is_string()) {
      detail = std::string(error->get_string());
    }
  }
  if (detail.empty()) detail = shortened(unicode::repair_utf8(body));
  return "Error code: " + std::to_string(status) + " - " + detail;
}

std::string first_choice_text(const std::string& body) {
  json::error_code ec;
  const json::value parsed = json::parse(body, ec);
  if (ec || !parsed.is_object())
    throw ConversationError("The completion service's answer is not a JSON object.");
  const json::value* choices = parsed.as_object().if_contains("choices");
  if (!choices || !choices->is_array() || choices->as_array().empty())
    throw ConversationError("The completion service's answer holds no choice.");
  const json::value& first = choices->as_array().front();
  const json::value* text = first.is_object() ? first.as_object().if_contains("text") : nullptr;
  if (!text || !text->is_string())
    throw ConversationError("The first choice of the completion service's answer holds no text.");
  return std::string(text->get_string());
}

std::string completions_url(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/completions";
}

outbound::PostLimits limits_for(double timeout_seconds) {
  using std::chrono::duration;
  using std::chrono::milliseconds;
  const auto total = std::chrono::duration_cast<milliseconds>(duration<double>(timeout_seconds));
  const auto connect = std::chrono::duration_cast<milliseconds>(
      duration<double>(std::min(kLongestConnect, timeout_seconds)));
  return {connect, total};
}

std::string seconds_text(double seconds) { return fmt::format("{:g}", seconds); }

// A place among the completion calls in progress, held for the life of
// one call. It is taken only while fewer than `most` are held, so the
// count never passes `most`, and given back however the call ends.
class CallSlot {
 public:
  CallSlot(std::atomic<std::size_t>& in_progress, std::size_t most) : in_progress_(in_progress) {
    std::size_t now = in_progress_.load();
    while (now < most && !in_progress_.compare_exchange_weak(now, now + 1)) {
    }
    taken_ = now < most;
  }
  ~CallSlot() {
    if (taken_) --in_progress_;
  }
  CallSlot(const CallSlot&) = delete;
  CallSlot& operator=(const CallSlot&) = delete;

  bool taken() const { return taken_; }

 private:
  std::atomic<std::size_t>& in_progress_;
  bool taken_ = false;
};

std::string busy_text(std::size_t most) {
  return "The completion service is busy: " + std::to_string(most) +
         (most == 1 ? " summary is" : " summaries are") +
         " already in progress, the most allowed at once; retry shortly.";
}

}  // namespace

ConversationHandler::ConversationHandler(ConversationHandlerOptions options)
    : options_(std::move(options)),
      client_(std::make_unique<outbound::HttpPostClient>(limits_for(options_.timeout_seconds))) {
  options_.max_concurrent_calls = std::max<std::size_t>(options_.max_concurrent_calls, 1);
}

std::size_t ConversationHandler::calls_in_progress() const { return calls_in_progress_.load(); }

ConversationHandler::~ConversationHandler() = default;

bool ConversationHandler::configured() const {
  return !options_.api_key.empty() && !options_.api_key.starts_with(kPlaceholderPrefix);
}

std::string ConversationHandler::redact(std::string text) const {
  const std::string& key = options_.api_key;
  if (key.empty()) return text;
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + kRedacted.size()))
    text.replace(at, key.size(), kRedacted);
  return text;
}

std::string ConversationHandler::extract_conversation(const json::array& json_data) {
  std::vector<const json::object*> messages;
  messages.reserve(json_data.size());
  for (std::size_t i = 0; i < json_data.size(); ++i) {
    if (!json_data[i].is_object())
      throw ConversationError("message " + std::to_string(i) + " of the dialogue is " +
                              kind_name(json_data[i]) + ", not an object");
    const json::object& message = json_data[i].get_object();
    if (!message.contains("timestamp")) throw ConversationError(missing("timestamp"));
    messages.push_back(&message);
  }
  check_comparable(messages);
  std::stable_sort(messages.begin(), messages.end(),
                   [](const json::object* a, const json::object* b) {
                     return stamp_less(a->at("timestamp"), b->at("timestamp"));
                   });

  std::string transcript;
  bool first = true;
  for (const json::object* message : messages) {
    const json::value* source = message->if_contains("source");
    if (!source) throw ConversationError(missing("source"));
    if (!enters_transcript(*source)) continue;
    const json::value* text = message->if_contains("text");
    if (!text) throw ConversationError(missing("text"));
    if (!first) transcript += '\n';
    first = false;
    transcript += std::string(source->get_string()) + ": " + text_of(*text);
  }
  return transcript;
}

std::string ConversationHandler::build_prompt(const std::string& transcript) {
  std::string prompt(kPromptHead);
  prompt += '\n';
  prompt += transcript;
  prompt += "\n\n";
  prompt += kPromptTail;
  return prompt;
}

std::string ConversationHandler::text_resume(const json::array& dialogue,
                                             std::string_view traceparent) const {
  const std::string prompt = build_prompt(extract_conversation(dialogue));
  if (!configured())
    throw ConversationError(
        "The completion service is not configured: set gpt_api_key in [params] of "
        "conf/config.ini.");

  json::object request;  // member order as the service documents it
  request["model"] = options_.model;
  request["prompt"] = prompt;
  request["max_tokens"] = kMaxTokens;
  request["n"] = kChoices;
  request["stop"] = nullptr;
  request["temperature"] = 0;

  const CallSlot slot(calls_in_progress_, options_.max_concurrent_calls);
  if (!slot.taken()) throw ConversationBusy(busy_text(options_.max_concurrent_calls));

  ServiceMetrics& counts = service_metrics();
  counts.count_completion_call();
  std::vector<std::pair<std::string, std::string>> headers{
      {"Authorization", "Bearer " + options_.api_key},
      {"Content-Type", "application/json"},
      {"Accept", "application/json"}};
  if (!traceparent.empty())
    headers.emplace_back(tracing::kTraceParentHeader, std::string(traceparent));
  const outbound::PostOutcome outcome =
      client_->post(completions_url(options_.api_base), headers, json::serialize(request));

  if (const auto* failure = std::get_if<outbound::PostFailure>(&outcome)) {
    switch (failure->kind) {
      case outbound::PostFailureKind::timeout:
        counts.count_completion_failure(CompletionFailure::Timeout);
        throw ConversationError(redact("Request timed out after " +
                                       seconds_text(options_.timeout_seconds) +
                                       " s: " + failure->message));
      case outbound::PostFailureKind::connect:
        counts.count_completion_failure(CompletionFailure::Connect);
        throw ConversationError(redact("Connection error: " + failure->message));
      default:
        counts.count_completion_failure(CompletionFailure::Transport);
        throw ConversationError(redact("Request failed: " + failure->message));
    }
  }
  const auto& reply = std::get<outbound::PostReply>(outcome);
  if (reply.status < 200 || reply.status > 299) {
    counts.count_completion_failure(CompletionFailure::Refused);
    throw ConversationError(redact(refusal_text(reply.status, reply.body)));
  }
  try {
    return trimmed(first_choice_text(reply.body));
  } catch (const ConversationError& e) {
    counts.count_completion_failure(CompletionFailure::InvalidAnswer);
    throw ConversationError(redact(e.what()));
  }
}

}  // namespace corvanel
