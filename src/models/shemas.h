#pragma once
// The file name "shemas" is kept as spelt on purpose: operators and callers know it.
// Request and response records of the HTTP API, declared once as data. The
// HTTP layer validates bodies against them and describes them in the OpenAPI
// document; handlers then read the validated members.
#include <vector>

#include "http/record_spec.h"

namespace corvanel::models {

// Records are written in the HTTP layer's schema language.
using http::FieldSpec;
using http::FieldType;
using http::RecordSpec;

// Request records.
const RecordSpec& Coord();
const RecordSpec& TextList();
const RecordSpec& UserRequestIn();
const RecordSpec& DialogueRequest();
const RecordSpec& WorkingHour();
const RecordSpec& OutDates();
const RecordSpec& WorkingHoursRequest();
// "Propmt" is kept as spelt on purpose: callers see the name in the API document.
const RecordSpec& PropmtRequestIn();
// The form fields of an OAuth2 password request (/token).
const RecordSpec& TokenForm();

// Declared responses.
// /intent/ and /intents/: {"input", "result"} and {"Predicted_intents"};
// the ranking members only when the request sets "ranking".
const RecordSpec& RankedIntentOut();
const RecordSpec& IntentOut();
const RecordSpec& IntentsOut();
const RecordSpec& EntityOut();
// {"text", "start", "end"} of a period; an open bound is null.
const RecordSpec& PeriodOut();
const RecordSpec& EntitiesOut();
const RecordSpec& DatesOut();
// {"status"} of the health probes.
const RecordSpec& HealthOut();
// GET /models: {"models": [ModelOut...]}; a model's "tokenizer" is a
// ModelTokenizerOut.
const RecordSpec& ModelTokenizerOut();
const RecordSpec& ModelOut();
const RecordSpec& ModelsOut();

// /values: {"text", "types"} -> {"input", "values": [{"type", "start",
// "end", "text", "value"}]}.
const RecordSpec& ValuesRequest();
const RecordSpec& SpokenValueOut();
const RecordSpec& ValuesOut();

// Every record above, for the OpenAPI components.
std::vector<const RecordSpec*> all_records();

}  // namespace corvanel::models
