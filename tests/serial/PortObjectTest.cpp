// Port objects on their own, outside the window's table: each keeps its own handle, reply
// and error, so several work at once from several threads and their number has no limit.
#include <array>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "serial/SerialPort.h"
#include "tests/serial/SerialFixture.h"

namespace {

SimConfig DeviceCalled(const std::string& identity) {
  SimConfig config = QuickDevice();
  config.identity = identity;
  return config;
}

// What one thread saw of its port, checked once the threads are back.
struct Round {
  bool ended = false;
  std::string reply;
  ComErrorKind kind = ComErrorKind::Other;
};

Round Ask(SerialPort& port, const std::string& command) {
  port.SendCommand(command);
  Round round;
  round.ended = port.ReadReply();
  round.reply = port.Reply();
  round.kind = port.LastError().kind;
  return round;
}

constexpr int Rounds = 24;  // even: the last question of the second port goes unanswered

TEST(PortObjectTest, TwoPortsOnTwoThreadsKeepTheirOwnRepliesAndErrors) {
  KelvarnSim alpha(DeviceCalled("ALPHA"));
  SimConfig silentVersion = DeviceCalled("BRAVO");
  silentVersion.unanswered.insert(SimCommand::Version);
  KelvarnSim bravo(silentVersion);
  SerialPort first(alpha.SlavePath());
  SerialPort second(bravo.SlavePath());
  ASSERT_TRUE(first.Open(Mode)) << ComErrorText(first.LastError());
  ASSERT_TRUE(second.Open(Mode)) << ComErrorText(second.LastError());

  std::vector<Round> firstRounds;
  std::vector<Round> secondRounds;
  std::thread one([&] {
    for (int i = 0; i < Rounds; ++i) firstRounds.push_back(Ask(first, "ID"));
  });
  std::thread two([&] {
    // Every other question goes unanswered: a time-out here must not reach the other port.
    for (int i = 0; i < Rounds; ++i) secondRounds.push_back(Ask(second, i % 2 == 0 ? "ID" : "IV"));
  });
  one.join();
  two.join();

  ASSERT_EQ(firstRounds.size(), std::size_t{Rounds});
  ASSERT_EQ(secondRounds.size(), std::size_t{Rounds});
  for (int i = 0; i < Rounds; ++i) {
    SCOPED_TRACE("round " + std::to_string(i));
    EXPECT_TRUE(firstRounds[i].ended);
    EXPECT_EQ(firstRounds[i].reply, "ALPHA");
    EXPECT_EQ(firstRounds[i].kind, ComErrorKind::None);
    const bool answered = i % 2 == 0;
    EXPECT_EQ(secondRounds[i].ended, answered);
    EXPECT_EQ(secondRounds[i].reply, answered ? "BRAVO" : "");
    EXPECT_EQ(secondRounds[i].kind, answered ? ComErrorKind::None : ComErrorKind::TimedOut);
  }
  // The last round of each stays with its port.
  EXPECT_EQ(first.Reply(), "ALPHA");
  EXPECT_EQ(first.LastError().kind, ComErrorKind::None);
  EXPECT_EQ(second.Reply(), "");
  EXPECT_EQ(second.LastError().kind, ComErrorKind::TimedOut);
  EXPECT_EQ(second.LastError().device, bravo.SlavePath());
  EXPECT_EQ(alpha.Lines(), std::vector<std::string>(Rounds, "ID"));
  EXPECT_EQ(bravo.Lines().size(), std::size_t{Rounds});
}

TEST(PortObjectTest, MoreThanEightPortsAreOpenAtOnce) {
  constexpr std::size_t Count = 11;
  std::vector<std::unique_ptr<KelvarnSim>> devices;
  std::vector<std::unique_ptr<SerialPort>> ports;
  for (std::size_t i = 0; i < Count; ++i) {
    devices.push_back(std::make_unique<KelvarnSim>(DeviceCalled("DEVICE " + std::to_string(i))));
    ports.push_back(std::make_unique<SerialPort>(devices.back()->SlavePath()));
    ASSERT_TRUE(ports.back()->Open(Mode)) << i << ": " << ComErrorText(ports.back()->LastError());
  }
  // All open together, each answering for its own device.
  for (std::size_t i = 0; i < Count; ++i) {
    SCOPED_TRACE("port " + std::to_string(i));
    EXPECT_TRUE(ports[i]->IsOpen());
    const Round round = Ask(*ports[i], "ID");
    EXPECT_TRUE(round.ended);
    EXPECT_EQ(round.reply, "DEVICE " + std::to_string(i));
  }
  for (std::size_t i = 0; i < Count; ++i) {
    for (std::size_t j = i + 1; j < Count; ++j) EXPECT_NE(ports[i]->Handle(), ports[j]->Handle());
  }
}

TEST(PortObjectTest, ADeviceRenamedWhileOpenIsOpenedOnTheNextOpen) {
  KelvarnSim before(DeviceCalled("BEFORE"));
  KelvarnSim after(DeviceCalled("AFTER"));
  SerialPort port(before.SlavePath());
  ASSERT_TRUE(port.Open(Mode)) << ComErrorText(port.LastError());
  const ComHandle handle = port.Handle();

  port.SetDevice(after.SlavePath());
  EXPECT_EQ(port.Device(), after.SlavePath());
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Handle(), handle);
  EXPECT_EQ(Ask(port, "ID").reply, "BEFORE");
  // A failure of the open port names the device it is open on.
  before.HangUp();
  EXPECT_FALSE(port.ReadReply());
  EXPECT_EQ(port.LastError().kind, ComErrorKind::Gone);
  EXPECT_EQ(port.LastError().device, before.SlavePath());

  port.Close();
  ASSERT_TRUE(port.Open(Mode)) << ComErrorText(port.LastError());
  EXPECT_EQ(Ask(port, "ID").reply, "AFTER");
  EXPECT_EQ(after.Lines(), std::vector<std::string>{"ID"});
}

TEST(PortObjectTest, APortThatIsNotOpenFailsAtOnceNamingItsDevice) {
  SerialPort port("/dev/kelvarn-no-such-device");
  std::uint8_t value = 0x5A;
  EXPECT_FALSE(port.ReadByte(value));
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(port.LastError().kind, ComErrorKind::NoPort);
  EXPECT_EQ(port.LastError().device, "/dev/kelvarn-no-such-device");
  EXPECT_FALSE(port.Open(Mode));
  EXPECT_EQ(port.LastError().kind, ComErrorKind::NotFound);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.Handle(), ComClosedHandle);
}

}  // namespace
