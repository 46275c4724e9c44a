// How a pipeline run joins the spans of its ruler and of its model: every
// rule span stays, a model span that overlaps a rule span goes, the rest
// come out in text order. Checked on a table of overlapping and touching
// spans, and against the plain definition (each model span tested against
// every rule span) on many random lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/ner/pipeline.h"

namespace corvanel::ner {
namespace {

EntitySpan span(std::size_t start, std::size_t end, std::string label) {
  return {start, end, std::move(label), ""};
}

std::vector<std::string> labels(const std::vector<EntitySpan>& spans) {
  std::vector<std::string> out;
  for (const EntitySpan& s : spans) out.push_back(s.label);
  return out;
}

// The definition the merge must agree with.
std::vector<EntitySpan> merged_by_definition(const std::vector<EntitySpan>& ruled,
                                             const std::vector<EntitySpan>& modelled) {
  std::vector<EntitySpan> out = ruled;
  for (const EntitySpan& m : modelled) {
    if (std::none_of(ruled.begin(), ruled.end(),
                     [&](const EntitySpan& r) { return overlaps(r, m); }))
      out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const EntitySpan& a, const EntitySpan& b) { return a.start < b.start; });
  return out;
}

TEST(SpanMerge, OverlapsDropTheModelSpanTouchingSpansStay) {
  struct Case {
    const char* what;
    std::vector<EntitySpan> ruled, modelled;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"nothing at all", {}, {}, {}},
      {"rules alone", {span(0, 3, "R1"), span(5, 8, "R2")}, {}, {"R1", "R2"}},
      {"model alone", {}, {span(0, 3, "M1"), span(4, 6, "M2")}, {"M1", "M2"}},
      {"model inside a rule", {span(0, 10, "R")}, {span(2, 5, "M")}, {"R"}},
      {"rule inside a model", {span(4, 6, "R")}, {span(0, 10, "M")}, {"R"}},
      {"same span", {span(3, 7, "R")}, {span(3, 7, "M")}, {"R"}},
      {"model across a rule's start", {span(5, 10, "R")}, {span(2, 6, "M")}, {"R"}},
      {"model across a rule's end", {span(5, 10, "R")}, {span(9, 14, "M")}, {"R"}},
      {"touching on either side",
       {span(5, 10, "R")},
       {span(0, 5, "M1"), span(10, 12, "M2")},
       {"M1", "R", "M2"}},
      {"touching one rule, inside the next",
       {span(0, 5, "R1"), span(5, 8, "R2")},
       {span(5, 7, "M")},
       {"R1", "R2"}},
      {"one model span over two rules",
       {span(0, 3, "R1"), span(6, 9, "R2")},
       {span(2, 7, "M")},
       {"R1", "R2"}},
      {"one rule over two model spans, the next one kept",
       {span(2, 9, "R")},
       {span(0, 3, "M1"), span(8, 12, "M2"), span(12, 14, "M3")},
       {"R", "M3"}},
      {"model spans between and around rules",
       {span(3, 5, "R1"), span(8, 10, "R2")},
       {span(0, 2, "M1"), span(5, 8, "M2"), span(10, 11, "M3")},
       {"M1", "R1", "M2", "R2", "M3"}},
      {"a long rule then a model span after a short one",
       {span(0, 20, "R1"), span(25, 26, "R2")},
       {span(21, 24, "M1"), span(26, 30, "M2")},
       {"R1", "M1", "R2", "M2"}},
      {"an empty rule span inside a model span", {span(4, 4, "R")}, {span(2, 6, "M")}, {"R"}},
      {"an empty rule span at a model span's edge",
       {span(2, 2, "R1"), span(6, 6, "R2")},
       {span(2, 6, "M")},
       {"R1", "M", "R2"}},
      {"a rule span first when both start at once",
       {span(4, 4, "R")},
       {span(4, 4, "M")},
       {"R", "M"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(labels(merge_spans(c.ruled, c.modelled)), c.kept) << c.what;
    EXPECT_EQ(merge_spans(c.ruled, c.modelled), merged_by_definition(c.ruled, c.modelled))
        << c.what;
  }
}

// Spans in text order, none overlapping another, with gaps, touching
// neighbours and now and then an empty one.
std::vector<EntitySpan> random_spans(std::mt19937& rng, const std::string& prefix) {
  std::vector<EntitySpan> out;
  std::uniform_int_distribution<std::size_t> gap(0, 4), width(0, 6), count(0, 12);
  std::size_t at = 0;
  for (std::size_t i = count(rng); i > 0; --i) {
    at += gap(rng);
    const std::size_t w = width(rng);
    out.push_back(span(at, at + w, prefix + std::to_string(out.size())));
    at += w;
  }
  return out;
}

TEST(SpanMerge, AgreesWithTheDefinitionOnRandomLists) {
  std::mt19937 rng(20250312);
  for (int round = 0; round < 20000; ++round) {
    const std::vector<EntitySpan> ruled = random_spans(rng, "R");
    const std::vector<EntitySpan> modelled = random_spans(rng, "M");
    ASSERT_EQ(merge_spans(ruled, modelled), merged_by_definition(ruled, modelled))
        << "round " << round;
  }
}

}  // namespace
}  // namespace corvanel::ner
