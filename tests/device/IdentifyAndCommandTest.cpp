// Ident and free commands: what the device receives and what the window shows.
#include "tests/device/DeviceFixture.h"

namespace {

struct IdentCase {
  const char* name;
  std::string identity;
  std::string version;
  std::set<SimCommand> unanswered;
  std::set<SimCommand> nulInReply;
  std::string edit1;
  std::string edit3;
  std::vector<std::string> linesSent;
};

class IdentTest : public DeviceTest, public ::testing::WithParamInterface<IdentCase> {};

TEST_P(IdentTest, ShowsIdentityAndVersion) {
  const IdentCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.identity = c.identity;
  config.version = c.version;
  config.unanswered = c.unanswered;
  config.nulInReply = c.nulInReply;
  Attach(config);
  view.SetText(Field::Edit1, "stale identity");
  view.SetText(Field::Edit3, "stale status");

  const bool identified = ops.Button1Click();

  EXPECT_EQ(view.Text(Field::Edit1), c.edit1);
  EXPECT_EQ(Status(), c.edit3);
  EXPECT_EQ(identified, c.edit3 == "OK");
  EXPECT_EQ(sim().Lines(), c.linesSent);
  // The status line is emptied before anything goes out.
  ASSERT_GE(view.statusTexts.size(), 2u);
  EXPECT_EQ(view.statusTexts[view.statusTexts.size() - 2], "");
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

  ops.Button1Click();

  // The device sends "UN", NUL, "IT": what followed the NUL is not shown, and the version
  // still follows ", ".
  EXPECT_EQ(view.Text(Field::Edit1), "UN, 2.10");
  EXPECT_EQ(Status(), "OK");
}

struct CommandCase {
  const char* name;
  std::string typed;                 // UTF-8, as the field holds it
  int key;                           // 0: the Send Cmd button; otherwise the key typed in the field
  std::optional<std::string> reply;  // the device's answer to an unknown line (unset: echo)
  bool answered;
  std::string received;  // every byte the device got
  std::string edit3;
  std::string edit4;
};

class CommandTest : public DeviceTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTest, SendsTheTextAndShowsTheReply) {
  const CommandCase& c = GetParam();
  SimConfig config = QuickDevice();
  config.otherReply = c.reply;
  if (!c.answered) config.unanswered = {SimCommand::Other};
  Attach(config);
  view.SetText(Field::Edit3, "before");
  view.SetText(Field::Edit4, c.typed);

  if (c.key == 0) {
    ops.Button4Click();
  } else {
    ops.Edit4KeyPress(c.key);
  }
  if (!c.received.empty()) sim().WaitForBytes(c.received.size(), std::chrono::seconds(2));

  EXPECT_EQ(sim().Received(), c.received);
  EXPECT_EQ(Status(), c.edit3);
  EXPECT_EQ(view.Text(Field::Edit4), c.edit4);
}

const std::string long300 = std::string(150, 'a') + std::string(150, 'b');
const std::string first255 = std::string(150, 'a') + std::string(105, 'b');

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTest,
    ::testing::Values(
        CommandCase{"Echoed", "HELLO", 0, std::nullopt, true, "HELLO\r", "HELLO", ""},
        CommandCase{"ReplyNeverComparedWithOk", "XY", 0, "ER 17", true, "XY\r", "ER 17", ""},
        CommandCase{"EnterSends", "HELLO", EnterKey, std::nullopt, true, "HELLO\r", "HELLO", ""},
        CommandCase{"OtherKeySendsNothing", "HELLO", 'a', std::nullopt, true, "", "before",
                    "HELLO"},
        CommandCase{"EmptyFieldSendsNothing", "", 0, std::nullopt, true, "", "before", ""},
        CommandCase{"EnterInEmptyFieldSendsNothing", "", EnterKey, std::nullopt, true, "", "before",
                    ""},
        CommandCase{"CutTo255", long300, 0, "R", true, first255 + "\r", "R", ""},
        CommandCase{"SpacesUntrimmed", "   ", 0, std::nullopt, true, "   \r", "   ", ""},
        CommandCase{"EmptyReplyLine", "Q", 0, "", true, "Q\r", "", ""},
        CommandCase{"Unanswered", "Q", 0, std::nullopt, false, "Q\r", "No reply, Timeout", ""},
        CommandCase{"Latin1Out", "\xC3\xA4\xC2\xB5", 0, "ok", true, "\xE4\xB5\r", "ok", ""},
        CommandCase{"BeyondLatin1BecomesQuestionMark",
                    "a\xE2\x82\xAC"
                    "b",
                    0, "ok", true, "a?b\r", "ok", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DeviceTest, EnterWithNoPortFailsAtOnceAndEmptiesTheField) {
  Attach();
  view.selectedPort = -1;
  view.SetText(Field::Edit4, "ID");

  ops.Edit4KeyPress(EnterKey);

  EXPECT_EQ(Status(), "No reply, Timeout");
  EXPECT_EQ(view.Text(Field::Edit4), "");
  EXPECT_EQ(sim().Received(), "");
}

}  // namespace
