/*
 * Makes one sweep over the word sizes, extending an open window until the next word would overflow
 * it.
 */
#include "platform/ner/word_windows.h"

namespace corvanel::ner {

std::vector<PieceWindow> plan_windows(const std::vector<std::size_t>& word_pieces,
                                      std::size_t capacity) {
  std::vector<PieceWindow> windows;
  PieceWindow current;
  for (std::size_t pieces : word_pieces) {
    if (current.end - current.begin + pieces > capacity && current.end > current.begin) {
      windows.push_back(current);
      current = {current.end, current.end};
    }
    // A word longer than a window: whole windows of it, its rest carried on.
    while (pieces > capacity) {
      // The open window is empty here. With capacity 5, words of 3, 12 and 2 pieces give [0,3),
      // [3,8), [8,13) and [13,17).
      windows.push_back({current.begin, current.begin + capacity});
      current = {current.begin + capacity, current.begin + capacity};
      pieces -= capacity;
    }
    current.end += pieces;
  }
  if (current.end > current.begin) windows.push_back(current);
  return windows;
}

}  // namespace corvanel::ner
