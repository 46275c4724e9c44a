/*
 * Calls the model-listing handler directly on a hand-filled context and compares the whole
 * serialized reply as one string, so member names, member order and record order are pinned
 * together. The four records cover two classifiers with different tokenizer families, an encoder
 * and a pipeline.
 */
#include "routers/models.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <string>

#include "core/service_context.h"

namespace corvanel::routers::models {
namespace {

// Each record as start-up listed it, in order; "tokenizer" only on the
// records that have one (classifiers and the encoder), never on pipelines.
TEST(ModelsHandler, ListsEachRecordWithItsTokenizerWhenItHasOne) {
  ServiceContext ctx;
  // The initializers are positional, so a field added in the middle of the record type would shift
  // the values after it. The last record stops at its labels and gives no tokenizer, and its
  // expected object likewise ends after "labels". The encoder's empty label list still has to
  // appear, as [].
  ctx.loaded_models = {
      {"intent_classifier",
       "banque",
       "m/banque/model.pt",
       "ab",
       "2025-03-14T09:26:53Z",
       true,
       {"salutation", "autre"},
       ModelTokenizer{"WordPiece", "models/vocab"}},
      {"intent_classifier",
       "spm",
       "m/spm/model.pt",
       "cd",
       "2025-03-14T09:26:53Z",
       false,
       {"a"},
       ModelTokenizer{"SentencePiece", "m/spm/sentencepiece.bpe.model"}},
      {"sentence_encoder",
       "sentence_encoder",
       "enc/model.pt",
       "ef",
       "2025-03-14T09:26:54Z",
       false,
       {},
       ModelTokenizer{"SentencePiece", "enc/spm.model"}},
      {"entity_pipeline",
       "fr_date",
       "ner/fr_date/patterns.jsonl",
       "01",
       "2025-03-14T09:26:55Z",
       false,
       {"DATE"}},
  };
  const boost::json::object body;
  const std::string user = "alice";
  // Boost.JSON objects keep insertion order when serialized, so this comparison also fails if the
  // handler merely adds its members in a different order.
  EXPECT_EQ(
      boost::json::serialize(list_models(http::HandlerCall{ctx, body, user})),
      R"({"models":[)"
      R"({"kind":"intent_classifier","name":"banque","file":"m/banque/model.pt","sha256":"ab",)"
      R"("loaded_at":"2025-03-14T09:26:53Z","batches":true,"labels":["salutation","autre"],)"
      R"("tokenizer":{"family":"WordPiece","file":"models/vocab"}},)"
      R"({"kind":"intent_classifier","name":"spm","file":"m/spm/model.pt","sha256":"cd",)"
      R"("loaded_at":"2025-03-14T09:26:53Z","batches":false,"labels":["a"],)"
      R"("tokenizer":{"family":"SentencePiece","file":"m/spm/sentencepiece.bpe.model"}},)"
      R"({"kind":"sentence_encoder","name":"sentence_encoder","file":"enc/model.pt",)"
      R"("sha256":"ef","loaded_at":"2025-03-14T09:26:54Z","batches":false,"labels":[],)"
      R"("tokenizer":{"family":"SentencePiece","file":"enc/spm.model"}},)"
      R"({"kind":"entity_pipeline","name":"fr_date","file":"ner/fr_date/patterns.jsonl",)"
      R"("sha256":"01","loaded_at":"2025-03-14T09:26:55Z","batches":false,"labels":["DATE"]}]})");
}

}  // namespace
}  // namespace corvanel::routers::models
