#pragma once
// Cutting a text's word pieces into windows that fit a model's input.
//
// A model reads at most `capacity` pieces at once ([CLS] and [SEP] not
// counted). Words are packed into windows from the left, whole: a word
// that does not fit in the room left in the current window starts the next
// one. Only a word longer than a whole window is cut: it fills windows of
// `capacity` pieces and its rest opens the next window, which the following
// words then share. Every piece lies in exactly one window, in order.
// Pure function, thread-safe.
#include <cstddef>
#include <vector>

namespace corvanel::ner {

// Pieces [begin, end) of the text, run through the model in one pass.
struct PieceWindow {
  std::size_t begin = 0;
  std::size_t end = 0;

  bool operator==(const PieceWindow&) const = default;
};

// `word_pieces[i]` is the number of pieces of word i (each >= 1);
// capacity >= 1. No window for a text without words.
std::vector<PieceWindow> plan_windows(const std::vector<std::size_t>& word_pieces,
                                      std::size_t capacity);

}  // namespace corvanel::ner
