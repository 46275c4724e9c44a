#include "routers/intents.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/service_context.h"
#include "platform/unicode/unicode.h"
#include "services/datas_manager.h"
#include "services/intention_prediction.h"
#include "services/sentence_encoder.h"
#include "utils/text.h"

namespace corvanel::routers::intents {

namespace {

constexpr const char* kOutOfContext = "ofc";

[[noreturn]] void model_not_found(const std::string& model) {
  throw http::HttpError(404, "The requested model '" + model + "' does not exist.");
}

const Intent_Prediction& classifiers(const ServiceContext& ctx) {
  if (!ctx.intent_model) throw std::runtime_error("the intent classifiers are not loaded");
  return *ctx.intent_model;
}

// The score rounded to one decimal: the number that its text with one digit
// after the point denotes. That text is the exact single-precision value
// rounded to the nearest tenth, a tie going to the even digit (0.25 -> 0.2,
// 0.75 -> 0.8, and the float nearest to 0.65, just below it, -> 0.6).
double round_to_one_decimal(float score) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, static_cast<double>(score),
                                     std::chars_format::fixed, 1);
  double rounded = 0.0;
  std::from_chars(text, written.ptr, rounded);
  return rounded;
}

// Result of the out-of-context decision and the score text of the log.
struct Decision {
  std::string result;
  std::string score_text;
};

// With the out-of-context mode on: the nearest training sentence decides
// when its label is an extra intent, a rounded score below ofc_threshold
// gives "ofc", and the classifier answers otherwise. A model that the
// detector holds no table for ends the request with 404.
Decision decide(const ServiceContext& ctx, const std::string& input_text,
                const std::string& model) {
  if (!ctx.encoder) throw std::runtime_error("the sentence encoder is not built");
  const SimilarityResult similarity = ctx.encoder->calculate_similarity(input_text, model);
  if (similarity.sentence == kModelNotExist) model_not_found(model);

  Decision decision;
  // A failed query reports the score 0.0 whatever its float says.
  decision.score_text =
      similarity.sentence ? format_similarity_score(similarity.score) : std::string("0.0");
  const std::vector<std::string>& extra = ctx.extra_intents;
  if (similarity.label &&
      std::find(extra.begin(), extra.end(), *similarity.label) != extra.end()) {
    decision.result = *similarity.label;
  } else if (round_to_one_decimal(similarity.score) < ctx.ofc.ofc_threshold) {
    decision.result = kOutOfContext;
  } else {
    decision.result = classifiers(ctx).make_prediction(model, input_text);
  }
  return decision;
}

// The result for one normalised utterance, in either mode; the score text
// is "None" with the out-of-context mode off.
Decision predict(const ServiceContext& ctx, const std::string& input_text,
                 const std::string& model) {
  Decision decision = ctx.args.ofc
                          ? decide(ctx, input_text, model)
                          : Decision{classifiers(ctx).make_prediction(model, input_text), "None"};
  if (decision.result == kModelNotExist) model_not_found(model);
  return decision;
}

// Pieces of `text` cut at every ";" and ",", empty pieces included.
std::vector<std::string> split_utterances(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find_first_of(";,", start);
    if (end == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

// POST /intent/: {"text", "model", "client", "regex"} -> {"input", "result"}.
// `input` is the utterance lower-cased; classifier, detector and log see it
// normalised. With save_data on, the log row is written before the reply.
boost::json::value intent_pred(const http::HandlerCall& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string text(call.body.at("text").as_string());
  const std::string model(call.body.at("model").as_string());
  // `client` and `regex` are required by the record and play no part.

  const std::string lowered = unicode::to_lower(text);
  const std::string input_text = clean_text(lowered);
  const Decision decision = predict(ctx, input_text, model);

  if (ctx.args.save_data) {
    if (!ctx.data_saver) throw std::runtime_error("the prediction log is not open");
    ctx.data_saver->save_data(input_text, model, decision.result, decision.score_text);
  }

  boost::json::object reply;
  reply["input"] = lowered;
  reply["result"] = decision.result;
  return reply;
}

// POST /intents/: {"text_list", "model"} -> {"Predicted_intents": {piece:
// result}}. Pieces are normalised (clean_text lower-cases them); a repeated
// piece keeps its first position and takes the later result. A 404 at any
// piece ends the whole request. No log row.
boost::json::value intents_pred(const http::HandlerCall& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string text_list(call.body.at("text_list").as_string());
  const std::string model(call.body.at("model").as_string());

  boost::json::object predicted;
  for (const std::string& piece : split_utterances(text_list)) {
    const std::string input_text = clean_text(piece);
    predicted[input_text] = predict(ctx, input_text, model).result;
  }

  boost::json::object reply;
  reply["Predicted_intents"] = std::move(predicted);
  return reply;
}

}  // namespace corvanel::routers::intents
