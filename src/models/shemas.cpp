#include "models/shemas.h"

#include <cstdint>

namespace corvanel::models {
namespace {

FieldSpec text(std::string name, std::string description = {}) {
  FieldSpec f;
  f.name = std::move(name);
  f.description = std::move(description);
  return f;
}

FieldSpec optional_text(std::string name) {
  FieldSpec f = text(std::move(name));
  f.required = false;
  return f;
}

FieldSpec optional_matching(std::string name, std::string pattern) {
  FieldSpec f = optional_text(std::move(name));
  f.pattern = std::move(pattern);
  return f;
}

FieldSpec choice(std::string name, std::string default_value, std::vector<std::string> allowed) {
  FieldSpec f = text(std::move(name));
  f.required = false;
  f.default_value = boost::json::value(default_value);
  f.allowed = std::move(allowed);
  return f;
}

FieldSpec whole(std::string name) {
  FieldSpec f = text(std::move(name));
  f.type = FieldType::Integer;
  return f;
}

FieldSpec list_of(std::string name, const RecordSpec* items) {
  FieldSpec f = text(std::move(name));
  f.type = FieldType::Array;
  f.record = items;
  return f;
}

FieldSpec list_of_texts(std::string name) { return list_of(std::move(name), nullptr); }

FieldSpec list_of_pairs(std::string name, std::string description) {
  FieldSpec f = list_of(std::move(name), nullptr);
  f.texts_per_item = 2;
  f.description = std::move(description);
  return f;
}

FieldSpec flag(std::string name, bool default_value, std::string description) {
  FieldSpec f = text(std::move(name), std::move(description));
  f.type = FieldType::Boolean;
  f.required = false;
  f.default_value = boost::json::value(default_value);
  return f;
}

FieldSpec given_only_when_asked(FieldSpec f, std::string description) {
  f.required = false;
  f.description = std::move(description);
  return f;
}

FieldSpec number(std::string name, std::string description = {}) {
  FieldSpec f = text(std::move(name), std::move(description));
  f.type = FieldType::Number;
  return f;
}

FieldSpec text_or_null(std::string name, std::string description) {
  FieldSpec f = text(std::move(name), std::move(description));
  f.nullable = true;
  return f;
}

// Ranked intents: the optional request member and the reply members it
// brings, shared by /intent/ and /intents/.
constexpr std::int64_t kMostRanked = 20;
constexpr std::size_t kMostTexts = 100;

FieldSpec ranking_request() {
  FieldSpec f = whole("ranking");
  f.required = false;
  f.minimum = 1;
  f.maximum = kMostRanked;
  f.description =
      "Also give the k best intents with their calibrated confidences, whether the two best "
      "are too close to choose (ambiguous) and, in the out-of-context mode, the similarity";
  f.example = 3;
  return f;
}

std::vector<FieldSpec> ranked_reply_members() {
  FieldSpec ranking = given_only_when_asked(
      list_of("ranking", &RankedIntentOut()),
      "Only when the request sets \"ranking\": the k best intents, best first (fewer when the "
      "model has fewer classes); empty when the out-of-context decision answered without the "
      "classifier");
  ranking.example =
      boost::json::array{boost::json::object{{"intent", "paiement"}, {"confidence", 0.83}},
                         boost::json::object{{"intent", "facture"}, {"confidence", 0.11}},
                         boost::json::object{{"intent", "autre"}, {"confidence", 0.04}}};
  FieldSpec ambiguous = given_only_when_asked(
      flag("ambiguous", false, {}),
      "Only with \"ranking\": the two best confidences differ by at most [params] "
      "ambiguity_margin; false when the classifier did not answer");
  ambiguous.default_value.reset();
  FieldSpec similarity = given_only_when_asked(
      number("similarity"),
      "Only with \"ranking\" in the out-of-context mode: the similarity with the nearest "
      "training sentence that the out-of-context decision used");
  similarity.example = 0.8345;
  return {ranking, ambiguous, similarity};
}

}  // namespace

const RecordSpec& Coord() {
  static const RecordSpec r{"Coord",
                            {text("text", "The utterance"), text("model", "Intent model name"),
                             text("client"), text("regex"), ranking_request()}};
  return r;
}

const RecordSpec& TextList() {
  static const RecordSpec r = [] {
    FieldSpec text_list = text("text_list", "Utterances separated by ';' or ','");
    text_list.required = false;
    FieldSpec texts = list_of_texts("texts");
    texts.required = false;
    texts.items = FieldType::String;
    texts.min_items = 1;
    texts.max_items = kMostTexts;
    texts.description =
        "Instead of text_list: the utterances as a list, each classified whole (commas and "
        "semicolons included); the reply keys each result by the utterance as sent";
    texts.example = boost::json::array{"Bonjour, je voudrais payer ma facture",
                                       "euh non, c'est pour un rendez-vous"};
    return RecordSpec{"TextList",
                      {text_list, text("model", "Intent model name"), texts, ranking_request()},
                      /*empty_text_is_absent=*/false,
                      /*exactly_one_of=*/{{"text_list", "texts"}}};
  }();
  return r;
}

const RecordSpec& RankedIntentOut() {
  static const RecordSpec r{
      "RankedIntentOut",
      {text("intent", "A class of the model"),
       number("confidence", "Calibrated probability of the class, in [0, 1]")}};
  return r;
}

const RecordSpec& IntentOut() {
  static const RecordSpec r = [] {
    std::vector<FieldSpec> fields = {text("input", "The utterance, lower-cased"),
                                     text("result", "The intent, \"ofc\" or an extra intent")};
    for (FieldSpec& f : ranked_reply_members()) fields.push_back(std::move(f));
    return RecordSpec{"IntentOut", std::move(fields)};
  }();
  return r;
}

const RecordSpec& IntentsOut() {
  static const RecordSpec r = [] {
    FieldSpec predicted = text(
        "Predicted_intents",
        "Utterance to result, in the order of the request. The key is the normalised piece of "
        "text_list, or the item of texts as sent (an item sent twice appears once, at its first "
        "place). The result is the intent; with \"ranking\", an object {result, ranking, "
        "ambiguous, similarity} as in IntentOut");
    predicted.type = FieldType::Object;
    predicted.example = boost::json::object{
        {"Bonjour, je voudrais payer ma facture",
         boost::json::object{{"result", "paiement"},
                             {"ranking", boost::json::array{boost::json::object{
                                             {"intent", "paiement"}, {"confidence", 0.91}}}},
                             {"ambiguous", false}}}};
    return RecordSpec{"IntentsOut", {predicted}};
  }();
  return r;
}

const RecordSpec& UserRequestIn() {
  static const RecordSpec r{
      "UserRequestIn",
      {text("text"), choice("model_language", "fr", {"fr", "en", "es"}),
       choice("model_option", "sm", {"sm", "md", "lg", "date", "date1", "date2", "num"}),
       flag("periods", false,
            "Date variants: also give the periods said in the text (parsed_periods). "
            "Ignored by the other variants")}};
  return r;
}

const RecordSpec& DialogueRequest() {
  static const RecordSpec r{"DialogueRequest", {list_of_texts("dialogue")}};
  return r;
}

const RecordSpec& WorkingHour() {
  static const RecordSpec r{"WorkingHour",
                            {text("WorkingDays"), text("StartTime"), text("EndTime")}};
  return r;
}

const RecordSpec& OutDates() {
  static const RecordSpec r{"OutDates", {text("Date"), text("User"), text("Reason")}};
  return r;
}

const RecordSpec& WorkingHoursRequest() {
  static const RecordSpec r{"WorkingHoursRequest",
                            {text("TimeZone"), list_of("WorkingHours", &WorkingHour()),
                             list_of("OutOfOfficeDates", &OutDates())}};
  return r;
}

const RecordSpec& PropmtRequestIn() {
  static const RecordSpec r{"PropmtRequestIn",
                            {text("text", "The value to render"), text("type", "Rendering type")}};
  return r;
}

const RecordSpec& TokenForm() {
  static const RecordSpec r{
      "Body_login_for_access_token_token_post",
      {text("username"), text("password"), optional_matching("grant_type", "^password$"),
       optional_text("scope"), optional_text("client_id"), optional_text("client_secret")},
      /*empty_text_is_absent=*/true};
  return r;
}

const RecordSpec& EntityOut() {
  static const RecordSpec r{"EntityOut",
                            {whole("start"), whole("end"), text("type"), text("text")}};
  return r;
}

const RecordSpec& PeriodOut() {
  static const RecordSpec r{
      "PeriodOut",
      {text("text", "The period as said, lower-cased"),
       text_or_null("start", "First day, dd-mm-YYYY; null when open (\"jusqu'au 30 avril\")"),
       text_or_null("end", "Last day (included), dd-mm-YYYY; null when open (\"dès lundi\")"),
       given_only_when_asked(
           text_or_null("start_time", ""),
           "A window of clock times only (\"demain entre 14h et 16h\"): its first time, "
           "HH:MM:SS; null when only the last was said"),
       given_only_when_asked(
           text_or_null("end_time", ""),
           "A window of clock times only: its last time, HH:MM:SS; null when only the first "
           "was said")}};
  return r;
}

const RecordSpec& EntitiesOut() {
  static const RecordSpec r{
      "EntitiesOut",
      {text("Input"), list_of("entities", &EntityOut()),
       list_of_pairs("parsed_datetime", "[date text, dd-mm-YYYY or \"No date found\"]"),
       list_of_pairs("parsed_time", "[hour text, HH:MM:SS or \"Format non reconnu\"]"),
       given_only_when_asked(
           list_of("parsed_periods", &PeriodOut()),
           "Only when the request sets \"periods\": the periods said in the text"),
       text("anonymized_text")}};
  return r;
}

const RecordSpec& DatesOut() {
  static const RecordSpec r{"DatesOut", {text("input"), text("type"), text("result")}};
  return r;
}

const RecordSpec& HealthOut() {
  static const RecordSpec r{"HealthOut", {text("status", "alive, or ready")}};
  return r;
}

const RecordSpec& ModelTokenizerOut() {
  static const RecordSpec r{
      "ModelTokenizerOut",
      {text("family", "WordPiece or SentencePiece"),
       text("file",
            "The vocabulary or SentencePiece model read (downloaded encoder: its name in "
            "the archive)")}};
  return r;
}

const RecordSpec& ModelOut() {
  FieldSpec tokenizer = text("tokenizer",
                             "The tokenizer of its inputs (classifiers and the "
                             "sentence encoder; pipelines have none)");
  tokenizer.type = FieldType::Object;
  tokenizer.record = &ModelTokenizerOut();
  tokenizer.required = false;
  FieldSpec batches = text("batches", "Concurrent calls share one forward pass");
  batches.type = FieldType::Boolean;
  FieldSpec labels = list_of_texts("labels");
  labels.description = "Classes of a classifier, entity types of a pipeline";
  static const RecordSpec r{
      "ModelOut",
      {text("kind", "intent_classifier, sentence_encoder or entity_pipeline"),
       text("name", "What requests name it by"), text("file", "The weights file read"),
       text("sha256", "SHA-256 of that file"),
       text("loaded_at", "When it was loaded: ISO 8601, UTC"), batches, labels, tokenizer}};
  return r;
}

const RecordSpec& ModelsOut() {
  static const RecordSpec r{"ModelsOut", {list_of("models", &ModelOut())}};
  return r;
}

std::vector<const RecordSpec*> all_records() {
  return {&Coord(),
          &TextList(),
          &RankedIntentOut(),
          &IntentOut(),
          &IntentsOut(),
          &UserRequestIn(),
          &DialogueRequest(),
          &WorkingHour(),
          &OutDates(),
          &WorkingHoursRequest(),
          &PropmtRequestIn(),
          &TokenForm(),
          &EntityOut(),
          &PeriodOut(),
          &EntitiesOut(),
          &DatesOut(),
          &HealthOut(),
          &ValuesRequest(),
          &SpokenValueOut(),
          &ValuesOut(),
          &ModelTokenizerOut(),
          &ModelOut(),
          &ModelsOut()};
}

// Spoken values (/values).

const RecordSpec& ValuesRequest() {
  FieldSpec types = list_of_texts("types");
  types.required = false;
  types.description =
      "Types to read, among phone, number, ordinal, amount, percent, email, code, postal_code, "
      "duration, confirmation, digits (\"la carte finit par huit trois trois un\" -> 8331), "
      "date (\"le douze avril\" -> 2025-04-12, counted from the service's today) and time "
      "(\"à neuf heures\" -> 09:00); absent: every type";
  types.example = boost::json::array{"digits", "date", "time"};
  static const RecordSpec r{"ValuesRequest", {text("text", "What the caller said"), types}};
  return r;
}

const RecordSpec& SpokenValueOut() {
  static const RecordSpec r{
      "SpokenValueOut",
      {text("type"), whole("start"), whole("end"), text("text", "The words read"),
       text("value",
            "The written value: \"0741221309\" (phone), \"71094\" "
            "(digits: \"sept un zéro neuf quatre\"), \"2025-04-12\" "
            "(date: \"le douze avril\"), \"09:00\" (time: \"à neuf "
            "heures\")")}};
  return r;
}

const RecordSpec& ValuesOut() {
  static const RecordSpec r{"ValuesOut", {text("input"), list_of("values", &SpokenValueOut())}};
  return r;
}

}  // namespace corvanel::models
