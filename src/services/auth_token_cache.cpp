#include "services/auth_token_cache.h"

#include <algorithm>

namespace corvanel {

VerifiedTokenCache::VerifiedTokenCache(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::string VerifiedTokenCache::verify(std::string_view token, std::string_view key,
                                       TokenClock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    if (key != key_) {
      entries_.clear();
      order_.clear();
      key_ = std::string(key);
    }
    const auto found = entries_.find(token);
    if (found != entries_.end()) {
      if (token_still_valid(found->second.last_second, now)) return found->second.subject;
      entries_.erase(found);  // expired: refused below, as verify_token refuses it
    }
  }
  // Outside the lock: a miss costs an HMAC and must not hold up the hits.
  VerifiedToken verified = verify_access_token(token, key, now);
  std::string subject = verified.subject;
  std::lock_guard lock(mutex_);
  if (key == key_) keep(token, std::move(verified));
  return subject;
}

void VerifiedTokenCache::keep(std::string_view token, VerifiedToken verified) {
  if (entries_.find(token) != entries_.end()) return;  // another thread kept it meanwhile
  std::string text(token);
  // order_ bounds the entries (an expired one dropped on a hit leaves its
  // name behind until it comes round).
  while (order_.size() >= capacity_) {
    entries_.erase(order_.front());
    order_.pop_front();
  }
  entries_.emplace(text, Entry{std::move(verified.subject), verified.last_second});
  order_.push_back(std::move(text));
}

std::size_t VerifiedTokenCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace corvanel
