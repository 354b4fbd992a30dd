// ident and send: what they print, and what reaches the device.
#include "tests/cli/FlashFixture.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(FlashTest, IdentPrintsTheIdentityLineAsTheWindowShowsIt) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.version = "2.10";
  Attach(config);

  const FlashResult result = Flash({"ident"});

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "UNIT, 2.10\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(sim().Lines(), (Lines{"ID", "IV"}));
}

TEST_F(FlashTest, IdentCutsTheIdentityAtANul) {
  SimConfig config = QuickDevice();
  config.identity = "UNIT";
  config.nulInReply = {SimCommand::Id};
  Attach(config);

  const FlashResult result = Flash({"ident"});

  // The device sends UN, NUL, IT.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "UN, 1.02\n");
}

// A COM name goes through the window's mapping, KELVARN_COM<n> included.
TEST_F(FlashTest, ComNameMapsAsInTheWindow) {
  Attach();
  for (const std::string name : {"COM3", "com3"}) {
    EnvironmentChanges environment = FlashEnvironment();
    environment["KELVARN_COM3"] = Port();

    const FlashResult result = RunFlashProcess({"--port", name, "ident"}, environment);

    EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
    EXPECT_EQ(result.out, "KELVARN KFL-200, 1.02\n") << name;
  }
}

TEST_F(FlashTest, PortMayFollowTheCommand) {
  Attach();
  const FlashResult result = RunFlashProcess({"ident", "--port", Port()}, FlashEnvironment());
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "KELVARN KFL-200, 1.02\n");
}

struct SendCase {
  const char* name;
  std::string text;                  // the argument
  std::optional<std::string> reply;  // the device's answer to it; unset: echo
  std::string sent;                  // the command line the device received
  std::string printed;               // stdout
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class SendTest : public FlashTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendTest, PrintsTheReply) {
  const SendCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.otherReply = c.reply;
  Attach(config);

  const FlashResult result = Flash({"send", c.text});

  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, c.printed);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(sim().Lines(), Lines{c.sent});
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SendTest,
    ::testing::Values(SendCase{"Echo", "HELLO", std::nullopt, "HELLO", "HELLO\n"},
                      SendCase{"SpacesSentUnchanged", "  X  ", std::string("R"), "  X  ", "R\n"},
                      SendCase{"EmptyReplyLine", "PING", std::string(""), "PING", "\n"},
                      // A reply byte is the Latin-1 character with that code, printed as UTF-8.
                      SendCase{"Latin1Reply", "T?",
                               std::string("21\xB0"
                                           "C"),
                               "T?",
                               "21\xC2\xB0"
                               "C\n"},
                      SendCase{"LongCommandCut", std::string(300, 'a'), std::string("OK"),
                               std::string(255, 'a'), "OK\n"},
                      // Only a failed read is a failure; a reply is printed whatever it says.
                      SendCase{"ReplyThatLooksLikeTheTimeoutText", "X",
                               std::string("No reply, Timeout"), "X", "No reply, Timeout\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(FlashTest, SendTextThatStartsWithADashFollowsTheSeparator) {
  Attach();
  const FlashResult result = Flash({"send", "--", "-X"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "-X\n");
  EXPECT_EQ(sim().Lines(), Lines{"-X"});
}

TEST_F(FlashTest, SendToADeviceThatHangsUpFails) {
  SimConfig config = QuickDevice();
  config.unanswered = {SimCommand::Other};
  Attach(config);

  FlashProcess flash({"--port", Port(), "send", "HELLO"}, FlashEnvironment());
  ASSERT_TRUE(sim().WaitForLines(1, std::chrono::seconds(20)));
  sim().HangUp();
  const FlashResult result = flash.Wait();

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "No reply, Timeout\n");
}

TEST_F(FlashTest, VersionAndHelp) {
  const FlashResult version = RunFlashProcess({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "kelvarn-flash 1.02\n");

  const FlashResult help = RunFlashProcess({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  for (const char* word :
       {"--port", "ident", "send", "program", "KELVARN_BOOT_CODE", "Exit status"}) {
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
