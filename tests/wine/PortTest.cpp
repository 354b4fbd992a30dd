// Opening, exclusive use, the read limit, what goes out, and the purge, on both platforms.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <thread>

#include "tests/support/LineChecks.h"
#include "tests/wine/ProbeFixture.h"

namespace {

// The serial module's calls on COM1, through the probe.
class ProbeLine : public LineDriver {
 public:
  explicit ProbeLine(Probe& probe) : probe_(probe) {}
  void SendCommand(const std::string& text) override {
    EXPECT_EQ(probe_.Call("send 1 " + ProbeHexEncode(text)), "ok");
  }
  bool WriteByte(std::uint8_t byte) override {
    return probe_.Call("writebyte 1 " + ProbeHexEncode(std::string(1, static_cast<char>(byte)))) ==
           "true";
  }
  std::optional<std::uint8_t> ReadByte() override {
    const std::string line = probe_.Call("readbyte 1");
    if (line.rfind("true ", 0) != 0) return std::nullopt;
    const std::string byte = ProbeHexDecode(line.substr(5));
    if (byte.size() != 1) return std::nullopt;
    return static_cast<std::uint8_t>(byte[0]);
  }

 private:
  Probe& probe_;
};

TEST_P(ProbeTest, OpenOfPortWithoutDeviceFails) {
  // COM3 stands for nothing: natively a path that does not exist, under Wine a port whose
  // Unix device is missing.
  probe = StartProbe(GetParam(), {{3, ""}});
  const std::string open = probe->Call(std::string("open 3 ") + Mode);
  EXPECT_EQ(open.substr(0, 6), "false ") << open;
  EXPECT_EQ(probe->Call("slot 3"), "-1");
  EXPECT_EQ(probe->Call("isopen 3"), "false");
  // Natively there is no such path. Wine keeps a COM device for every port it numbers and
  // opens that when the Unix device is missing; the device then refuses every serial
  // control (ERROR_INVALID_FUNCTION at SetCommState), so the port is "not a serial port".
  const std::string expected = GetParam() == ProbeBackend::Native ? "NotFound" : "NotSerial";
  EXPECT_EQ(ErrorKind(3), expected) << probe->Call("errortext 3");
}

// A second program that asks for the port while the first holds it. Natively the lock
// turns it away. Wine does not: its server checks share modes only for regular files and
// folders (server/fd.c, open_fd), so CreateFileA with no sharing on a COM port that another
// process holds succeeds, where Windows' serial driver answers ERROR_ACCESS_DENIED. The Wine
// case pins that down, so that a Wine that starts refusing shows up here.
TEST_P(ProbeTest, SecondOpenWhileTheFirstHoldsThePort) {
  Attach(GetParam());
  OpenCom1();
  auto second = StartProbe(GetParam(), {{1, sim->SlavePath()}});
  const std::string open = second->Call(std::string("open 1 ") + Mode);
  if (GetParam() == ProbeBackend::Native) {
    EXPECT_EQ(open, "false Busy " + std::to_string(EWOULDBLOCK));
    EXPECT_EQ(second->Call("slot 1"), "-1");
    // Once the first lets go, the second gets the port.
    EXPECT_EQ(probe->Call("close 1"), "ok");
    EXPECT_EQ(second->Call(std::string("open 1 ") + Mode), "true");
  } else {
    EXPECT_EQ(open, "true") << "Wine now refuses a second open: expect \"false Busy ...\" here";
  }
}

TEST_P(ProbeTest, BadModeStringFailsTheOpenAndClosesThePort) {
  Attach(GetParam());
  const std::string open = probe->Call("open 1 115200,x,8,1");
  EXPECT_EQ(open.substr(0, 14), "false BadMode ") << open;
  EXPECT_EQ(probe->Call("slot 1"), "-1");
  EXPECT_EQ(probe->Call("isopen 1"), "false");
  // Step 7 closed the handle: the port opens again at once.
  OpenCom1();
}

TEST_P(ProbeTest, PortZeroFailsEverything) {
  probe = StartProbe(GetParam(), {});
  EXPECT_EQ(probe->Call(std::string("open 0 ") + Mode), "false NoPort 0");
  EXPECT_EQ(probe->Call("isopen 0"), "false");
  EXPECT_EQ(probe->Call("readbyte 0"), "false");
  EXPECT_EQ(probe->Call("writebyte 0 41"), "false");
  EXPECT_EQ(probe->Call("writetext 0 4944"), "false");
  EXPECT_EQ(probe->Call("send 0 4944"), "ok");
  EXPECT_EQ(probe->Call("reply 0"), "false -");
  EXPECT_EQ(probe->Call("close 0"), "ok");
  EXPECT_EQ(probe->Call("error 0"), "NoPort 0");
}

TEST_P(ProbeTest, CloseOfClosedPortDoesNothing) {
  Attach(GetParam());
  EXPECT_EQ(probe->Call("close 1"), "ok");
  EXPECT_EQ(probe->Call("slot 1"), "-1");
  OpenCom1();
  EXPECT_EQ(probe->Call("close 1"), "ok");
  EXPECT_EQ(probe->Call("close 1"), "ok");
  EXPECT_EQ(probe->Call("isopen 1"), "false");
}

TEST_P(ProbeTest, TtyHoldsRaw115200EightNoneOneWithoutFlowControl) {
  Attach(GetParam());
  OpenCom1();
  ExpectRawLineSettings(sim->SlavePath());
}

TEST_P(ProbeTest, ReadGivesUpAfterTheLimit) {
  Attach(GetParam());
  OpenCom1();
  EXPECT_EQ(probe->Call("readbyte 1"), "false");
  const long waited = ElapsedMs();
  EXPECT_GE(waited, AtLeastReadLimitMs);
  EXPECT_LE(waited, AtMostReadLimitMs);
  EXPECT_EQ(ErrorKind(), "TimedOut");
}

TEST_P(ProbeTest, GapLongerThanTheLimitEndsTheReplyAfterOneLimit) {
  SimConfig config = QuickDevice();
  config.answerWith[SimCommand::Id] = "OK";
  config.pauseAfterFirstByte = 1500ms;
  Attach(GetParam(), config);
  OpenCom1();
  Send("ID");
  const ProbeReply reply = Reply();
  const long waited = ElapsedMs();
  EXPECT_FALSE(reply.ended);
  EXPECT_EQ(reply.bytes, "O");
  // It gave up on the gap, and did not wait for the rest of the line.
  EXPECT_GE(waited, AtLeastReadLimitMs);
  EXPECT_LT(waited, 1500);
}

TEST_P(ProbeTest, EmptyCommandSendsCrAlone) {
  Attach(GetParam());
  OpenCom1();
  ProbeLine line(*probe);
  ExpectCommandOnTheWire(*sim, line, "");
}

TEST_P(ProbeTest, CommandGoesOutAsTextAndCrOnly) {
  Attach(GetParam());
  OpenCom1();
  ProbeLine line(*probe);
  ExpectCommandOnTheWire(*sim, line, "IV 123456");
}

TEST_P(ProbeTest, PurgeThrowsStaleInputAway) {
  Attach(GetParam());
  OpenCom1();
  sim->Send("STALE\rLINES\r");
  // The first stale byte read proves the rest is in the port's queue too.
  EXPECT_EQ(probe->Call("readbyte 1"), "true 53");
  std::this_thread::sleep_for(50ms);
  Send("IV");
  const ProbeReply reply = Reply();
  EXPECT_TRUE(reply.ended);
  EXPECT_EQ(reply.bytes, SimConfig{}.version);
}

TEST_P(ProbeTest, EveryByteValueGoesOutUnchanged) {
  Attach(GetParam(), SilentDevice());
  OpenCom1();
  ProbeLine line(*probe);
  ExpectEveryByteGoesOutUnchanged(*sim, line);
}

TEST_P(ProbeTest, EveryByteValueComesInUnchanged) {
  Attach(GetParam());
  OpenCom1();
  ProbeLine line(*probe);
  ExpectEveryByteComesInUnchanged(*sim, line);
}

TEST_P(ProbeTest, WriteTextOfOneCommandGoesOutWhole) {
  Attach(GetParam());
  OpenCom1();
  const std::string text(255, 'w');
  EXPECT_EQ(probe->Call("writetext 1 " + ProbeHexEncode(text)), "true");
  ASSERT_TRUE(sim->WaitForBytes(text.size(), HangLimit));
  EXPECT_EQ(sim->Received(), text);
}

// The far side goes away while the port is open. Every read fails with Gone, and never
// waits beyond its limit: natively at once; under Wine the hung-up tty may also read as
// silence first (it varies from run to run), and the port's state then tells. Writes
// report the hang-up.
TEST_P(ProbeTest, HangUpFailsReadsWithoutSpinningAndWritesWithGone) {
  Attach(GetParam());
  OpenCom1();
  sim->HangUp();
  for (int read = 1; read <= 2; ++read) {
    SCOPED_TRACE("read " + std::to_string(read));
    EXPECT_EQ(probe->Call("readbyte 1"), "false");
    const long waited = ElapsedMs();
    EXPECT_EQ(ErrorKind(), "Gone");
    if (GetParam() == ProbeBackend::Native) {
      EXPECT_LT(waited, AtLeastReadLimitMs);
    } else {
      EXPECT_LE(waited, AtMostReadLimitMs);
    }
  }
  EXPECT_EQ(probe->Call("writebyte 1 41"), "false");
  EXPECT_EQ(ErrorKind(), "Gone");
  EXPECT_EQ(probe->Call("close 1"), "ok");
  EXPECT_EQ(probe->Call("isopen 1"), "false");
}

// The harness's own contract: one answer a line, whatever the line.
TEST_P(ProbeTest, ProbeAnswersEveryLine) {
  probe = StartProbe(GetParam(), {});
  EXPECT_EQ(probe->Call("nonsense 1"), "error unknown-command");
  EXPECT_EQ(probe->Call(""), "error unknown-command");
  EXPECT_EQ(probe->Call("open"), "error bad-argument");
  EXPECT_EQ(probe->Call("readbyte one"), "error bad-argument");
  EXPECT_EQ(probe->Call("writebyte 1 4"), "error bad-argument");
  EXPECT_EQ(probe->Call("writetext 1 zz"), "error bad-argument");
  EXPECT_EQ(probe->Call("slot 9"), "error bad-argument");
  EXPECT_EQ(probe->Call("isopen 1"), "false");
}

// A probe that does not answer in time fails the test instead of hanging it: a read that
// waits out its 200 ms cannot answer within 50.
TEST_P(ProbeTest, SlowAnswerFailsTheCall) {
  sim = std::make_unique<KelvarnSim>(QuickDevice());
  Probe impatient(ProbeOptions{GetParam(), {{1, sim->SlavePath()}}, {}, 50ms, {}});
  EXPECT_THROW(
      {
        impatient.Call(std::string("open 1 ") + Mode);
        impatient.Call("readbyte 1");
      },
      std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProbeTest,
                         ::testing::Values(ProbeBackend::Native, ProbeBackend::Wine), BackendName);

}  // namespace
