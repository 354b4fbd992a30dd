// The window's table over the stand-in platform: a trace installed for the table watches
// every slot, a slot given another platform keeps it, and each slot's port is its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/LineTrace.h"
#include "serial/PortPlatform.h"
#include "serial/SerialCom.h"
#include "testkit/ScriptedLine.h"

namespace {

// Every call as one line of text, in order.
class CallLog : public LineTrace {
 public:
  void Opened() override { calls.push_back("opened"); }
  void Wrote(std::string_view data, std::string_view shown, const ComError*) override {
    calls.push_back("wrote " + std::string(data) + "|" + std::string(shown));
  }
  void Read(std::uint8_t byte) override { calls.push_back("read " + std::string(1, char(byte))); }
  void ReadFailed(const ComError&) override { calls.push_back("read failed"); }

  std::vector<std::string> calls;
};

constexpr ComPort First = 2;
constexpr ComPort Second = 7;

class TableTrace : public ::testing::Test {
 protected:
  void TearDown() override {
    ComSetLineTrace(nullptr);
    for (const ComPort port : {First, Second}) ComUsePlatform(port, SystemPlatform());
  }

  ScriptedLine firstLine;
  ScriptedLine secondLine;
  CallLog log;
};

TEST_F(TableTrace, ATraceForTheTableWatchesEverySlotAndOutlivesAChangeOfPlatform) {
  // Installed first: the slots made afterwards for the stand-ins must see it too.
  ComSetLineTrace(&log);
  ASSERT_TRUE(ComUsePlatform(First, firstLine));
  ASSERT_TRUE(ComUsePlatform(Second, secondLine));
  firstLine.Reset("A\r");
  secondLine.Reset("B\r");
  ASSERT_TRUE(ComOpen(First, "115200,n,8,1"));
  ASSERT_TRUE(ComOpen(Second, "115200,n,8,1"));

  ComSendCommand(First, "ID");
  ComSendSecretCommand(Second, "IV 123456", 3);
  ASSERT_TRUE(ComReadReply(First));
  EXPECT_EQ(ComReply, "A");
  ASSERT_TRUE(ComReadReply(Second));
  EXPECT_EQ(ComReply, "B");
  ComClose(First);
  ComClose(Second);

  EXPECT_EQ(log.calls, (std::vector<std::string>{"opened", "opened", "wrote ID|", "wrote \r|",
                                                 "wrote |IV ******", "wrote \r|", "read A",
                                                 "read \r", "read B", "read \r"}));
  // Each slot wrote on its own line only.
  EXPECT_EQ(firstLine.Wire(), "ID\r");
  EXPECT_EQ(secondLine.Wire(), "IV 123456\r");
}

TEST_F(TableTrace, ATraceTakenAwayIsToldNothingMore) {
  ASSERT_TRUE(ComUsePlatform(First, firstLine));
  ComSetLineTrace(&log);
  ComSetLineTrace(nullptr);
  firstLine.Reset("A\r");
  ASSERT_TRUE(ComOpen(First, "115200,n,8,1"));
  ComSendCommand(First, "ID");
  EXPECT_TRUE(ComReadReply(First));
  ComClose(First);
  EXPECT_TRUE(log.calls.empty());
}

TEST(TablePlatform, OnlyPortsOneToEightTakeAPlatform) {
  ScriptedLine line;
  for (const int port : {0, 9, 255}) {
    EXPECT_FALSE(ComUsePlatform(static_cast<ComPort>(port), line)) << port;
  }
}

}  // namespace
