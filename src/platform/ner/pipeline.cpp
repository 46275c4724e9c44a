/*
 * Loads a named-entity pipeline from its directory and runs it over texts. load checks the whole
 * component list before it opens the files of a component, so a bad entry is reported ahead of any
 * model loading. run decodes the text once, hands the same code points to the ruler and the
 * classifier, and passes their two lists to merge_spans, where rule spans win. run and the
 * accessors only read the Impl that load filled.
 */
#include "platform/ner/pipeline.h"

#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "platform/ner/entity_ruler.h"
#include "platform/ner/json_file.h"
#include "platform/ner/token_classifier.h"
#include "platform/unicode/utf8.h"

namespace corvanel::ner {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRulerComponent = "entity_ruler";
constexpr std::string_view kClassifierComponent = "ner";
// The names a manifest may list. The loops in load and run treat every name other than
// kRulerComponent as the classifier, so a third entry here needs its own branch in both.
constexpr std::array<std::string_view, 2> kComponents = {kRulerComponent, kClassifierComponent};

// Where each component's files live in a pipeline directory.
constexpr std::string_view kPipelineFile = "pipeline.json";
constexpr std::string_view kPatternsFile = "patterns.jsonl";
constexpr std::string_view kClassifierDirectory = "ner";

// Quotes each name and puts a comma before all but the first, told by out being empty:
// "entity_ruler", "ner".
std::string known_components() {
  std::string out;
  for (std::string_view name : kComponents)
    out += (out.empty() ? "\"" : ", \"") + std::string(name) + "\"";
  return out;
}

}  // namespace

// ruler is set exactly when components holds "entity_ruler", and classifier exactly when it holds
// "ner". run dereferences them on the strength of that rule, without a check of its own.
struct Pipeline::Impl {
  std::string directory;
  std::string lang;
  std::vector<std::string> components;
  std::optional<EntityRuler> ruler;
  std::unique_ptr<TokenClassifier> classifier;
};

Pipeline::Pipeline(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The special members are defaulted here because unique_ptr needs the complete Impl to delete it.
// A moved-from Pipeline has a null impl_, so it may only be destroyed or assigned to.
Pipeline::Pipeline(Pipeline&&) noexcept = default;
Pipeline& Pipeline::operator=(Pipeline&&) noexcept = default;
Pipeline::~Pipeline() = default;

Pipeline Pipeline::load(const std::string& directory, const inference::LoadOptions& options) {
  const fs::path root(directory);
  std::error_code ec;
  // With ec, a file-system error makes the check false instead of throwing, so it ends in the
  // message below too.
  if (!fs::is_directory(root, ec)) {
    throw std::runtime_error("missing pipeline directory " + directory + " (it holds " +
                             std::string(kPipelineFile) + ")");
  }
  const std::string manifest = (root / kPipelineFile).string();
  const boost::json::value json = read_json_file(manifest);
  if (!json.is_object()) {
    throw std::runtime_error(manifest + " must hold a JSON object, not " + json_excerpt(json));
  }
  const boost::json::object& object = json.as_object();

  auto impl = std::make_unique<Impl>();
  impl->directory = directory;
  if (const boost::json::value* lang = object.if_contains("lang")) {
    if (!lang->is_string()) {
      throw std::runtime_error(manifest + ": \"lang\" must be a string, not " +
                               json_excerpt(*lang));
    }
    impl->lang = std::string(lang->as_string());
  }
  const boost::json::value* components = object.if_contains("components");
  if (components == nullptr) {
    throw std::runtime_error(manifest + " has no \"components\" list (for example [" +
                             known_components() + "])");
  }
  if (!components->is_array()) {
    throw std::runtime_error(manifest + ": \"components\" must be a list, not " +
                             json_excerpt(*components));
  }
  for (const boost::json::value& entry : components->as_array()) {
    // is_string must come first: as_string throws an exception of its own on another kind of
    // value, and the message below would be lost.
    const bool known =
        entry.is_string() && std::find(kComponents.begin(), kComponents.end(),
                                       std::string_view(entry.as_string())) != kComponents.end();
    if (!known) {
      throw std::runtime_error(manifest + ": unknown component " + json_excerpt(entry) +
                               " (known: " + known_components() + ")");
    }
    const std::string name(entry.as_string());
    // run keeps one result list for each component, so a second "ner" would repeat the work and
    // overwrite the first result.
    if (std::find(impl->components.begin(), impl->components.end(), name) !=
        impl->components.end()) {
      throw std::runtime_error(manifest + ": component \"" + name + "\" is listed twice");
    }
    impl->components.push_back(name);
  }

  for (const std::string& name : impl->components) {
    if (name == kRulerComponent) {
      impl->ruler.emplace(EntityRuler::load((root / kPatternsFile).string()));
    } else {
      impl->classifier = TokenClassifier::load((root / kClassifierDirectory).string(), options);
    }
  }
  return Pipeline(std::move(impl));
}

std::vector<EntitySpan> Pipeline::run(std::string_view text) const {
  const std::u32string code_points = unicode::to_u32(text);
  std::vector<EntitySpan> ruled;
  // Each component fills its own list whatever its place in the order, so ["ner", "entity_ruler"]
  // merges exactly as the reverse does.
  std::vector<EntitySpan> modelled;
  for (const std::string& name : impl_->components) {
    if (name == kRulerComponent) {
      ruled = impl_->ruler->find(code_points);
    } else {
      // The classifier needs both forms: the UTF-8 for its tokenizer, the code points to cut the
      // span texts from.
      modelled = impl_->classifier->find(text, code_points);
    }
  }
  return merge_spans(std::move(ruled), std::move(modelled));
}

// Relies on each list being sorted and free of overlaps within itself. With rules [0,5) and
// [10,12) and model spans [3,6), [6,8) and [11,13), the first and last model spans are dropped and
// the result is [0,5), [6,8), [10,12). The span [6,8) stays because first has moved past [0,5) and
// [10,12) starts after it.
std::vector<EntitySpan> merge_spans(std::vector<EntitySpan> ruled,
                                    std::vector<EntitySpan> modelled) {
  std::vector<EntitySpan> spans = std::move(ruled);
  // Fixed before the loop, since kept model spans are appended to the same vector: it stops the
  // sweep from taking them for rule spans and marks the middle for the merge.
  const std::size_t ruled_count = spans.size();
  // One sweep: `first` is the first rule span that does not end at or
  // before the start of the current model span. The rule spans before it
  // end at or before that start, so they overlap neither this model span
  // nor a later one; of the rule spans from `first` on, `first` starts
  // earliest, so the model span overlaps one of them exactly when it
  // overlaps `first`.
  std::size_t first = 0;
  for (EntitySpan& span : modelled) {
    while (first < ruled_count && spans[first].end <= span.start) ++first;
    const bool covered = first < ruled_count && overlaps(spans[first], span);
    if (!covered) spans.push_back(std::move(span));
  }
  // Both lists are in text order and no model span overlaps a rule span.
  std::inplace_merge(spans.begin(), spans.begin() + ruled_count, spans.end(),
                     [](const EntitySpan& a, const EntitySpan& b) { return a.start < b.start; });
  return spans;
}

const std::string& Pipeline::directory() const { return impl_->directory; }
const std::string& Pipeline::lang() const { return impl_->lang; }
std::string Pipeline::model_form() const {
  return impl_->classifier ? impl_->classifier->form() : std::string();
}
const std::vector<std::string>& Pipeline::components() const { return impl_->components; }

std::vector<std::string> Pipeline::entity_types() const {
  std::vector<std::string> types;
  // The linear search keeps the types in order of first appearance, which a set would not.
  const auto add = [&types](std::string type) {
    if (std::find(types.begin(), types.end(), type) == types.end())
      types.push_back(std::move(type));
  };
  if (impl_->ruler)
    for (const std::string& label : impl_->ruler->labels()) add(label);
  if (impl_->classifier)
    for (const std::string& tag : impl_->classifier->labels()) {
      if (tag == "O") continue;
      // "B-DATE" and "I-DATE" both become "DATE", which add then keeps once. The size test comes
      // first so that tag[1] is read only when it exists.
      add(tag.size() > 2 && tag[1] == '-' && (tag[0] == 'B' || tag[0] == 'I') ? tag.substr(2)
                                                                              : tag);
    }
  return types;
}

}  // namespace corvanel::ner
