#pragma once
// Client passwords (bcrypt through libxcrypt) and client authentication
// against the client table.
// "authentification": the service's name as callers and operators know it
// (file, settings key), kept as spelled on purpose.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/settings.h"

namespace corvanel {

// bcrypt cost of new hashes (2^12 rounds, about a quarter of a second here).
inline constexpr int kDefaultBcryptCost = 12;

// True when `hashed_password` is a bcrypt hash ($2a$, $2b$ or $2y$) of
// `plain_password`. Anything else (another scheme, a malformed or truncated
// hash, a password holding a NUL byte) is false, never an exception. As in
// every bcrypt, only the first 72 bytes of the password count. Thread-safe.
bool verify_password(std::string_view plain_password, std::string_view hashed_password);

// A new "$2b$" bcrypt hash of `password` with a fresh random salt, in the
// usual 60-character form. Throws std::invalid_argument for a password with a
// NUL byte or a cost outside 4..31, std::runtime_error when the system cannot
// hash. Thread-safe.
std::string get_password_hash(std::string_view password, int cost = kDefaultBcryptCost);

// True when `hash` is a bcrypt hash in the usual text form: "$2a$", "$2b$"
// or "$2y$", a cost of 04 to 31, "$", 53 characters of bcrypt's base64: 60
// in all. Only such a hash can ever match a password.
bool is_bcrypt_hash(std::string_view hash);

// Faults of a client record that do not stop start-up: the client stays in
// the table and behaves as described, and start-up reports it.
enum class ClientFault {
  unreadable_token_duration,  // no number of minutes: its /token requests end with 500
  password_not_bcrypt,        // never matches: the client cannot log in
};

struct ClientProblem {
  std::string username;
  ClientFault fault;
};

// The faults of every client, in table order (token_duration before
// password for one client).
std::vector<ClientProblem> find_client_problems(const UserTable& users);

// The bcrypt hash checked when a user name is not listed. Its cost is that of
// the dearest well-formed bcrypt hash of `users` (kDefaultBcryptCost when there
// is none), so that refusing an unknown name takes as long as refusing a wrong
// password; no password is known to match it. Thread-safe.
std::string decoy_hash(const UserTable& users);

// The record of `username` (exact match, letter case included) when it is
// enabled and `password` matches its hash; nothing otherwise. A name that is
// not listed (checked against decoy_hash) or a disabled client still costs one
// bcrypt check at the clients' cost, so that the time taken does not tell
// which case failed.
std::optional<ClientRecord> authenticate_user(const std::string& username,
                                              std::string_view password, const UserTable& users);

}  // namespace corvanel
