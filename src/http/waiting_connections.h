#pragma once
// The connections that wait for a request: a fresh one before its first
// request (or TLS handshake), a kept-alive one between requests. When the
// connection cap is reached they are the ones a new connection displaces,
// the longest waiting first, so that clients holding connections open
// without sending anything cannot lock every other client out.
#include <list>
#include <memory>
#include <mutex>

namespace corvanel::http {

class WaitingConnection;

struct WaitingEntry {
  WaitingConnection* who;
  std::weak_ptr<WaitingConnection> ref;
};

// A connection that can be listed as waiting. Its owner must be held by a
// shared_ptr; it must leave the list (remove) before it is destroyed.
class WaitingConnection {
 public:
  virtual ~WaitingConnection() = default;
  // Ends the connection if it still waits for a request when this reaches
  // its own thread; one that has started reading a request goes on.
  virtual void displace() = 0;

 private:
  friend class WaitingConnections;
  bool listed_ = false;  // guarded by the list's mutex
  std::list<WaitingEntry>::iterator place_;
};

// Thread-safe; every call is O(1).
class WaitingConnections {
 public:
  // Lists `who` as waiting (the newest); nothing when already listed.
  void add(WaitingConnection& who, std::weak_ptr<WaitingConnection> ref) {
    std::lock_guard lock(mutex_);
    if (who.listed_) return;
    entries_.push_back({&who, std::move(ref)});
    who.place_ = std::prev(entries_.end());
    who.listed_ = true;
  }

  // `who` no longer waits; nothing when it is not listed.
  void remove(WaitingConnection& who) {
    std::lock_guard lock(mutex_);
    if (!who.listed_) return;
    entries_.erase(who.place_);
    who.listed_ = false;
  }

  // Unlists and returns the connection that has waited longest and still
  // lives, or null when none waits.
  std::shared_ptr<WaitingConnection> take_oldest() {
    std::lock_guard lock(mutex_);
    while (!entries_.empty()) {
      WaitingEntry entry = std::move(entries_.front());
      entries_.pop_front();
      // A connection whose last owner is gone may be inside its destructor,
      // blocked on this mutex in remove(): its members still live.
      entry.who->listed_ = false;
      if (auto alive = entry.ref.lock()) return alive;
    }
    return nullptr;
  }

 private:
  std::mutex mutex_;
  std::list<WaitingEntry> entries_;
};

}  // namespace corvanel::http
