/*
 * Loads the configured intent classifiers when Intent_Prediction is constructed, tries each one
 * out, and afterwards answers requests from the resulting table. Loading fixes, per model, its
 * tokenizer, padding, score scale and calibration; the order matters, because the padding chosen
 * from one trial shapes the inputs of the trials that follow. A request then looks its model up,
 * turns the text into ids and a mask, runs the module, and picks the winning position.
 * make_prediction and class_scores share that path and differ only in what they return. Prediction
 * methods are const and leave the table unchanged.
 */
#include "services/intention_prediction.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/logging_config.h"
#include "core/service_metrics.h"
#include "platform/csv/csv.h"
#include "platform/tokenizer/tokenizer.h"
#include "platform/torch/cpu_isa.h"
#include "platform/wordpiece/tokenizer.h"
#include "platform/wordpiece/vocabulary_cache.h"

namespace corvanel {

namespace {

std::shared_ptr<spdlog::logger> logger() {
  return logging::get_logger("services.intention_prediction");
}

// Loads the classifier at `path`: first as a model directory (path/model.pt),
// then, when that fails for any reason, `path` itself as a TorchScript
// archive. When both fail, the error gives the reasons of both: which one
// applies depends on what the operator meant `path` to be.
std::shared_ptr<const inference::TorchModule> load_model(const std::string& path,
                                                         const inference::LoadOptions& options) {
  // Kept outside the try block because the first exception is gone once its handler ends, and the
  // final error needs both reasons.
  std::string first_reason;
  try {
    // Without this test an empty path would join to plain "model.pt" and could pick up a file from
    // the working directory.
    if (path.empty()) throw std::runtime_error("empty path");
    return inference::TorchModule::load((std::filesystem::path(path) / "model.pt").string(),
                                        options);
  } catch (const std::exception& first) {
    // Logged even when the second attempt succeeds, so a classifier given as a single TorchScript
    // file starts with this warning; the cause is at debug level.
    logger()->warn("Error loading model with custom_objects for: {}", path);
    logger()->debug("Loading {}/model.pt failed: {}", path, first.what());
    first_reason = first.what();
  }
  try {
    return inference::TorchModule::load(path, options);
  } catch (const std::exception& second) {
    throw std::runtime_error(fmt::format(
        "Cannot load the classifier at {}: as a model directory: {}; as a TorchScript file: {}",
        path, first_reason, second.what()));
  }
}

// The engine's load options of `model`: `options` (the service's batching
// and observers) with its precision key ("float32" when absent, or
// "bfloat16", refused here on a processor without bfloat16 instructions).
inference::LoadOptions load_options_of(const IntentModelRecord& model, const std::string& file,
                                       inference::LoadOptions options) {
  const std::string& precision = model.precision.get();
  // `options` is this function's own copy, so setting the precision here leaves the service-wide
  // options untouched for the next model.
  options.precision = inference::Precision::kFloat32;
  if (precision == "bfloat16") {
    options.precision = inference::Precision::kBFloat16;
    // An empty refusal means the processor can run bfloat16; otherwise its text becomes part of
    // the error.
    if (const std::string refusal = inference::bfloat16_refusal(); !refusal.empty())
      throw ConfigError(fmt::format("{}: [{}] precision: bfloat16 cannot be used: {}; set "
                                    "precision = float32",
                                    file, model.name, refusal),
                        file, model.name, "precision", precision);
  } else if (precision != "float32") {
    throw ConfigError(fmt::format("{}: [{}] precision: '{}' is neither float32 nor bfloat16", file,
                                  model.name, precision),
                      file, model.name, "precision", precision);
  }
  return options;
}

// The utterances of `model`'s training table (column "text", ";" or ","
// separated), for the bfloat16 agreement check; none when the model has no
// readable train_data.
std::vector<std::string> training_utterances(const IntentModelRecord& model) {
  std::string path;
  try {
    // get() throws ConfigError when the setting cannot be given. The check that uses these
    // utterances can do without them, so that is not an error here.
    path = model.train_data.get();
  } catch (const ConfigError&) {
    return {};
  }
  // A wrong delimiter usually shows as a missing column: the header "text,intent" read with ";" is
  // one column of that whole name, so the loop moves on to ",". A table whose only column is
  // "text" is already accepted with ";".
  for (char delimiter : {';', ','}) {
    try {
      const csv::Table table = csv::read_table(path, delimiter);
      const std::optional<std::size_t> text = table.column("text");
      if (!text) continue;
      std::vector<std::string> utterances;
      utterances.reserve(table.rows.size());
      for (const csv::Row& row : table.rows) utterances.push_back(row[*text]);
      return utterances;
    } catch (const std::exception&) {
      // the other delimiter, then none
    }
  }
  return {};
}

// "on"/"off" for the options line.
const char* on_off(bool value) { return value ? "on" : "off"; }

// The start-up line with the tokenizer options in force and where they come
// from, since they decide the token ids every classifier sees.
void log_tokenizer_options(const std::string& vocabulary,
                           const wordpiece::WordPieceTokenizer& tokenizer) {
  const bool lower = tokenizer.lower_cases();
  std::string origin;
  if (!tokenizer.config_path().empty()) {
    origin = "from " + tokenizer.config_path();
  } else {
    // With no configuration file the options are defaults, and the line says so; lower-casing
    // switched off is then explained by the vocabulary's name.
    origin = "defaults: no tokenizer_config.json read";
    if (!lower) origin += "; the vocabulary's name ends in \"cased\"";
  }
  logger()->info("Tokenizer of {}: lower-casing {}, accent stripping {} ({})", vocabulary,
                 on_off(lower), on_off(tokenizer.strips_accents()), origin);
}

std::shared_ptr<const tokenizer::Tokenizer> load_tokenizer(const std::string& bert_model) {
  const std::string vocabulary = wordpiece::resolve_vocabulary(bert_model);
  auto tokenizer = std::make_shared<const wordpiece::WordPieceTokenizer>(
      wordpiece::WordPieceTokenizer::load(vocabulary));
  // Logged before the return statement, which moves the pointer away and leaves `tokenizer` null.
  log_tokenizer_options(vocabulary, *tokenizer);
  return tokenizer::wordpiece_tokenizer(std::move(tokenizer), vocabulary);
}

// The second utterance of the batching trial, beside the empty one: common
// words (one missing from the vocabulary is [UNK], which serves as well),
// enough of them to be padded to another length than the empty utterance
// when a model runs each utterance at its own length.
constexpr std::string_view kBatchTrialText =
    "bonjour je voudrais payer ma facture aujourd'hui s'il vous plaît";

}  // namespace

// Both tensors are a batch of one row and share one shape, so `length` must equal the size of both
// vectors, as prepare_ids leaves them.
std::vector<inference::NamedInput> ClassifierInput::named_inputs() const {
  const std::vector<std::int64_t> shape = {1, static_cast<std::int64_t>(length)};
  return {{"input_ids", shape, input_ids}, {"attention_mask", shape, attention_mask}};
}

BertTokenizerWrapper::BertTokenizerWrapper(const std::string& bert_model)
    : tokenizer_(load_tokenizer(bert_model)) {}

BertTokenizerWrapper::BertTokenizerWrapper(std::shared_ptr<const tokenizer::Tokenizer> tokenizer)
    : tokenizer_(std::move(tokenizer)) {}

ClassifierInput BertTokenizerWrapper::prepare_data(std::string_view input_text,
                                                   std::size_t max_length,
                                                   InputPadding padding) const {
  // Checked before encoding, so a bad length costs no tokenization. prepare_ids repeats the test
  // because probe_vocabulary calls it directly.
  if (max_length < 2)
    throw std::invalid_argument(
        fmt::format("max_length {} leaves no room for [CLS] and [SEP]", max_length));
  return prepare_ids(tokenizer_->encode(input_text), max_length, padding);
}

// Lays out the begin id, the pieces, the end id, then padding. Pieces that do not fit are dropped
// from the end, so the end id is present even in a truncated input: with max_length 8, ten pieces
// keep their first six and fill all 8 positions.
ClassifierInput BertTokenizerWrapper::prepare_ids(const std::vector<std::int64_t>& pieces,
                                                  std::size_t max_length,
                                                  InputPadding padding) const {
  if (max_length < 2)
    throw std::invalid_argument(
        fmt::format("max_length {} leaves no room for [CLS] and [SEP]", max_length));
  const tokenizer::SpecialIds& special = tokenizer_->special_ids();
  const std::size_t kept = std::min(pieces.size(), max_length - 2);
  const std::size_t used = kept + 2;
  // Rounds `used` up to a multiple of kPaddingStep, capped at max_length. Were the step 8, five
  // pieces (used = 7) would give length 8 and seven (used = 9) would give 16, or max_length if
  // that is smaller. Since `used` is at most max_length, the cap cannot cut off the end id.
  const std::size_t length =
      padding == InputPadding::kMaxLength
          ? max_length
          : std::min(max_length, (used + kPaddingStep - 1) / kPaddingStep * kPaddingStep);

  ClassifierInput input;
  input.length = length;
  // Filled with padding and a zero mask first, so the writes below need to touch only the
  // positions in use.
  input.input_ids.assign(length, static_cast<double>(special.pad));
  input.attention_mask.assign(length, 0.0);
  input.input_ids[0] = static_cast<double>(special.begin);
  for (std::size_t i = 0; i < kept; ++i) input.input_ids[i + 1] = static_cast<double>(pieces[i]);
  input.input_ids[kept + 1] = static_cast<double>(special.end);
  // The mask covers the begin and end ids as well as the pieces: three pieces give five ones.
  std::fill_n(input.attention_mask.begin(), used, 1.0);
  return input;
}

Intent_Prediction::Intent_Prediction(IntentModelsConfig models,
                                     BertTokenizerWrapper tokenizer_wrapper,
                                     std::optional<std::string> specific_model,
                                     inference::LoadOptions load_options)
    : config_(std::move(models)),
      tokenizer_wrapper_(std::move(tokenizer_wrapper)),
      load_options_(std::move(load_options)) {
  // An empty name counts as no name and loads the configured set. Either loader runs after the
  // members are initialised, because load_classifier reads the configuration, the shared tokenizer
  // and the load options.
  if (specific_model && !specific_model->empty())
    load_specific_model(*specific_model);
  else
    load_models_from_config();
}

void Intent_Prediction::load_models_from_config() {
  for (const IntentModelRecord& model : config_.models) {
    // Every key is needed before activation decides: an inactive section
    // with a missing key still stops start-up.
    model.path.get();
    model.classes.get();
    model.max_length.get();
    if (!model.activation.get()) continue;
    logger()->info(" Loading {} model ...", model.name);
    load_classifier(model);
  }
}

// Unlike the loop over the whole configuration, this does not read `activation`: a model asked for
// by name is loaded even when its section is inactive.
void Intent_Prediction::load_specific_model(const std::string& specific_model) {
  const IntentModelRecord& model = config_.require(specific_model);
  model.path.get();
  model.classes.get();
  model.max_length.get();
  logger()->info(" Loading specific model: {} ...", specific_model);
  load_classifier(model);
}

// Runs the checks from cheap to costly and stores the classifier in models_ only at the end, so a
// step that throws leaves no half-built entry. Errors carry the model's name where the lower layer
// could not know it.
void Intent_Prediction::load_classifier(const IntentModelRecord& model) {
  // The calibration file first: a faulty one stops start-up before the
  // model is loaded.
  Calibration calibration;
  try {
    calibration = read_calibration(model.path.get());
  } catch (const CalibrationError& error) {
    // Rethrown with the same type, so a caller that catches CalibrationError still does, now with
    // the model's name in front.
    throw CalibrationError(fmt::format("Model '{}': {}", model.name, error.what()));
  }
  const inference::LoadOptions options = load_options_of(model, config_.file, load_options_);
  std::shared_ptr<const inference::TorchModule> module = load_model(model.path.get(), options);
  const std::size_t max_length = max_length_of(model, config_.file);
  const std::vector<std::string>& classes = model.classes.get();
  std::shared_ptr<const BertTokenizerWrapper> tokenizer = tokenizer_for(model);

  // One run on the empty utterance: the first call is slower (the engine
  // prepares its graph), and a model that cannot run stops start-up here
  // rather than failing every request.
  const ClassifierInput trial = tokenizer->prepare_data("", max_length);
  inference::Matrix scores;
  try {
    // These scores are reused below: as the reference for the padding trial, for the count of
    // outputs, and for the scale.
    scores = module->forward(trial.named_inputs());
  } catch (const std::exception& error) {
    throw std::runtime_error(
        fmt::format("Model '{}' cannot classify (trial run on the empty "
                    "utterance with max_length {}): {}",
                    model.name, max_length, error.what()));
  }
  // Needed only for a model with its own tokenizer setting. The empty utterance holds special ids
  // alone, so the run above cannot show that the vocabulary is larger than the model's.
  if (model.tokenizer.get()) probe_vocabulary(model, *module, *tokenizer, max_length);
  // Decided before the variant and batching trials, because both must see inputs of the lengths
  // that requests will have.
  const InputPadding padding = padding_for(model.name, *module, *tokenizer, max_length, scores);
  // The engine's optimised graph serves only when it gives the plain
  // module's winners and scores on the trial utterances; bfloat16 only when
  // the top classes agree there and on the training utterances.
  std::vector<std::vector<inference::NamedInput>> sample;
  // The training table is read only for bfloat16; for float32 the sample stays empty and no file
  // is opened.
  if (options.precision == inference::Precision::kBFloat16)
    for (const std::string& text : training_utterances(model))
      sample.push_back(tokenizer->prepare_data(text, max_length, padding).named_inputs());
  const inference::VariantDecision variant = module->decide_variant(
      {trial.named_inputs(), tokenizer->prepare_data("", max_length, padding).named_inputs(),
       tokenizer->prepare_data(kBatchTrialText, max_length, padding).named_inputs()},
      sample);
  // A non-empty detail raises the line to a warning, but loading goes on with the variant decided.
  logger()->log(variant.detail.empty() ? spdlog::level::info : spdlog::level::warn,
                "Model '{}' ({}): {}", model.name, module->path(), inference::describe(variant));
  decide_batching(model.name, *module, *tokenizer, max_length, padding);
  // Only a warning, since the model can still answer for its named positions. With 5 scores and 4
  // names, winners at 0 to 3 are served, and one at position 4 makes answer_position throw.
  if (scores.cols != classes.size())
    logger()->warn(
        "Model '{}' gives {} scores per utterance but {} class names are listed in "
        "[{}] classes of {}",
        model.name, scores.cols, classes.size(), model.name, config_.file);

  // Taken once from the trial row and kept, so one request's values cannot switch the reading: a
  // row of logits that happens to look like a distribution is still treated as logits. With no
  // rows there is nothing to inspect, and row(0) is not touched.
  const ScoreScale scale =
      scores.rows > 0 ? scale_of(scores.row(0), scores.cols) : ScoreScale::kLogits;
  logger()->info("Model '{}': confidences at temperature {} ({}), its scores read as {}",
                 model.name, calibration.temperature,
                 calibration.file.empty() ? "no " + calibration_file_for(model.path.get())
                                          : "from " + calibration.file,
                 scale_name(scale));

  // Comes last because it moves the module and the tokenizer out of the local pointers used above.
  // Assigning through the key replaces an earlier entry of the same name.
  models_[model.name] = LoadedClassifier{
      std::move(module), classes, max_length, padding, scale, calibration, std::move(tokenizer)};
}

std::shared_ptr<const BertTokenizerWrapper> Intent_Prediction::tokenizer_for(
    const IntentModelRecord& model) const {
  const std::optional<std::string>& own = model.tokenizer.get();
  if (!own) {
    logger()->info("Model '{}' tokenizes with the shared WordPiece vocabulary {}", model.name,
                   tokenizer_wrapper_.tokenizer().source());
    // Copies the wrapper but not the vocabulary: the copy points to the same tokenizer, so models
    // without their own share one.
    return std::make_shared<const BertTokenizerWrapper>(tokenizer_wrapper_);
  }
  std::shared_ptr<const tokenizer::Tokenizer> loaded;
  try {
    loaded = tokenizer::load_tokenizer(*own);
  } catch (const std::exception& error) {
    // Turns a loading failure into an error about the setting, naming the file, the section, the
    // key and the value to correct.
    throw setting_error(config_.file, model.name, "tokenizer", *own, "IntentModelRecord",
                        error.what());
  }
  logger()->info("Model '{}' tokenizes with its own {} tokenizer: {}", model.name,
                 tokenizer::family_name(loaded->family()), loaded->describe());
  return std::make_shared<const BertTokenizerWrapper>(std::move(loaded));
}

void Intent_Prediction::probe_vocabulary(const IntentModelRecord& model,
                                         const inference::TorchModule& module,
                                         const BertTokenizerWrapper& tokenizer,
                                         std::size_t max_length) const {
  const std::size_t vocab_size = tokenizer.tokenizer().vocab_size();
  // Ids are taken to run from 0, so 32000 ids end at 31999. Trying the largest one is enough to
  // find a model whose embedding table is too short.
  const std::int64_t largest = static_cast<std::int64_t>(vocab_size) - 1;
  try {
    // The scores are discarded; what matters is whether the pass throws.
    module.forward(tokenizer.prepare_ids({largest}, max_length).named_inputs());
  } catch (const std::exception& error) {
    throw setting_error(
        config_.file, model.name, "tokenizer", *model.tokenizer.get(), "IntentModelRecord",
        fmt::format("its ids go up to {} ({} ids), beyond what the model at {} reads: a trial "
                    "pass with id {} failed: {}",
                    largest, vocab_size, model.path.get(), largest, error.what()));
  }
}

// Tests whether the model ignores padding by running the empty utterance at its short length and
// comparing with `full_scores`, the result of the first trial. Equal scores allow short inputs,
// which cost less to run; any doubt falls back to max_length.
InputPadding Intent_Prediction::padding_for(const std::string& name,
                                            const inference::TorchModule& module,
                                            const BertTokenizerWrapper& tokenizer,
                                            std::size_t max_length,
                                            const inference::Matrix& full_scores) const {
  const ClassifierInput trial = tokenizer.prepare_data("", max_length, InputPadding::kUtterance);
  // Happens when max_length is no more than the rounded length of an empty utterance, for instance
  // a max_length of 2.
  if (trial.length == max_length) return InputPadding::kMaxLength;  // nothing to save
  std::string reason;
  try {
    if (inference::same_scores(module.forward(trial.named_inputs()), full_scores)) {
      logger()->info(
          "Model '{}' reads only the masked positions: each utterance runs at its own "
          "length, rounded up to a multiple of {}",
          name, kPaddingStep);
      return InputPadding::kUtterance;
    }
    reason = "its scores depend on the padding";
  } catch (const std::exception& error) {
    // A model that accepts only one input length may throw here. That is an answer, not a fault:
    // the reason goes into the log line and the model runs at full length.
    reason = error.what();
  }
  logger()->info("Model '{}' runs every utterance at max_length {} (at {} positions: {})", name,
                 max_length, trial.length, reason);
  return InputPadding::kMaxLength;
}

// The engine judges from two different utterances, prepared with the padding already chosen,
// whether calls may share a pass. Under kUtterance they can differ in length, which is the case a
// shared pass has to cope with.
void Intent_Prediction::decide_batching(const std::string& name,
                                        const inference::TorchModule& module,
                                        const BertTokenizerWrapper& tokenizer,
                                        std::size_t max_length, InputPadding padding) const {
  const ClassifierInput empty = tokenizer.prepare_data("", max_length, padding);
  const ClassifierInput words = tokenizer.prepare_data(kBatchTrialText, max_length, padding);
  const inference::BatchDecision decision =
      module.decide_batching({empty.named_inputs(), words.named_inputs()});
  // Recorded for both outcomes, so the metric also tells when batching is off.
  service_metrics().set_model_batching(ModelKind::IntentClassifier, name, decision.batches());
  if (decision.batches())
    logger()->info("Model '{}' ({}): batching on, concurrent calls share one pass ({})", name,
                   module.path(), inference::describe(decision));
  else
    logger()->info("Model '{}' ({}): batching off, one call per pass ({})", name, module.path(),
                   inference::describe(decision));
}

// Built from the configuration rather than from models_, so inactive sections are listed too, in
// configuration order, each with its activation flag.
ModelsInfo Intent_Prediction::get_models_info() const {
  ModelsInfo info;
  info.reserve(config_.models.size());
  for (const IntentModelRecord& model : config_.models) {
    const std::vector<std::string>& classes = model.classes.get();
    info.emplace_back(model.name, ModelDescription{model.name, model.activation.get(), classes});
  }
  return info;
}

inference::Matrix Intent_Prediction::forward(const std::string& model_name,
                                             const LoadedClassifier& classifier,
                                             std::string_view text) const {
  const ClassifierInput input =
      classifier.tokenizer->prepare_data(text, classifier.max_length, classifier.padding);
  // The lambda bounds the timer's life to the model call: tokenization before it and the checks
  // after it are not measured, and the result can still initialise `scores` directly.
  inference::Matrix scores = [&] {
    metrics::ScopedTimer timer(
        service_metrics().inference_seconds(ModelKind::IntentClassifier, model_name));
    return classifier.model->forward(input.named_inputs());
  }();
  // Both callers go on to read row 0, so an empty matrix has to be stopped here.
  if (scores.rows < 1 || scores.cols < 1)
    throw std::runtime_error(fmt::format("Model '{}' returned no scores", model_name));
  return scores;
}

// Gives a position that is valid in both the scores and the class names, which lets callers index
// `classes` without another check. It throws when all scores are NaN, or when the winner has no
// name: position 5 with five classes listed, for example.
std::size_t Intent_Prediction::answer_position(const std::string& model_name,
                                               const LoadedClassifier& classifier,
                                               const inference::Matrix& scores) {
  // Ranked as the model's own output type ranks them (the engine keeps
  // float64 exact); a NaN is no score.
  const std::optional<std::size_t> found_best =
      inference::first_max_position(scores.row(0), scores.cols);
  if (!found_best)
    throw std::runtime_error(fmt::format(
        "Model '{}' gave no usable score: all of its {} scores are NaN", model_name, scores.cols));
  const std::size_t best = *found_best;
  if (best >= classifier.classes.size())
    throw std::runtime_error(
        fmt::format("Model '{}' gave its highest score at position {} but lists only {} classes",
                    model_name, best, classifier.classes.size()));
  return best;
}

// An empty result means only that no classifier is loaded under this name, as for an inactive
// section. A loaded model that fails to run or gives no usable answer throws instead.
std::optional<std::string> Intent_Prediction::make_prediction(const std::string& model_name,
                                                              std::string_view text) const {
  const auto found = models_.find(model_name);
  if (found == models_.end()) return std::nullopt;
  const LoadedClassifier& classifier = found->second;
  const inference::Matrix scores = forward(model_name, classifier, text);
  return classifier.classes[answer_position(model_name, classifier, scores)];
}

std::optional<ClassScores> Intent_Prediction::class_scores(const std::string& model_name,
                                                           std::string_view text) const {
  const auto found = models_.find(model_name);
  if (found == models_.end()) return std::nullopt;
  const LoadedClassifier& classifier = found->second;
  const inference::Matrix scores = forward(model_name, classifier, text);
  ClassScores out;
  // Establishes what ClassScores requires of `best`: within both lists and not NaN. A failure
  // throws before the names and scores are copied.
  out.best = answer_position(model_name, classifier, scores);
  out.classes = classifier.classes;
  // Copies the whole first row, including units beyond the listed names, because the softmax in
  // confidences() must run over all outputs.
  out.scores.assign(scores.row(0), scores.row(0) + scores.cols);
  out.scale = classifier.scale;
  out.temperature = classifier.calibration.temperature;
  return out;
}

}  // namespace corvanel
