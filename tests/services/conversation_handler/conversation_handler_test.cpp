// ConversationHandler against a loopback stand-in for the completion
// service: the transcript and prompt it builds, the exact request it sends,
// and the failure texts it gives (never holding the key).
#include "services/conversation_handler.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/service_metrics.h"
#include "support/http_stub.h"
#include "support/prometheus_text.h"

namespace corvanel {
namespace {

using testing::closed_port;
using testing::HttpStub;
using testing::StubReply;
using testing::StubRequest;

constexpr const char* kKey = "sk-test-SECRET-4f9a2c";
constexpr const char* kHead = "Voici une conversation téléphonique :\n";
constexpr const char* kTail = "\n\nRésumez cette conversation en une petite phrase concise :";

std::string choice(const std::string& text) {
  return boost::json::serialize(boost::json::object{
      {"choices", boost::json::array{boost::json::object{{"text", text}, {"index", 0}}}}});
}

boost::json::array dialogue(const char* json_text) {
  return boost::json::parse(json_text).as_array();
}

ConversationHandlerOptions options_for(const HttpStub& stub, std::string key = kKey) {
  ConversationHandlerOptions o;
  o.api_key = std::move(key);
  o.api_base = stub.url("/v1/");
  o.timeout_seconds = 1;
  return o;
}

TEST(ConversationRequest, SendsOneCompletionRequestWithTheDocumentedBodyAndHeaders) {
  HttpStub stub([](const StubRequest&) { return StubReply{200, choice(" Un résumé.")}; });
  ConversationHandler handler(options_for(stub));
  const std::string summary = handler.text_resume(dialogue(
      R"([{"timestamp":2,"source":"user","text":"Bonjour"},
          {"timestamp":1,"source":"agent","text":"Allô ?"}])"));
  EXPECT_EQ(summary, "Un résumé.");
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/completions");
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"model":"gpt-3.5-turbo-instruct","prompt":"Voici une conversation téléphonique )"
            R"(:\nagent: Allô ?\nuser: Bonjour\n\nRésumez cette conversation en une petite )"
            R"(phrase concise :","max_tokens":1000,"n":1,"stop":null,"temperature":0})");
}

TEST(ConversationRequest, SendsTheConfiguredModel) {
  HttpStub stub([](const StubRequest&) { return StubReply{200, choice("ok")}; });
  ConversationHandlerOptions o = options_for(stub);
  o.model = "my-instruct-model";
  ConversationHandler(o).text_resume(boost::json::array{});
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(boost::json::parse(stub.requests()[0].body).at("model").as_string(),
            "my-instruct-model");
}

TEST(ConversationRequest, PromptHoldsTheOrderedTranscript) {
  struct Row {
    std::string what;
    const char* dialogue;
    std::string transcript;
  };
  const std::vector<Row> rows = {
      {"out of order by number", R"([{"timestamp":3,"source":"user","text":"c"},
        {"timestamp":1,"source":"agent","text":"a"},{"timestamp":2,"source":"user","text":"b"}])",
       "agent: a\nuser: b\nuser: c"},
      {"equal timestamps keep input order", R"([{"timestamp":5,"source":"user","text":"1"},
        {"timestamp":5,"source":"agent","text":"2"},{"timestamp":4,"source":"agent","text":"0"},
        {"timestamp":5,"source":"user","text":"3"}])",
       "agent: 0\nuser: 1\nagent: 2\nuser: 3"},
      {"ISO texts sort in time order",
       R"([{"timestamp":"2024-05-17T10:00:05Z","source":"user","text":"b"},
        {"timestamp":"2024-05-17T09:59:59Z","source":"agent","text":"a"}])",
       "agent: a\nuser: b"},
      {"texts compare as texts, not as numbers", R"([{"timestamp":"10","source":"user","text":"b"},
        {"timestamp":"9","source":"agent","text":"a"}])",
       "user: b\nagent: a"},
      {"integers and fractions compare by value", R"([{"timestamp":2,"source":"user","text":"b"},
        {"timestamp":1.5,"source":"agent","text":"a"},{"timestamp":-1,"source":"agent","text":"z"}])",
       "agent: z\nagent: a\nuser: b"},
      {"other sources are left out, exact case only",
       R"([{"timestamp":1,"source":"system","text":"s"},{"timestamp":2,"source":"bot","text":"b"},
        {"timestamp":3,"source":"Agent","text":"A"},{"timestamp":4,"source":"user","text":"u"},
        {"timestamp":5,"source":7}])",
       "user: u"},
      {"a left-out message needs no text",
       R"([{"timestamp":1,"source":"system"},{"timestamp":2,"source":"agent","text":"a"}])",
       "agent: a"},
      {"other members are ignored",
       R"([{"timestamp":1,"source":"agent","text":"a","id":"x","meta":{}}])", "agent: a"},
      {"a text that is not a string is written as JSON",
       R"([{"timestamp":1,"source":"agent","text":42},{"timestamp":2,"source":"user","text":null}])",
       "agent: 42\nuser: null"},
      {"a single message needs no comparable timestamp",
       R"([{"timestamp":null,"source":"agent","text":"a"}])", "agent: a"},
      {"empty dialogue", "[]", ""},
      {"nothing qualifies", R"([{"timestamp":1,"source":"bot","text":"b"}])", ""},
  };
  for (const Row& row : rows) {
    HttpStub stub([](const StubRequest&) { return StubReply{200, choice("ok")}; });
    ConversationHandler handler(options_for(stub));
    EXPECT_EQ(handler.text_resume(dialogue(row.dialogue)), "ok") << row.what;
    ASSERT_EQ(stub.requests().size(), 1u) << row.what;
    EXPECT_EQ(boost::json::parse(stub.requests()[0].body).at("prompt").as_string(),
              kHead + row.transcript + kTail)
        << row.what;
  }
}

TEST(ConversationRequest, EmptyDialoguePromptHasThreeLineFeedsInARow) {
  EXPECT_EQ(ConversationHandler::build_prompt(""),
            "Voici une conversation téléphonique :\n\n\nRésumez cette conversation en une "
            "petite phrase concise :");
}

TEST(ConversationRequest, SummaryComesBackTrimmed) {
  struct Row {
    std::string what;
    std::string answer;
    std::string summary;
  };
  const std::vector<Row> rows = {
      {"leading line feeds", "\n\nLe client appelle.", "Le client appelle."},
      {"blanks at both ends", "  Le client appelle. \t\n", "Le client appelle."},
      {"inner line feed kept", "\nUn.\nDeux.\n", "Un.\nDeux."},
      {"non-breaking space is whitespace", "\u00a0Résumé\u00a0", "Résumé"},
  };
  for (const Row& row : rows) {
    HttpStub stub([&](const StubRequest&) { return StubReply{200, choice(row.answer)}; });
    ConversationHandler handler(options_for(stub));
    EXPECT_EQ(handler.text_resume(boost::json::array{}), row.summary) << row.what;
  }
}

// Failures found in the dialogue itself: no request goes out.
TEST(ConversationFailures, DialogueFaultsNameTheMemberOrDescribeTheFault) {
  struct Row {
    std::string what;
    const char* dialogue;
    std::string error;  // exact, or the start of the description when `prefix`
    bool prefix = false;
  };
  const std::vector<Row> rows = {
      {"missing timestamp", R"([{"source":"agent","text":"a"}])", "'timestamp'"},
      {"missing timestamp on a left-out source",
       R"([{"timestamp":1,"source":"agent","text":"a"},{"source":"system","text":"s"}])",
       "'timestamp'"},
      {"missing source", R"([{"timestamp":1,"text":"a"}])", "'source'"},
      {"missing text on an agent message", R"([{"timestamp":1,"source":"agent"}])", "'text'"},
      {"missing text on a user message", R"([{"timestamp":1,"source":"user"}])", "'text'"},
      {"a text with a number", R"([{"timestamp":"2024-01-01","source":"agent","text":"a"},
        {"timestamp":3,"source":"user","text":"b"}])",
       "timestamps cannot be compared: message 0 has a text, message 1 has a number"},
      {"null timestamps", R"([{"timestamp":null,"source":"agent","text":"a"},
        {"timestamp":null,"source":"user","text":"b"}])",
       "timestamps cannot be compared: message 0 has null as its timestamp"},
      {"an element that is not an object", R"([{"timestamp":1,"source":"agent","text":"a"},"x"])",
       "message 1 of the dialogue is a text, not an object"},
  };
  for (const Row& row : rows) {
    HttpStub stub([](const StubRequest&) { return StubReply{200, choice("ok")}; });
    ConversationHandler handler(options_for(stub));
    try {
      handler.text_resume(dialogue(row.dialogue));
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const ConversationError& e) {
      EXPECT_EQ(std::string(e.what()), row.error) << row.what;
    }
    EXPECT_TRUE(stub.requests().empty()) << row.what;
  }
}

// Failures of the remote call. The stub echoes the key back in some rows:
// the text must not.
TEST(ConversationFailures, RemoteFaultsAreDescribedWithTheKeyHidden) {
  struct Row {
    std::string what;
    StubReply reply;
    std::string error_start;
  };
  const std::string key = kKey;
  const std::vector<Row> rows = {
      {"401 with the usual error object",
       {401, R"({"error":{"message":"Incorrect API key provided: )" + key +
                 R"(.","type":"invalid_request_error"}})"},
       "Error code: 401 - Incorrect API key provided: ***."},
      {"429 with a plain body",
       {429, "slow down " + key, "text/plain"},
       "Error code: 429 - slow down ***"},
      {"answer without choices",
       {200, R"({"choices":[]})"},
       "The completion service's answer holds no choice."},
      {"answer with no choices member",
       {200, R"({"id":"x"})"},
       "The completion service's answer holds no choice."},
      {"choice without text",
       {200, R"({"choices":[{"index":0}]})"},
       "The first choice of the completion service's answer holds no text."},
      {"answer that is not JSON",
       {200, "<html>", "text/html"},
       "The completion service's answer is not a JSON object."},
  };
  for (const Row& row : rows) {
    HttpStub stub([&](const StubRequest&) { return row.reply; });
    ConversationHandler handler(options_for(stub));
    try {
      handler.text_resume(boost::json::array{});
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const ConversationError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(row.error_start, 0), 0u)
          << row.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).find(key), std::string::npos) << row.what;
    }
    EXPECT_EQ(stub.requests().size(), 1u) << row.what;
  }
}

TEST(ConversationFailures, ServiceThatDoesNotAnswerInTimeGivesATimeOut) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpStub stub([&](const StubRequest&) {
    released.wait();
    return StubReply{200, choice("late")};
  });
  ConversationHandler handler(options_for(stub));  // 1 s
  std::string error;
  try {
    handler.text_resume(boost::json::array{});
  } catch (const ConversationError& e) {
    error = e.what();
  }
  release.set_value();
  EXPECT_EQ(error.rfind("Request timed out after 1 s", 0), 0u) << error;
}

TEST(ConversationFailures, UnreachableServiceGivesAConnectionError) {
  const int refused_port = closed_port();
  ConversationHandlerOptions o;
  o.api_key = kKey;
  o.api_base = "http://127.0.0.1:" + std::to_string(refused_port) + "/v1";
  o.timeout_seconds = 1;
  try {
    ConversationHandler(o).text_resume(boost::json::array{});
    ADD_FAILURE() << "no failure";
  } catch (const ConversationError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Connection error: ", 0), 0u) << e.what();
  }
}

// Each call counts once, each failure once under its reason.
TEST(CompletionMetrics, CallsAndFailuresByReason) {
  struct Row {
    std::string what;
    StubReply reply;
    std::string reason;  // "" when the call succeeds
  };
  const std::vector<Row> rows = {
      {"a summary", {200, choice("ok")}, ""},
      {"the service refuses", {500, R"({"error":{"message":"boom"}})"}, "refused"},
      {"an answer that is not JSON", {200, "<html>", "text/html"}, "invalid_answer"},
      {"an answer without text", {200, R"({"choices":[]})"}, "invalid_answer"},
  };
  const auto read = [] {
    return testing::parse_prometheus_text(service_metrics().registry().expose());
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HttpStub stub([&](const StubRequest&) { return row.reply; });
    ConversationHandler handler(options_for(stub));
    const testing::PromScrape before = read();
    try {
      handler.text_resume(boost::json::array{});
    } catch (const ConversationError&) {
    }
    const testing::PromScrape after = read();
    EXPECT_EQ(after.value("corvanel_completion_calls_total") -
                  before.value("corvanel_completion_calls_total"),
              1);
    for (const std::string reason :
         {"timeout", "connect", "transport", "refused", "invalid_answer"}) {
      const std::map<std::string, std::string> labels = {{"reason", reason}};
      EXPECT_EQ(after.value("corvanel_completion_failures_total", labels) -
                    before.value("corvanel_completion_failures_total", labels),
                reason == row.reason ? 1 : 0)
          << reason;
    }
  }
}

TEST(CompletionMetrics, AnUnreachableServiceCountsAsAConnectFailure) {
  const int refused_port = closed_port();
  ConversationHandlerOptions o;
  o.api_key = kKey;
  o.api_base = "http://127.0.0.1:" + std::to_string(refused_port) + "/v1";
  o.timeout_seconds = 1;
  const auto connect_failures = [] {
    return testing::parse_prometheus_text(service_metrics().registry().expose())
        .value("corvanel_completion_failures_total", {{"reason", "connect"}});
  };
  const double before = connect_failures();
  EXPECT_THROW(ConversationHandler(o).text_resume(boost::json::array{}), ConversationError);
  EXPECT_EQ(connect_failures(), before + 1);
}

TEST(ConversationFailures, MissingOrPlaceholderKeySendsNothing) {
  struct Row {
    std::string what;
    std::string key;
  };
  const std::vector<Row> rows = {
      {"empty key", ""},
      {"the template's placeholder", "REPLACE_WITH_YOUR_API_KEY"},
  };
  for (const Row& row : rows) {
    HttpStub stub([](const StubRequest&) { return StubReply{200, choice("ok")}; });
    ConversationHandler handler(options_for(stub, row.key));
    EXPECT_FALSE(handler.configured()) << row.what;
    try {
      handler.text_resume(boost::json::array{});
      ADD_FAILURE() << row.what << ": no failure";
    } catch (const ConversationError& e) {
      EXPECT_NE(std::string(e.what()).find("not configured"), std::string::npos) << row.what;
    }
    EXPECT_TRUE(stub.requests().empty()) << row.what;
  }
}

// With max_concurrent_calls calls waiting on the service, one more summary
// is refused as busy without calling out, while a dialogue fault is still
// told as such; once the calls end, their places are free again.
TEST(ConversationBound, PastTheBoundASummaryIsBusyWithoutCallingOut) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpStub stub([&](const StubRequest&) {
    released.wait();
    return StubReply{200, choice("ok")};
  });
  ConversationHandlerOptions o = options_for(stub);
  o.timeout_seconds = 60;
  o.max_concurrent_calls = 2;
  ConversationHandler handler(o);
  std::vector<std::future<std::string>> held;
  for (int i = 0; i < 2; ++i)
    held.push_back(
        std::async(std::launch::async, [&] { return handler.text_resume(boost::json::array{}); }));
  for (int i = 0; i < 1000 && handler.calls_in_progress() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(handler.calls_in_progress(), 2u);

  std::string busy;
  try {
    handler.text_resume(boost::json::array{});
  } catch (const ConversationBusy& e) {
    busy = e.what();
  }
  std::string dialogue_fault;
  try {
    handler.text_resume(dialogue(R"([{"source":"user","text":"x"}])"));
  } catch (const ConversationBusy&) {
    dialogue_fault = "busy";
  } catch (const ConversationError& e) {
    dialogue_fault = e.what();
  }
  release.set_value();
  EXPECT_EQ(busy,
            "The completion service is busy: 2 summaries are already in progress, the most "
            "allowed at once; retry shortly.");
  EXPECT_EQ(dialogue_fault, "'timestamp'");
  for (auto& call : held) EXPECT_EQ(call.get(), "ok");
  EXPECT_EQ(handler.calls_in_progress(), 0u);
  EXPECT_EQ(stub.requests().size(), 2u);
  EXPECT_EQ(handler.text_resume(boost::json::array{}), "ok");
}

// A call that fails gives its place back: with one place, failures in a
// row are each told as themselves, never as busy.
TEST(ConversationBound, AFailedCallGivesItsPlaceBack) {
  HttpStub stub([](const StubRequest&) {
    return StubReply{500, R"({"error":{"message":"boom"}})"};
  });
  ConversationHandlerOptions o = options_for(stub);
  o.max_concurrent_calls = 1;
  ConversationHandler handler(o);
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      handler.text_resume(boost::json::array{});
      ADD_FAILURE() << "no failure";
    } catch (const ConversationError& e) {
      EXPECT_EQ(std::string(e.what()), "Error code: 500 - boom");
    }
    EXPECT_EQ(handler.calls_in_progress(), 0u);
  }
}

TEST(ConversationFailures, RedactReplacesEveryOccurrenceOfTheKey) {
  ConversationHandlerOptions o;
  o.api_key = "abc";
  ConversationHandler handler(o);
  EXPECT_EQ(handler.redact("abcabc x abc"), "****** x ***");
  EXPECT_EQ(handler.redact("ab c"), "ab c");
}

}  // namespace
}  // namespace corvanel
