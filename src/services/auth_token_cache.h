#pragma once
// VerifiedTokenCache: access tokens already verified, so that a client
// presenting the same token on every request pays for the signature check,
// the decoding and the claim parsing once rather than on each request.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "services/jwt_token.h"

namespace corvanel {

class VerifiedTokenCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 1024;

  // `capacity` tokens at most (at least 1); past it the oldest entry goes.
  explicit VerifiedTokenCache(std::size_t capacity = kDefaultCapacity);

  // The subject of `token` under `key` at `now`, exactly as verify_token
  // answers it (same refusals, same CredentialsError).
  // - Only a token that passed every check is kept, under its exact text:
  //   a token differing by one character (another signature, other claims)
  //   is verified in full. A refusal is never kept.
  // - The expiry is checked again on every hit: a kept token is refused from
  //   the second after its "exp", and then dropped.
  // - Entries hold for one key: a call with another key empties the cache
  //   first, so no token is taken under a key it was not signed with.
  // Thread-safe.
  std::string verify(std::string_view token, std::string_view key,
                     TokenClock::time_point now = TokenClock::now());

  // Tokens kept now.
  std::size_t size() const;

 private:
  struct Entry {
    std::string subject;
    std::optional<std::int64_t> last_second;
  };

  // With mutex_ held.
  void keep(std::string_view token, VerifiedToken verified);

  // Looks tokens up by string_view, without a copy of the text.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::string key_;  // the key every entry was verified under
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>
      entries_;                    // by exact token text
  std::deque<std::string> order_;  // tokens in the order kept, oldest first
};

}  // namespace corvanel
