#include "routers/intents.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/service_context.h"
#include "platform/unicode/unicode.h"
#include "services/context_checked_intents.h"
#include "services/datas_manager.h"
#include "utils/text.h"

namespace corvanel::routers::intents {

namespace {

[[noreturn]] void model_not_found(const std::string& model) {
  throw http::HttpError(404, "The requested model '" + model + "' does not exist.");
}

ContextCheckedIntent recognise(const ServiceContext& ctx, const std::string& input_text,
                               const std::string& model) {
  if (!ctx.context_checked_intents) throw std::runtime_error("intent recognition is not built");
  std::optional<ContextCheckedIntent> recognition =
      ctx.context_checked_intents->recognise(input_text, model);
  if (!recognition) model_not_found(model);
  return std::move(*recognition);
}

// The prediction log's score column: "None" with the out-of-context mode off.
std::string score_text(const ContextCheckedIntent& recognition) {
  return recognition.similarity ? format_similarity_score(*recognition.similarity) : "None";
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
boost::json::value intent_pred(const Call& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string text(call.body.at("text").as_string());
  const std::string model(call.body.at("model").as_string());
  // `client` and `regex` are required by the record and play no part.

  const std::string lowered = unicode::to_lower(text);
  const std::string input_text = clean_text(lowered);
  const ContextCheckedIntent recognition = recognise(ctx, input_text, model);

  if (ctx.args.save_data) {
    if (!ctx.data_saver) throw std::runtime_error("the prediction log is not open");
    ctx.data_saver->save_data(input_text, model, recognition.intent, score_text(recognition));
  }

  boost::json::object reply;
  reply["input"] = lowered;
  reply["result"] = recognition.intent;
  return reply;
}

// POST /intents/: {"text_list", "model"} -> {"Predicted_intents": {piece:
// result}}. Pieces are normalised (clean_text lower-cases them); a repeated
// piece keeps its first position and takes the later result. A 404 at any
// piece ends the whole request. No log row.
boost::json::value intents_pred(const Call& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string text_list(call.body.at("text_list").as_string());
  const std::string model(call.body.at("model").as_string());

  boost::json::object predicted;
  for (const std::string& piece : split_utterances(text_list)) {
    const std::string input_text = clean_text(piece);
    predicted[input_text] = recognise(ctx, input_text, model).intent;
  }

  boost::json::object reply;
  reply["Predicted_intents"] = std::move(predicted);
  return reply;
}

}  // namespace corvanel::routers::intents
