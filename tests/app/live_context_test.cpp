// The context requests read while models are replaced: a request in flight
// finishes on the context it started with, a request that starts after a
// publish reads the new one, and the replaced context (with its models) is
// freed once the last request holding it ends.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/route_table.h"
#include "core/live_context.h"
#include "services/conversation_handler.h"
#include "support/gate.h"
#include "support/http_client.h"
#include "support/http_stub.h"
#include "support/test_server.h"

namespace corvanel::testing {
namespace {

StubReply completion(const std::string& summary) {
  return StubReply{
      200, boost::json::serialize(boost::json::object{
               {"choices",
                boost::json::array{boost::json::object{{"text", "\n\n " + summary + "\n"}}}}})};
}

std::shared_ptr<const ConversationHandler> summariser(const HttpStub& stub) {
  return std::make_shared<const ConversationHandler>(
      ConversationHandlerOptions{"sk-test", stub.url("/v1"), "test-instruct", 30, 4});
}

HttpResult summary(const TestServer& server) {
  return http_request("POST", server.url("/resumer"), {"Content-Type: application/json"},
                      R"({"dialogue":[{"timestamp":1,"source":"user","text":"Je voudrais )"
                      R"(résilier mon abonnement."}]})");
}

TEST(LiveContextRoutes, ARequestInFlightFinishesOnTheContextItStartedWith) {
  Gate gate;
  OpenOnExit open_gate(gate);
  HttpStub held([&](const StubRequest&) {
    gate.pass();
    return completion("Ancien ensemble.");
  });
  HttpStub fresh([](const StubRequest&) { return completion("Nouvel ensemble."); });

  std::unique_ptr<ServiceContext> first = make_test_context();
  first->handler = summariser(held);
  auto second = std::make_shared<ServiceContext>(*first);
  second->handler = summariser(fresh);
  auto live =
      std::make_shared<LiveContext>(std::shared_ptr<const ServiceContext>(std::move(first)));
  std::weak_ptr<const ServiceContext> replaced = live->current();
  TestServer server(*second, app::route_table(live));

  HttpResult in_flight;
  std::thread caller([&] { in_flight = summary(server); });
  ASSERT_TRUE(gate.wait_inside(1));
  live->publish(second);

  const HttpResult after = summary(server);
  EXPECT_EQ(after.status, 200) << after.error;
  EXPECT_NE(after.body.find("Nouvel ensemble."), std::string::npos) << after.body;
  EXPECT_FALSE(replaced.expired()) << "the request in flight still holds its context";

  gate.open();
  caller.join();
  EXPECT_EQ(in_flight.status, 200) << in_flight.error;
  EXPECT_NE(in_flight.body.find("Ancien ensemble."), std::string::npos) << in_flight.body;
  for (int i = 0; i < 100 && !replaced.expired(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(replaced.expired()) << "nothing holds the replaced context any more";
}

}  // namespace
}  // namespace corvanel::testing
