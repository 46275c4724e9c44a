#include "services/authentification.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include "services/jwt_token.h"

namespace corvanel {
namespace {

// bcrypt reads at most this many bytes of a password.
constexpr std::size_t kBcryptMaxPassword = 72;

// Salt and checksum of a hash of a random text nobody knows; decoy_hash puts
// the cost in front.
constexpr std::string_view kDecoySaltAndChecksum =
    "7qZ9GQz..D2PA3qRiGWuzO5QoAvRF5xYCRzm/T4Xwp37HLFXSm4kK";

// The usual bcrypt text: "$2b$", two cost digits, "$", then 22 salt and 31
// checksum characters.
constexpr std::size_t kBcryptHashSize = 60;
constexpr int kBcryptMinCost = 4;
constexpr int kBcryptMaxCost = 31;

bool is_bcrypt_setting(std::string_view hash) {
  return hash.size() > 4 && hash[0] == '$' && hash[1] == '2' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
}

bool is_bcrypt_base64(char c) {
  return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// The cost of a well-formed bcrypt hash in its usual text form; nothing for
// anything else (such a hash never matches, whatever its cost field says).
std::optional<int> bcrypt_cost(std::string_view hash) {
  if (hash.size() != kBcryptHashSize || !is_bcrypt_setting(hash) || hash[6] != '$')
    return std::nullopt;
  const char tens = hash[4], units = hash[5];
  if (tens < '0' || tens > '9' || units < '0' || units > '9') return std::nullopt;
  const int cost = (tens - '0') * 10 + (units - '0');
  if (cost < kBcryptMinCost || cost > kBcryptMaxCost) return std::nullopt;
  for (char c : hash.substr(7)) {
    if (!is_bcrypt_base64(c)) return std::nullopt;
  }
  return cost;
}

// The part of `password` that bcrypt uses, as a C string.
std::string bcrypt_phrase(std::string_view password) {
  return std::string(password.substr(0, kBcryptMaxPassword));
}

}  // namespace

bool verify_password(std::string_view plain_password, std::string_view hashed_password) {
  if (!is_bcrypt_setting(hashed_password)) return false;
  if (plain_password.find('\0') != std::string_view::npos) return false;
  if (hashed_password.find('\0') != std::string_view::npos) return false;
  const std::string phrase = bcrypt_phrase(plain_password);
  const std::string setting(hashed_password);
  auto data = std::make_unique<crypt_data>();  // zeroed, as crypt_r requires
  const char* result = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  // A failure gives null or a text starting with '*' that differs from the setting.
  if (result == nullptr || result[0] == '*') return false;
  const std::string_view computed(result);
  return computed.size() == hashed_password.size() &&
         CRYPTO_memcmp(computed.data(), hashed_password.data(), computed.size()) == 0;
}

std::string get_password_hash(std::string_view password, int cost) {
  if (password.find('\0') != std::string_view::npos) {
    throw std::invalid_argument("a password cannot hold a NUL byte");
  }
  if (cost < kBcryptMinCost || cost > kBcryptMaxCost) {
    throw std::invalid_argument("bcrypt cost " + std::to_string(cost) + " is outside 4..31");
  }
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Null random bytes: libxcrypt draws the salt from the system's generator.
  if (crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, setting,
                       sizeof setting) == nullptr) {
    throw std::runtime_error("cannot make a bcrypt salt");
  }
  const std::string phrase = bcrypt_phrase(password);
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(phrase.c_str(), setting, data.get());
  if (result == nullptr || result[0] == '*') throw std::runtime_error("bcrypt hashing failed");
  return std::string(result);
}

bool is_bcrypt_hash(std::string_view hash) { return bcrypt_cost(hash).has_value(); }

std::vector<ClientProblem> find_client_problems(const UserTable& users) {
  std::vector<ClientProblem> problems;
  for (const auto& [name, record] : users) {
    if (!token_lifetime(record.access_token_expire_minutes))
      problems.push_back({name, ClientFault::unreadable_token_duration});
    if (!is_bcrypt_hash(record.password))
      problems.push_back({name, ClientFault::password_not_bcrypt});
  }
  return problems;
}

std::string decoy_hash(const UserTable& users) {
  std::optional<int> dearest;
  for (const auto& [name, record] : users) {
    const std::optional<int> cost = bcrypt_cost(record.password);
    if (cost && (!dearest || *cost > *dearest)) dearest = cost;
  }
  const int cost = dearest.value_or(kDefaultBcryptCost);
  std::string hash = "$2b$";
  hash += static_cast<char>('0' + cost / 10);
  hash += static_cast<char>('0' + cost % 10);
  hash += '$';
  hash += kDecoySaltAndChecksum;
  return hash;
}

std::optional<ClientRecord> authenticate_user(const std::string& username,
                                              std::string_view password, const UserTable& users) {
  const auto found = users.find(username);
  if (found == users.end()) {
    verify_password(password, decoy_hash(users));
    return std::nullopt;
  }
  const ClientRecord& record = found->second;
  const bool matches = verify_password(password, record.password);
  if (!record.enabled || !matches) return std::nullopt;
  return record;
}

}  // namespace corvanel
