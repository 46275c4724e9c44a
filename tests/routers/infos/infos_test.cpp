#include "routers/infos.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

#include "core/service_context.h"

namespace corvanel::routers::infos {
namespace {

// The reply shapes what start-up recorded: every section of the model file
// in file order, loaded or not, and the pipelines that loaded.
TEST(InfosHandler, RepliesWhatStartUpRecordedInOrder) {
  ServiceContext ctx;
  ctx.intent_models_info = {
      {"banque", {"banque", true, {"salutation", "paiement", "autre"}}},
      {"dormant", {"dormant", false, {"x", " y", ""}}},  // classes as cut
  };
  ctx.entities_models_info = {"fr_sm", "fr_date"};
  const boost::json::object body;
  const std::string user = "anonymous";
  EXPECT_EQ(boost::json::serialize(Corvanel(http::HandlerCall{ctx, body, user})),
            R"({"About":"Corvanel API by Hestrova",)"
            R"("intent_models":{"banque":{"model_name":"banque","activation":true,)"
            R"("classes":["salutation","paiement","autre"]},)"
            R"("dormant":{"model_name":"dormant","activation":false,"classes":["x"," y",""]}},)"
            R"("ner_models":["fr_sm","fr_date"]})");
}

TEST(InfosHandler, NothingLoadedGivesEmptyMembers) {
  const ServiceContext ctx;
  const boost::json::object body;
  const std::string user = "alice";
  EXPECT_EQ(boost::json::serialize(Corvanel(http::HandlerCall{ctx, body, user})),
            R"({"About":"Corvanel API by Hestrova","intent_models":{},"ner_models":[]})");
}

}  // namespace
}  // namespace corvanel::routers::infos
