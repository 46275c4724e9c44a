#pragma once
// ConversationHandler: the one-sentence summary of a call. It orders and
// formats the transcript, sends one text-completion request with a fixed
// French instruction to the hosted completion service, and hands back the
// answer's first choice.
//
// The API key is a secret of the deployment: it is sent only in the
// Authorization header of the completion request, and every failure text
// this class gives has it replaced by "***" wherever it appears (the remote
// service may quote it back).
//
// Thread-safe: every member function may run on several threads at once;
// each completion call uses its own connection.
#include <atomic>
#include <boost/json/array.hpp>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvanel {

namespace outbound {
class HttpPostClient;
}

struct ConversationHandlerOptions {
  std::string api_key;  // secret
  std::string api_base = "https://api.openai.com/v1";
  std::string model = "gpt-3.5-turbo-instruct";
  double timeout_seconds = 30;  // the whole call; connecting gets min(10, this)
  // Completion calls in progress at once, at least 1. A summary asked for
  // while this many wait on the service fails at once as busy, without
  // calling out: a stalled service then holds no more than this many of
  // the threads that run requests. Start-up sets it from
  // max_concurrent_summaries.
  std::size_t max_concurrent_calls = 4;
};

// Any failure of a summary, its text ready for a caller. Examples: "'timestamp'",
// "Error code: 401 - Incorrect API key provided: ***".
class ConversationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The summary was not tried: max_concurrent_calls calls were already in
// progress. Example: "The completion service is busy: 4 summaries are
// already in progress, the most allowed at once; retry shortly."
class ConversationBusy : public ConversationError {
 public:
  using ConversationError::ConversationError;
};

class ConversationHandler {
 public:
  // Builds the client; sends nothing. An empty key, or the configuration
  // template's placeholder (a key starting with "REPLACE_WITH"), leaves the
  // handler unconfigured: text_resume then fails without calling out.
  explicit ConversationHandler(ConversationHandlerOptions options);
  ~ConversationHandler();
  ConversationHandler(const ConversationHandler&) = delete;
  ConversationHandler& operator=(const ConversationHandler&) = delete;

  // The transcript: messages sorted by "timestamp" (stable; all texts,
  // compared by code point, or all numbers, compared by value), one line
  // "{source}: {text}" for each message whose source is exactly "agent" or
  // "user", joined by LF. Other sources are left out, but their timestamp is
  // still required. A "text" that is not a string is written as JSON.
  // Throws ConversationError: "'timestamp'", "'source'" or "'text'" for a
  // missing member; a description for an element that is not an object or
  // timestamps that cannot be compared.
  static std::string extract_conversation(const boost::json::array& json_data);

  // "Voici une conversation téléphonique :\n{transcript}\n\nRésumez cette
  // conversation en une petite phrase concise :".
  static std::string build_prompt(const std::string& transcript);

  // One completion request for the dialogue; the first choice's text with
  // whitespace removed at both ends. Throws ConversationError (key replaced)
  // for every failure: the dialogue, the key not configured, the service
  // unreachable or too slow, an answer that is refused or holds no choice;
  // ConversationBusy, before any request, when max_concurrent_calls calls
  // are in progress. The dialogue and the key are checked first: their
  // faults are told even when the service is busy. A non-empty
  // `traceparent` is sent with the request, so that the completion call
  // belongs to the caller's trace.
  std::string text_resume(const boost::json::array& dialogue,
                          std::string_view traceparent = {}) const;

  // Completion calls in progress now.
  std::size_t calls_in_progress() const;

  // False when the key is missing or the template's placeholder.
  bool configured() const;

  // `text` with every occurrence of the key replaced by "***".
  std::string redact(std::string text) const;

 private:
  ConversationHandlerOptions options_;
  std::unique_ptr<outbound::HttpPostClient> client_;
  mutable std::atomic<std::size_t> calls_in_progress_{0};
};

}  // namespace corvanel
