#include "platform/wordpiece/vocabulary_cache.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace corvanel::wordpiece {

namespace fs = std::filesystem;

std::vector<std::string> vocabulary_cache_dirs() {
  const char* chosen = std::getenv(kVocabCacheEnv);
  if (chosen != nullptr && *chosen != '\0') return {chosen};
  std::vector<std::string> dirs;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0')
    dirs.push_back((fs::path(home) / ".cache" / "corvanel" / "vocab").string());
  dirs.push_back("/usr/local/share/corvanel/vocab");
  return dirs;
}

std::string resolve_vocabulary(const std::string& name_or_path) {
  if (name_or_path.empty()) throw std::runtime_error("No vocabulary named (empty name)");
  std::error_code ec;
  if (fs::exists(name_or_path, ec)) return name_or_path;

  std::string looked;
  for (const std::string& dir : vocabulary_cache_dirs()) {
    const fs::path candidate = fs::path(dir) / name_or_path;
    if (fs::exists(candidate, ec)) return candidate.string();
    looked += (looked.empty() ? "" : ", ") + candidate.string();
  }
  throw std::runtime_error(
      "Vocabulary '" + name_or_path +
      "' not found: no file or directory of that name, "
      "and none in the vocabulary cache (looked in " +
      looked +
      "). Copy the vocabulary "
      "directory (vocab.txt, optionally tokenizer_config.json) to one of these places, set " +
      kVocabCacheEnv + " to a directory holding '" + name_or_path +
      "/', or give the path of a vocabulary directory instead of a name. "
      "Nothing is downloaded.");
}

}  // namespace corvanel::wordpiece
