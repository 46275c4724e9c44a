#include "routers/intents.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/service_context.h"
#include "platform/unicode/unicode.h"
#include "services/context_checked_intents.h"
#include "services/datas_manager.h"
#include "services/intent_confidence.h"
#include "utils/text.h"

namespace corvanel::routers::intents {

namespace {

[[noreturn]] void model_not_found(const std::string& model) {
  throw http::HttpError(404, "The requested model '" + model + "' does not exist.");
}

ContextCheckedIntent recognise(const ServiceContext& ctx, const std::string& input_text,
                               const std::string& model, Detail detail = Detail::kIntent) {
  if (!ctx.context_checked_intents) throw std::runtime_error("intent recognition is not built");
  std::optional<ContextCheckedIntent> recognition =
      ctx.context_checked_intents->recognise(input_text, model, detail);
  if (!recognition) model_not_found(model);
  return std::move(*recognition);
}

// The k of the request's "ranking" member (validated to 1..20), or 0 when
// it asks for none.
std::size_t ranking_asked(const boost::json::object& body) {
  const boost::json::value* k = body.if_contains("ranking");
  return k ? static_cast<std::size_t>(k->to_number<std::int64_t>()) : 0;
}

// The ranking members of a result, appended to `out` in reply order:
// "ranking", "ambiguous", and "similarity" in the out-of-context mode.
// When the detector answered alone, the ranking is empty and not
// ambiguous.
void add_ranking(boost::json::object& out, const ContextCheckedIntent& recognition, std::size_t k,
                 double ambiguity_margin) {
  boost::json::array best;
  bool ambiguous = false;
  if (recognition.class_scores) {
    const IntentRanking ranking = rank_intents(*recognition.class_scores, k, ambiguity_margin);
    best.reserve(ranking.best.size());
    for (const RankedIntent& ranked : ranking.best)
      best.push_back(
          boost::json::object{{"intent", ranked.intent},
                              {"confidence", to_single_precision_decimal(ranked.confidence)}});
    ambiguous = ranking.ambiguous;
  }
  out["ranking"] = std::move(best);
  out["ambiguous"] = ambiguous;
  if (recognition.similarity)
    out["similarity"] = to_single_precision_decimal(*recognition.similarity);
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
// normalised (a redactor of the log reads it before normalisation). With
// save_data on, the log row is written before the reply.
boost::json::value intent_pred(const Call& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string text(call.body.at("text").as_string());
  const std::string model(call.body.at("model").as_string());
  // `client` and `regex` are required by the record and play no part.
  const std::size_t ranked = ranking_asked(call.body);

  const std::string lowered = unicode::to_lower(text);
  const std::string input_text = clean_text(lowered);
  const ContextCheckedIntent recognition =
      recognise(ctx, input_text, model, ranked ? Detail::kClassScores : Detail::kIntent);

  if (ctx.args.save_data) {
    if (!ctx.data_saver) throw std::runtime_error("the prediction log is not open");
    // The redactor, if any, reads the utterance before normalisation.
    ctx.data_saver->save_utterance(lowered, input_text, model, recognition.intent,
                                   score_text(recognition));
  }

  boost::json::object reply;
  reply["input"] = lowered;
  reply["result"] = recognition.intent;
  if (ranked) add_ranking(reply, recognition, ranked, ctx.params.ambiguity_margin);
  return reply;
}

// POST /intents/: {"text_list" or "texts", "model"} -> {"Predicted_intents":
// {utterance: result}}. The record lets exactly one list member through.
//  - text_list: cut at ";" and ","; pieces are normalised (clean_text
//    lower-cases them) and keyed so; a repeated piece keeps its first
//    position and takes the later result.
//  - texts: each item classified whole and keyed as sent; an item sent
//    again is the same utterance, with the same result: it keeps its first
//    position and is classified once.
// With "ranking", each result is {"result", "ranking", "ambiguous"[,
// "similarity"]}. A 404 at any utterance ends the whole request. No log row.
boost::json::value intents_pred(const Call& call) {
  const ServiceContext& ctx = call.ctx;
  const std::string model(call.body.at("model").as_string());
  const std::size_t ranked = ranking_asked(call.body);
  const Detail detail = ranked ? Detail::kClassScores : Detail::kIntent;

  boost::json::object predicted;
  const auto answer = [&](const std::string& key, const std::string& input_text) {
    ContextCheckedIntent recognition = recognise(ctx, input_text, model, detail);
    if (!ranked) {
      predicted[key] = std::move(recognition.intent);
      return;
    }
    boost::json::object result;
    result["result"] = std::move(recognition.intent);
    add_ranking(result, recognition, ranked, ctx.params.ambiguity_margin);
    predicted[key] = std::move(result);
  };

  if (const boost::json::value* texts = call.body.if_contains("texts")) {
    for (const boost::json::value& item : texts->as_array()) {
      const std::string utterance(item.as_string());
      if (predicted.contains(utterance)) continue;
      answer(utterance, clean_text(utterance));
    }
  } else {
    const std::string text_list(call.body.at("text_list").as_string());
    for (const std::string& piece : split_utterances(text_list)) {
      const std::string input_text = clean_text(piece);
      answer(input_text, input_text);
    }
  }

  boost::json::object reply;
  reply["Predicted_intents"] = std::move(predicted);
  return reply;
}

}  // namespace corvanel::routers::intents
