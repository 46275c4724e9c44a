#pragma once
// Where vocabularies given by name (such as "bert-base-multilingual-cased")
// are found. Nothing is downloaded: a named vocabulary must have been copied
// into a vocabulary cache directory beforehand.
#include <string>
#include <vector>

namespace corvanel::wordpiece {

// Environment variable naming the one vocabulary cache directory to use.
inline constexpr const char* kVocabCacheEnv = "CORVANEL_VOCAB_CACHE";

// The cache directories, in search order: $CORVANEL_VOCAB_CACHE alone when
// it is set and not empty; otherwise $HOME/.cache/corvanel/vocab (when HOME
// is set) and /usr/local/share/corvanel/vocab.
std::vector<std::string> vocabulary_cache_dirs();

// Turns a vocabulary name or path into the path to load: `name_or_path`
// itself when a file or directory exists there, else the first
// <cache dir>/<name_or_path> that exists. Throws std::runtime_error saying
// where it looked and how to provide the vocabulary.
std::string resolve_vocabulary(const std::string& name_or_path);

}  // namespace corvanel::wordpiece
