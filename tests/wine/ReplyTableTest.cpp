// The reply table of tests/serial, through the probe, on both platforms.
#include <thread>
#include <tuple>

#include "tests/support/ReplyCases.h"
#include "tests/wine/ProbeFixture.h"

namespace {

class ReplyTable : public ProbeTestBase,
                   public ::testing::WithParamInterface<std::tuple<ReplyCase, ProbeBackend>> {
 protected:
  void SetUp() override { SkipWithoutWindowsBuild(std::get<1>(GetParam())); }
};

TEST_P(ReplyTable, ReadReplyGivesLineAndResult) {
  const auto& [c, backend] = GetParam();
  SimConfig config = QuickDevice();
  if (!c.raw.empty()) {
    config.unanswered.insert(SimCommand::Id);
  } else {
    c.configure(config);
  }
  Attach(backend, config);
  OpenCom1();

  Send("ID");
  std::thread sender;
  if (!c.raw.empty()) {
    ASSERT_TRUE(sim->WaitForLines(1, HangLimit));
    // A line longer than the tty's buffer goes through only while the probe reads.
    sender = std::thread([this, raw = c.raw] { sim->Send(raw); });
  }
  const ProbeReply reply = Reply();
  if (sender.joinable()) sender.join();

  EXPECT_EQ(reply.ended, c.ended);
  EXPECT_EQ(reply.bytes, c.reply);
  EXPECT_EQ(ErrorKind(), ProbeKindName(c.kind));
  EXPECT_EQ(sim->Lines(), std::vector<std::string>{"ID"});
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTable,
                         ::testing::Combine(::testing::ValuesIn(ReplyCases),
                                            ::testing::Values(ProbeBackend::Native,
                                                              ProbeBackend::Wine)),
                         [](const auto& row) {
                           return std::get<0>(row.param).name + "_" +
                                  ProbeBackendName(std::get<1>(row.param));
                         });

}  // namespace
