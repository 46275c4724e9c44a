/*
 * Exercises password hashing, client login and the start-up checks on client records, with a
 * bcrypt hash made elsewhere as the fixed reference. Tables of cases go through verify_password,
 * authenticate_user, decoy_hash and find_client_problems, the last three against user tables built
 * in the test. Hashes are mostly made at cost 4, the lowest bcrypt allows, because each further
 * step doubles the work. The last test runs the corvanel-passwd program through a shell pipe and
 * checks its output with verify_password.
 */
#include "services/authentification.h"

#include <gtest/gtest.h>

#include <crypt.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace corvanel {
namespace {

// Made by another bcrypt implementation (Python's crypt module), cost 4.
const std::string kForeignHash = "$2b$04$PFbxnQUJZObk/bgCRvuOd.2W6QvoG7lWWBte9NzBzFK8W2HzzPcaa";

TEST(Passwords, HashRoundTrip) {
  const std::string hash = get_password_hash("motdepasse été", 4);
  EXPECT_EQ(hash.size(), 60u);
  EXPECT_EQ(hash.substr(0, 7), "$2b$04$");
  EXPECT_TRUE(verify_password("motdepasse été", hash));
  EXPECT_FALSE(verify_password("motdepasse ete", hash));
  EXPECT_FALSE(verify_password("", hash));
  EXPECT_NE(get_password_hash("motdepasse été", 4), hash) << "each hash has a fresh salt";
}

// Cost 12 means 4096 rounds, 256 times the work of cost 4, which is why the other tests ask for 4.
TEST(Passwords, DefaultCostIsTwelve) { EXPECT_EQ(get_password_hash("x").substr(0, 7), "$2b$12$"); }

TEST(Passwords, ReadsHashesOfOtherBcryptImplementations) {
  EXPECT_TRUE(verify_password("motdepasse", kForeignHash));
  std::string y = kForeignHash;
  y[2] = 'y';  // $2y$ hashes of ASCII passwords are the same computation
  EXPECT_TRUE(verify_password("motdepasse", y));
  EXPECT_FALSE(verify_password("Motdepasse", kForeignHash));
}

TEST(Passwords, OnlyTheFirst72BytesCount) {
  const std::string base(72, 'a');
  // 76 bytes go in and bcrypt ignores the last four, so the bare 72 and another ending both match.
  // The 71-byte password differs inside the counted part and does not.
  const std::string hash = get_password_hash(base + "tail", 4);
  EXPECT_TRUE(verify_password(base, hash));
  EXPECT_TRUE(verify_password(base + "other", hash));
  EXPECT_FALSE(verify_password(base.substr(1), hash));
}

TEST(Passwords, MalformedStoredHashesNeverMatch) {
  const std::string valid = kForeignHash;
  // The entries fail in different ways: wrong length, cost 99 above the maximum of 31, a character
  // outside the bcrypt alphabet, another scheme. The last has the right 60 characters but ends in
  // a NUL, so a length check alone would let it through.
  const std::vector<std::string> hashes = {
      "",
      "motdepasse",
      "*0",
      "$2b$",
      "$2b$04$",
      "$2b$04$PFbxnQUJZObk",
      valid.substr(0, valid.size() - 1),
      valid + "x",
      "$2b$99$PFbxnQUJZObk/bgCRvuOd.2W6QvoG7lWWBte9NzBzFK8W2HzzPcaa",
      "$2b$04$PFbxnQUJZObk/bgCRvuOd!2W6QvoG7lWWBte9NzBzFK8W2HzzPcaa",
      // A sound SHA-512 crypt hash of "motdepasse": not bcrypt, refused.
      "$6$saltsalt$6sLDRVb.i2ttZCw6bRkP/HJeSdDdLn40hUNCqoNR.aB8.wQB.eQ.gM/PB9FxKsM1FD2IZNPhxF/"
      "iZ0ZYF5PWO/",
      std::string("$2b$04$PFbxnQUJZObk/bgCRvuOd.2W6QvoG7lWWBte9NzBzFK8W2HzzPca\0", 60),
  };
  for (const std::string& hash : hashes) {
    EXPECT_FALSE(verify_password("motdepasse", hash)) << hash;
  }
}

TEST(Passwords, NulBytesAreRefused) {
  // The explicit length 12 keeps the NUL and the x. Read as a C string this would be just
  // motdepasse, which does match kForeignHash.
  const std::string with_nul("motdepasse\0x", 12);
  EXPECT_FALSE(verify_password(with_nul, kForeignHash));
  EXPECT_THROW(get_password_hash(with_nul, 4), std::invalid_argument);
  // 3 and 32 lie just outside bcrypt's cost range of 4 to 31.
  EXPECT_THROW(get_password_hash("x", 3), std::invalid_argument);
  EXPECT_THROW(get_password_hash("x", 32), std::invalid_argument);
}

TEST(AuthenticateUser, NeedsAnExactEnabledNameAndTheRightPassword) {
  UserTable users;
  users["alice"] = {"alice", get_password_hash("secret-a", 4), true, "30"};
  users["bob"] = {"bob", get_password_hash("secret-b", 4), false, "30"};
  // This record holds plain text; the case that sends the same text shows that a stored password
  // is not compared as a plain string.
  users["carol"] = {"carol", "not a hash", true, "30"};

  struct Case {
    const char* username;
    const char* password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"alice", "secret-a", true},
      {"alice", "secret-b", false},
      {"alice", "", false},
      {"Alice", "secret-a", false},
      {"alice ", "secret-a", false},
      {"bob", "secret-b", false},  // disabled
      {"carol", "not a hash", false},
      {"dave", "secret-a", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const auto record = authenticate_user(c.username, c.password, users);
    EXPECT_EQ(record.has_value(), c.accepted) << c.username << " / " << c.password;
    if (record) {
      EXPECT_EQ(record->username, c.username);
    }
  }
}

// The hash checked when a user name is not listed costs what the configured
// hashes cost (the dearest of them), so that its refusal takes as long as a
// wrong password.
TEST(AuthenticateUser, DecoyCostFollowsTheClientHashes) {
  // kForeignHash with another cost field: only the two digits matter here.
  const auto at_cost = [](const char* cost, char variant = 'b') {
    // The variant letter is at index 2 and the cost at 4 and 5, so at_cost("14", 'a') begins with
    // $2a$14$.
    std::string hash = kForeignHash;
    hash[2] = variant;
    hash.replace(4, 2, cost);
    return hash;
  };
  struct Case {
    const char* what;
    std::vector<std::string> hashes;
    const char* cost;
  };
  const std::vector<Case> cases = {
      {"no client: the cost of new hashes", {}, "12"},
      {"one cheap client", {at_cost("04")}, "04"},
      {"the dearest of several", {at_cost("05"), at_cost("13"), at_cost("10")}, "13"},
      {"above the default", {at_cost("14", 'a'), at_cost("04", 'y')}, "14"},
      {"malformed hashes do not count",
       {"not a hash", "$2b$99$" + kForeignHash.substr(7), "$2b$1x$" + kForeignHash.substr(7),
        at_cost("06")},
       "06"},
      {"only malformed hashes: the cost of new hashes", {"motdepasse", "$6$salt$x"}, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserTable users;
    // Even-numbered clients are enabled and odd ones disabled. In the row with 05, 13 and 10 the
    // dearest hash belongs to client1, which is disabled, so disabled clients count towards the
    // cost too.
    for (size_t i = 0; i < c.hashes.size(); ++i) {
      const std::string name = "client" + std::to_string(i);
      users[name] = {name, c.hashes[i], i % 2 == 0, "30"};
    }
    const std::string decoy = decoy_hash(users);
    EXPECT_EQ(decoy.substr(0, 7), std::string("$2b$") + c.cost + "$");
    EXPECT_EQ(decoy.size(), 60u);
    // Costs have two digits, so comparing them as strings gives the numeric order. Only the cheap
    // rows are really hashed; cost 14 would take 256 times as long as 06.
    if (std::string(c.cost) <= "06") {
      // bcrypt takes it as a setting and runs: the check really costs its rounds.
      auto data = std::make_unique<crypt_data>();
      // crypt_data is large and so goes on the heap, and make_unique zeroes it, as crypt_r
      // requires before the first use.
      const char* out = crypt_r("guess", decoy.c_str(), data.get());
      ASSERT_NE(out, nullptr);
      // On success the result repeats the setting, 7 characters of prefix and 22 of salt, before
      // the digest; a rejected setting would not come back like this.
      EXPECT_EQ(std::string(out).substr(0, 29), decoy.substr(0, 29));
    }
  }
}

// Client records that start-up reports: a token_duration that is no number
// of minutes, and a password that is no bcrypt hash (which never matches).
TEST(ClientProblems, FoundPerClientInTableOrder) {
  const auto with_length = [](std::size_t size) { return kForeignHash.substr(0, size); };
  struct Case {
    const char* what;
    std::string password;
    std::string token_duration;
    std::vector<ClientFault> faults;
  };
  const std::vector<Case> cases = {
      {"sound record", kForeignHash, "30", {}},
      {"fraction and exponent read", kForeignHash, "1.5e1", {}},
      {"zero: no expiry", kForeignHash, "0", {}},
      {"word as lifetime", kForeignHash, "soon", {ClientFault::unreadable_token_duration}},
      {"lifetime with its unit", kForeignHash, "30 min", {ClientFault::unreadable_token_duration}},
      {"empty lifetime", kForeignHash, "", {ClientFault::unreadable_token_duration}},
      {"infinite lifetime", kForeignHash, "inf", {ClientFault::unreadable_token_duration}},
      {"password in clear", "motdepasse", "30", {ClientFault::password_not_bcrypt}},
      {"another scheme",
       "$6$saltsalt$6sLDRVb.i2ttZCw6bRkP/HJeSdDdLn40hUNCqoNR",
       "30",
       {ClientFault::password_not_bcrypt}},
      {"truncated bcrypt hash", with_length(59), "30", {ClientFault::password_not_bcrypt}},
      {"bcrypt hash with a character more",
       kForeignHash + "x",
       "30",
       {ClientFault::password_not_bcrypt}},
      {"cost below bcrypt's range",
       "$2b$03$" + kForeignHash.substr(7),
       "30",
       {ClientFault::password_not_bcrypt}},
      {"both faults, lifetime first",
       "",
       "x",
       {ClientFault::unreadable_token_duration, ClientFault::password_not_bcrypt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserTable users;
    // A faultless record beside the tested one: any problem reported under the name sound fails
    // the check below.
    users["sound"] = {"sound", kForeignHash, true, "30"};
    users["tested"] = {"tested", c.password, true, c.token_duration};
    std::vector<ClientFault> found;
    for (const ClientProblem& p : find_client_problems(users)) {
      EXPECT_EQ(p.username, "tested");
      found.push_back(p.fault);
    }
    EXPECT_EQ(found, c.faults);
  }
  for (const char variant : {'a', 'b', 'y'}) {
    std::string hash = kForeignHash;
    hash[2] = variant;
    EXPECT_TRUE(is_bcrypt_hash(hash)) << hash;
  }
}

// The operator tool, when it has been built: reads the password from a pipe
// and prints a hash of it.
TEST(PasswdTool, HashesAPasswordReadFromAPipe) {
  const std::filesystem::path tool = std::filesystem::path(CORVANEL_BINARY_DIR) / "corvanel-passwd";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "corvanel-passwd is not built";
  // The quotes keep a path with spaces whole, and the doubled backslash leaves \n for printf to
  // turn into the newline that ends the password.
  const std::string command = "printf 'mot de passe\\n' | '" + tool.string() + "' --cost 4";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // The shell returns the status of the last command in the pipe, so 0 here is the tool's own
  // success.
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_FALSE(out.empty());
  ASSERT_EQ(out.back(), '\n');
  // A bcrypt hash is exactly 60 characters and verify_password refuses a longer one, so the
  // printed newline has to go.
  out.pop_back();
  EXPECT_TRUE(verify_password("mot de passe", out)) << out;

  const std::string empty = "printf '\\n' | '" + tool.string() + "' --cost 4 2>/dev/null";
  FILE* refused = popen(empty.c_str(), "r");
  ASSERT_NE(refused, nullptr);
  EXPECT_NE(pclose(refused), 0) << "an empty password is refused";
}

}  // namespace
}  // namespace corvanel
