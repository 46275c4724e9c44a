#pragma once
// A sentence encoder for tests whose vectors are given by text, so that
// similarities are exact single-precision values.
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "services/sentence_encoder.h"

namespace corvanel::testing {

// Vectors by text; a text may have a queue of vectors, one per call, the
// last one repeating. Unknown texts cannot be embedded.
class ScriptedEmbedder : public SentenceEmbedder {
 public:
  explicit ScriptedEmbedder(std::map<std::string, std::deque<std::vector<float>>> vectors)
      : vectors_(std::move(vectors)) {}

  EmbeddingMatrix embed(const std::vector<std::string>& texts) const override {
    std::lock_guard lock(mutex_);
    EmbeddingMatrix out{texts.size(), kDim, {}};
    for (const std::string& text : texts) {
      const auto it = vectors_.find(text);
      if (it == vectors_.end()) throw std::runtime_error("no vector for '" + text + "'");
      std::vector<float> v = it->second.front();
      if (it->second.size() > 1) it->second.pop_front();
      v.resize(kDim, 0.0f);
      out.values.insert(out.values.end(), v.begin(), v.end());
    }
    return out;
  }

 private:
  static constexpr std::size_t kDim = 4;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::deque<std::vector<float>>> vectors_;
};

}  // namespace corvanel::testing
