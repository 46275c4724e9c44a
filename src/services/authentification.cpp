#include "services/authentification.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <memory>
#include <stdexcept>

namespace corvanel {
namespace {

// bcrypt reads at most this many bytes of a password.
constexpr std::size_t kBcryptMaxPassword = 72;

// A cost-12 hash of a random text nobody knows: checked against when the
// user name is not listed, so that such a refusal takes as long as others.
constexpr const char* kDecoyHash = "$2b$12$7qZ9GQz..D2PA3qRiGWuzO5QoAvRF5xYCRzm/T4Xwp37HLFXSm4kK";

bool is_bcrypt_setting(std::string_view hash) {
  return hash.size() > 4 && hash[0] == '$' && hash[1] == '2' &&
         (hash[2] == 'a' || hash[2] == 'b' || hash[2] == 'y') && hash[3] == '$';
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
  if (cost < 4 || cost > 31) {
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

std::optional<ClientRecord> authenticate_user(const std::string& username,
                                              std::string_view password,
                                              const UserTable& users) {
  const auto found = users.find(username);
  if (found == users.end()) {
    verify_password(password, kDecoyHash);
    return std::nullopt;
  }
  const ClientRecord& record = found->second;
  const bool matches = verify_password(password, record.password);
  if (!record.enabled || !matches) return std::nullopt;
  return record;
}

}  // namespace corvanel
