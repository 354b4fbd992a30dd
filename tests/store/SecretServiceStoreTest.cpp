// The Linux store against a real gnome-keyring-daemon on a D-Bus session of the test's own,
// and where no Secret Service answers: the store is absent, says why, and returns at once.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "device/AccessCodeStore.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/SecretServiceSession.h"

namespace {

TEST(SecretServiceStoreTest, KeepsReplacesAndRemovesTheCode) {
  SecretServiceSession session;
  std::string code = "untouched";

  EXPECT_EQ(ReadStoredCode(code).status, StoreStatus::NotFound);
  EXPECT_EQ(code, "untouched");
  EXPECT_EQ(DeleteStoredCode().status, StoreStatus::NotFound);

  StoreResult written = WriteStoredCode(StoredCode);
  ASSERT_EQ(written.status, StoreStatus::Done) << written.reason;
  StoreResult read = ReadStoredCode(code);
  ASSERT_EQ(read.status, StoreStatus::Done) << read.reason;
  EXPECT_EQ(code, StoredCode);

  // A second set replaces the entry instead of adding one beside it.
  written = WriteStoredCode(OtherCode);
  ASSERT_EQ(written.status, StoreStatus::Done) << written.reason;
  ASSERT_EQ(ReadStoredCode(code).status, StoreStatus::Done);
  EXPECT_EQ(code, OtherCode);

  EXPECT_EQ(DeleteStoredCode().status, StoreStatus::Done);
  EXPECT_EQ(ReadStoredCode(code).status, StoreStatus::NotFound);
  EXPECT_EQ(DeleteStoredCode().status, StoreStatus::NotFound);

  // The keyring keeps its items encrypted; nothing else of the session holds them either.
  for (const char* digits : {StoredCode, OtherCode}) {
    EXPECT_EQ(FilesHolding(session.Folder(), digits), std::vector<std::string>()) << digits;
  }
}

// The variables of a session, set or removed in this process for the length of a case.
class Variables {
 public:
  explicit Variables(const std::map<std::string, std::optional<std::string>>& changes) {
    for (const auto& [name, value] : changes) {
      const char* before = std::getenv(name.c_str());
      saved_[name] = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
      Apply(name, value);
    }
  }
  ~Variables() {
    for (const auto& [name, value] : saved_) Apply(name, value);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

struct AbsentCase {
  const char* name;
  bool busWithoutService;  // a session bus of our own on which nothing serves secrets
  std::map<std::string, std::optional<std::string>> variables;
  const char* reason;
};

class AbsentStoreTest : public ::testing::TestWithParam<AbsentCase> {};

TEST_P(AbsentStoreTest, SaysSoAndReturns) {
  const AbsentCase& c = GetParam();
  std::optional<SecretServiceSession> session;
  if (c.busWithoutService) session.emplace(SecretServiceSession::Service::None);
  const Variables variables(c.variables);

  const auto start = std::chrono::steady_clock::now();
  std::string code;
  for (const StoreResult& result :
       {ReadStoredCode(code), WriteStoredCode(StoredCode), DeleteStoredCode()}) {
    EXPECT_EQ(result.status, StoreStatus::Absent) << result.reason;
    EXPECT_EQ(result.reason, c.reason);
  }
  EXPECT_TRUE(code.empty());
  // Nothing waits on a store that is not there; the bound only catches a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AbsentStoreTest,
    ::testing::Values(
        AbsentCase{"NoSessionBus",
                   false,
                   {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}},
                   "there is no D-Bus session (DBUS_SESSION_BUS_ADDRESS is not set)"},
        AbsentCase{"SessionBusGone",
                   false,
                   {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kelvarn-bus"}},
                   "the D-Bus session cannot be reached"},
        AbsentCase{"NoSecretServiceOnTheBus",
                   true,
                   {},
                   "no Secret Service answers in this D-Bus session"}),
    [](const auto& row) { return std::string(row.param.name); });

// A Secret Service that holds its name and never answers: each call gives up by its limit,
// says so in the program's words, and lets the caller's thread work meanwhile.
struct SilentCase {
  const char* name;
  StoreResult (*call)(const StoreWait& wait);
};

class SilentStoreTest : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentStoreTest, GivesUpByItsLimit) {
  SecretServiceSession session(SecretServiceSession::Service::Silent);
  int passes = 0;
  StoreWait wait;
  wait.meanwhile = [&passes] { ++passes; };

  const auto start = std::chrono::steady_clock::now();
  const StoreResult result = GetParam().call(wait);
  EXPECT_EQ(result.status, StoreStatus::Absent) << result.reason;
  EXPECT_EQ(result.reason, "the Secret Service did not answer in time");
  EXPECT_GE(passes, 1);
  EXPECT_GE(session.CallsReceived().size(), 1u);
  // D-Bus's own time-out is 25 s a call; the bound catches a wait on it, not a speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

INSTANTIATE_TEST_SUITE_P(Calls, SilentStoreTest,
                         ::testing::Values(SilentCase{"Read",
                                                      [](const StoreWait& wait) {
                                                        std::string code;
                                                        return ReadStoredCode(code, wait);
                                                      }},
                                           SilentCase{"Write",
                                                      [](const StoreWait& wait) {
                                                        return WriteStoredCode(StoredCode, wait);
                                                      }},
                                           SilentCase{"Delete",
                                                      [](const StoreWait& wait) {
                                                        return DeleteStoredCode(wait);
                                                      }}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
