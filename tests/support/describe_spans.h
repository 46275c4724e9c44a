#pragma once
// Spans as one comparable line each, "LABEL [start,end) text", so that a
// failing expectation shows every span of both lists side by side.
#include <string>
#include <vector>

namespace corvanel::testing {

// `Span` has start and end offsets, a text, and a label named by `Label`
// (the entity pipelines' `label`, the /entities records' `type`).
template <typename Span, typename Label>
std::vector<std::string> describe_spans(const std::vector<Span>& spans, Label Span::*label) {
  std::vector<std::string> out;
  out.reserve(spans.size());
  for (const Span& span : spans)
    out.push_back(span.*label + " [" + std::to_string(span.start) + "," + std::to_string(span.end) +
                  ") " + span.text);
  return out;
}

}  // namespace corvanel::testing
