/*
 * Builds the API document as one JSON object from the route table and the record list.
 * openapi_document goes through the routes, where operation describes one method of one path, then
 * through the records, where record_schema and field_schema turn declared members into JSON
 * Schema. The two halves meet through "$ref" texts: a record that a route or a member points to
 * must also be in the record list, or its reference leads nowhere. Objects keep insertion order,
 * so the order of the assignments shows in the document.
 */
#include "http/openapi.h"

#include "platform/unicode/ascii.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>

#include <set>
#include <stdexcept>

namespace corvanel::http {
namespace json = boost::json;

namespace {

json::object ref(const RecordSpec& record) {
  return json::object{{"$ref", "#/components/schemas/" + record.name}};
}

// Any has no type name in JSON Schema, so callers test for it before they write a "type"; an empty
// name there would not be a valid schema. The return after the switch serves values outside the
// enumeration.
const char* type_name(FieldType type) {
  switch (type) {
    case FieldType::String:
      return "string";
    case FieldType::Integer:
      return "integer";
    case FieldType::Number:
      return "number";
    case FieldType::Boolean:
      return "boolean";
    case FieldType::Array:
      return "array";
    case FieldType::Object:
      return "object";
    case FieldType::Any:
      return "";
  }
  return "";
}

json::object field_schema(const FieldSpec& field) {
  json::object schema;
  // An Object with a record becomes a reference, and the keywords added below stand beside "$ref",
  // which OpenAPI 3.1 allows. An Any member gets no "type" at all and so admits any value.
  if (field.type == FieldType::Object && field.record) {
    schema = ref(*field.record);
  } else if (field.type != FieldType::Any) {
    schema["type"] = type_name(field.type);
    if (field.nullable) schema["type"] = json::array{type_name(field.type), "null"};
  }
  if (!field.pattern.empty()) schema["pattern"] = field.pattern.text();
  if (field.type == FieldType::Array && field.record) {
    schema["items"] = ref(*field.record);
  } else if (field.type == FieldType::Array && field.texts_per_item > 0) {
    // With texts_per_item 2, each item is described as an array of strings with minItems and
    // maxItems both 2, which is a pair.
    schema["items"] = json::object{{"type", "array"},
                                   {"items", json::object{{"type", "string"}}},
                                   {"minItems", field.texts_per_item},
                                   {"maxItems", field.texts_per_item}};
  } else if (field.type == FieldType::Array && field.items != FieldType::Any) {
    schema["items"] = json::object{{"type", type_name(field.items)}};
  } else if (field.type == FieldType::Array) {
    schema["items"] = json::object{};
  }
  // These test whether a bound is set, not its value, so a bound of 0 is still written.
  if (field.min_items) schema["minItems"] = *field.min_items;
  if (field.max_items) schema["maxItems"] = *field.max_items;
  if (field.minimum) schema["minimum"] = *field.minimum;
  if (field.maximum) schema["maximum"] = *field.maximum;
  if (!field.allowed.empty()) {
    json::array values;
    for (const auto& v : field.allowed) values.emplace_back(v);
    schema["enum"] = std::move(values);
  }
  if (field.default_value) schema["default"] = *field.default_value;
  if (!field.description.empty()) schema["description"] = field.description;
  if (field.example) schema["examples"] = json::array{*field.example};
  schema["title"] = field.name;
  return schema;
}

json::object record_schema(const RecordSpec& record) {
  json::object properties;
  json::array required;
  for (const FieldSpec& field : record.fields) {
    properties[field.name] = field_schema(field);
    if (field.required) required.emplace_back(field.name);
  }
  json::object schema{{"title", record.name}, {"type", "object"}, {"properties", properties}};
  // "required" is left out when no member is required, rather than written as an empty list.
  if (!required.empty()) schema["required"] = std::move(required);
  // One group: "oneOf" its members; several: "allOf" such choices.
  json::array groups;
  // A group of a and b becomes two choices, one requiring a and one requiring b. "oneOf" accepts a
  // body that fits exactly one choice, so giving both or neither fails.
  for (const auto& group : record.exactly_one_of) {
    json::array choices;
    for (const std::string& member : group)
      choices.push_back(json::object{{"required", json::array{json::string_view(member)}}});
    groups.push_back(json::object{{"oneOf", std::move(choices)}});
  }
  // A schema object can hold a single "oneOf" key, so several groups must be wrapped in "allOf".
  // Moving the choices out of the lone group leaves groups at size 1, so the next test stays
  // false.
  if (groups.size() == 1) schema["oneOf"] = std::move(groups.front().as_object()["oneOf"]);
  if (groups.size() > 1) schema["allOf"] = std::move(groups);
  return schema;
}

json::object error_schemas() {
  json::object item{
      {"title", "ValidationError"},
      {"type", "object"},
      {"required", json::array{"loc", "msg", "type"}},
      {"properties",
       json::object{
           {"loc",
            json::object{
                {"title", "Location"},
                {"type", "array"},
                {"items",
                 json::object{{"anyOf", json::array{json::object{{"type", "string"}},
                                                    json::object{{"type", "integer"}}}}}}}},
           {"msg", json::object{{"title", "Message"}, {"type", "string"}}},
           {"type", json::object{{"title", "Error Type"}, {"type", "string"}}}}}};
  json::object list{
      {"title", "HTTPValidationError"},
      {"type", "object"},
      {"properties",
       json::object{
           {"detail",
            json::object{
                {"title", "Detail"},
                {"type", "array"},
                {"items", json::object{{"$ref", "#/components/schemas/ValidationError"}}}}}}}};
  // Every other error reply: {"detail": "..."}.
  json::object error{
      {"title", "HTTPError"},
      {"type", "object"},
      {"required", json::array{"detail"}},
      {"properties",
       json::object{{"detail", json::object{{"title", "Detail"}, {"type", "string"}}}}}};
  return json::object{
      {"ValidationError", item}, {"HTTPValidationError", list}, {"HTTPError", error}};
}

json::object json_content(json::object schema) {
  return json::object{{"application/json", json::object{{"schema", std::move(schema)}}}};
}

// The route's example body as a JSON value. A row whose example is not JSON
// is a fault of the route table, reported with the route's path.
json::value request_example(const Route& route) {
  // The error code form keeps the parser from throwing an exception of its own, which would not
  // name the route.
  boost::system::error_code ec;
  json::value example = json::parse(route.request_example, ec);
  if (ec)
    throw std::logic_error("request example of " + route.method + " " + route.path +
                           " is not JSON: " + ec.message());
  return example;
}

json::object operation(const Route& route) {
  json::object op{{"tags", json::array{route.tag}},
                  {"summary", route.summary},
                  {"operationId", route.name + "_" + route.method}};
  // Each template segment "{name}" of the path is a required text parameter.
  json::array parameters;
  // In "/models/{name}/ready" the braces are at 8 and 13, so substr(9, 4) gives "name". The search
  // resumes after the opening brace, and a brace that is never closed ends the scan.
  for (std::size_t open = route.path.find('{'); open != std::string::npos;
       open = route.path.find('{', open + 1)) {
    const std::size_t close = route.path.find('}', open);
    if (close == std::string::npos) break;
    parameters.push_back(json::object{{"name", route.path.substr(open + 1, close - open - 1)},
                                      {"in", "path"},
                                      {"required", true},
                                      {"schema", json::object{{"type", "string"}}}});
  }
  if (!parameters.empty()) op["parameters"] = std::move(parameters);
  if (route.request) {
    const char* media =
        route.body == BodyKind::Form ? "application/x-www-form-urlencoded" : "application/json";
    json::object media_type{{"schema", ref(*route.request)}};
    if (!route.request_example.empty()) media_type["example"] = request_example(route);
    op["requestBody"] =
        json::object{{"required", true}, {"content", json::object{{media, std::move(media_type)}}}};
  }
  // A route without a response record gets the empty schema, which admits any JSON value.
  json::object ok_schema = route.response ? ref(*route.response) : json::object{};
  json::object ok_content = json_content(ok_schema);
  // "text/plain; charset=utf-8" is keyed as "text/plain"; without a ';' the whole text is the key.
  // This replaces the JSON content built above, so a response record has no effect on such a
  // route.
  if (route.content_type != kJsonContentType) {
    // A text reply: keyed by its media type without parameters.
    const std::string media = route.content_type.substr(0, route.content_type.find(';'));
    ok_content = json::object{{media, json::object{{"schema", json::object{{"type", "string"}}}}}};
  }
  json::object responses{{"200", json::object{{"description", "Successful Response"},
                                              {"content", std::move(ok_content)}}}};
  if (route.request)
    responses["422"] = json::object{
        {"description", "Validation Error"},
        {"content",
         json_content(json::object{{"$ref", "#/components/schemas/HTTPValidationError"}})}};
  // Runs after 200 and 422 are set, so an entry for either status replaces the generated one.
  for (const auto& [status, description] : route.other_responses)
    responses[status] = json::object{
        {"description", description},
        {"content", json_content(json::object{{"$ref", "#/components/schemas/HTTPError"}})}};
  op["responses"] = std::move(responses);
  if (route.access != Access::open) {
    // The entries of "security" are alternatives: a caller needs to meet one of them, and the
    // empty object asks for nothing.
    json::array security{json::object{{"OAuth2PasswordBearer", json::array{}}}};
    // A setting may serve it without a token: the empty requirement says so.
    if (route.access == Access::token_unless_opened) security.push_back(json::object{});
    op["security"] = std::move(security);
  }
  return op;
}

}  // namespace

json::object openapi_document(const std::vector<Route>& routes,
                              const std::vector<const RecordSpec*>& records) {
  json::object paths;
  json::array tags;
  std::set<std::string> seen_tags;
  // Creates the path objects before any operation is stored. emplace_object discards what the
  // value held, so calling it in the loop below would drop the GET of a path when its POST came
  // along.
  for (const Route& route : routes) paths[route.path].emplace_object();
  for (const Route& route : routes) {
    // OpenAPI names the methods of a path in lower case, so the key is lowered, while operationId
    // keeps the method as the route spells it.
    paths[route.path].as_object()[unicode::ascii_lower(route.method)] = operation(route);
    // insert reports whether the tag is new, so each tag is listed once, in the order of its first
    // route.
    if (seen_tags.insert(route.tag).second) tags.push_back(json::object{{"name", route.tag}});
  }
  json::object schemas;
  for (const RecordSpec* record : records) schemas[record->name] = record_schema(*record);
  // Added after the records, so a record sharing a name with an error schema would be overwritten
  // by it.
  for (auto& [name, schema] : error_schemas()) schemas[name] = schema;

  json::object security{
      {"OAuth2PasswordBearer",
       json::object{{"type", "oauth2"},
                    {"flows", json::object{{"password", json::object{{"scopes", json::object{}},
                                                                     {"tokenUrl", "token"}}}}}}}};
  return json::object{
      {"openapi", "3.1.0"},
      {"info", json::object{{"title", "Corvanel API"},
                            {"description", "Corvanel API by Hestrova"},
                            {"version", "0.1.0"}}},
      {"paths", std::move(paths)},
      {"components", json::object{{"schemas", std::move(schemas)}, {"securitySchemes", security}}},
      {"tags", std::move(tags)}};
}

}  // namespace corvanel::http
