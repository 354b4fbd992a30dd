// Ident and free commands: what the device receives and what the results say.
#include "tests/device/DeviceFixture.h"

namespace {

struct IdentCase {
  const char* name;
  std::string identityLine;
  std::string version;
  std::set<SimCommand> unanswered;
  std::set<SimCommand> nulInReply;
  std::string identity;
  std::string status;
  std::vector<std::string> linesSent;
};

class IdentTest : public DeviceTest, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(IdentTest, ShowsIdentityAndVersion) {
  const IdentCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.identity = c.identityLine;
  config.version = c.version;
  config.unanswered = c.unanswered;
  config.nulInReply = c.nulInReply;
  Attach(config);

  const IdentifyResult identified = Identify(port, events);

  EXPECT_EQ(identified.identity, c.identity);
  EXPECT_EQ(identified.statusText, c.status);
  EXPECT_EQ(identified.ok, c.status == "OK");
  EXPECT_EQ(sim().Lines(), c.linesSent);
  // A missing reply is the port's time-out; nothing failed when both came.
  EXPECT_EQ(identified.portError.kind, identified.ok ? ComErrorKind::None : ComErrorKind::TimedOut);
}

const std::set<SimCommand> none;

INSTANTIATE_TEST_SUITE_P(
    Cases, IdentTest,
    ::testing::Values(
        IdentCase{"Answered", "UNIT", "2.10", none, none, "UNIT, 2.10", "OK", {"ID", "IV"}},
        IdentCase{"VersionUnanswered",
                  "UNIT",
                  "2.10",
                  {SimCommand::Version},
                  none,
                  "",
                  "No reply, Timeout",
                  {"ID", "IV"}},
        IdentCase{"IdentityUnanswered",
                  "UNIT",
                  "2.10",
                  {SimCommand::Id},
                  none,
                  "",
                  "No reply, Timeout",
                  {"ID"}},
        IdentCase{"Latin1Bytes",
                  "Ger\xE4t \xB5",
                  "2.10",
                  none,
                  none,
                  "Ger\xC3\xA4t \xC2\xB5, 2.10",
                  "OK",
                  {"ID", "IV"}},
        IdentCase{"EmptyLines", "", "", none, none, ", ", "OK", {"ID", "IV"}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceTest, IdentShowsIdentityOnlyUpToItsNul) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  config.nulInReply = {SimCommand::Id};
  Attach(config);

  const IdentifyResult identified = Identify(port, events);

  // The device sends "UN", NUL, "IT": what followed the NUL is not shown, and the version
  // still follows ", ".
  EXPECT_EQ(identified.identity, "UN, 2.10");
  EXPECT_EQ(identified.replies, (std::vector<std::string>{"UN", "2.10"}));
  EXPECT_EQ(identified.statusText, "OK");
}

// The replies come as shown to a user, each one as it came, the half of an identity too.
TEST_F(DeviceTest, IdentRepliesAsTheyCame) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  config.unanswered = {SimCommand::Version};
  Attach(config);

  const IdentifyResult identified = Identify(port, events);

  EXPECT_EQ(identified.replies, std::vector<std::string>{"UNIT"});
  EXPECT_EQ(identified.identity, "");
}

struct CommandCase {
  const char* name;
  std::string typed;                 // UTF-8, as the window's field holds it
  std::optional<std::string> reply;  // the device's answer to an unknown line (unset: echo)
  bool answered;
  std::string received;  // every byte the device got
  std::string status;
};

class CommandTest : public DeviceTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsTheTextAndShowsTheReply) {
  const CommandCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.otherReply = c.reply;
  if (!c.answered) config.unanswered = {SimCommand::Other};
  Attach(config);

  const OperationResult sent = SendText(port, c.typed, events);
  if (!c.received.empty()) sim().WaitForBytes(c.received.size(), std::chrono::seconds(2));

  EXPECT_EQ(sim().Received(), c.received);
  EXPECT_EQ(sent.statusText, c.status);
  EXPECT_EQ(sent.ok, c.answered);
  if (c.answered) {
    EXPECT_EQ(sent.replies, std::vector<std::string>{c.status});
    EXPECT_EQ(sent.portError.kind, ComErrorKind::None);
  } else {
    EXPECT_TRUE(sent.replies.empty());
    EXPECT_EQ(sent.portError.kind, ComErrorKind::TimedOut);
  }
}

const std::string long300 = std::string(150, 'a') + std::string(150, 'b');
const std::string first255 = std::string(150, 'a') + std::string(105, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(CommandCase{"Echoed", "HELLO", std::nullopt, true, "HELLO\r", "HELLO"},
                      CommandCase{"ReplyNeverComparedWithOk", "XY", "ER 17", true, "XY\r", "ER 17"},
                      CommandCase{"CutTo255", long300, "R", true, first255 + "\r", "R"},
                      CommandCase{"SpacesUntrimmed", "   ", std::nullopt, true, "   \r", "   "},
                      CommandCase{"EmptyReplyLine", "Q", "", true, "Q\r", ""},
                      CommandCase{"Unanswered", "Q", std::nullopt, false, "Q\r",
                                  "No reply, Timeout"},
                      CommandCase{"Latin1Out", "\xC3\xA4\xC2\xB5", "ok", true, "\xE4\xB5\r", "ok"},
                      CommandCase{"BeyondLatin1BecomesQuestionMark",
                                  "a\xE2\x82\xAC"
                                  "b",
                                  "ok", true, "a?b\r", "ok"}),
    [](const auto& row) { return std::string(row.param.name); });

// A port that is not open (the window's slot 0, with no port picked) fails at once.
TEST_F(DeviceTest, NoPortFailsAtOnce) {
  Attach();
  SerialPort closed("");

  const OperationResult sent = SendText(closed, "ID", events);
  const IdentifyResult identified = Identify(closed, events);

  EXPECT_EQ(sent.statusText, "No reply, Timeout");
  EXPECT_EQ(sent.portError.kind, ComErrorKind::NoPort);
  EXPECT_EQ(identified.statusText, "No reply, Timeout");
  EXPECT_EQ(identified.portError.kind, ComErrorKind::NoPort);
  EXPECT_EQ(sim().Received(), "");
}

}  // namespace
