// What the drivers hold while the loader has a port open: the line settings as the driver
// reports them back, and the adapter's latency timer, which the loader's request for low
// latency turns down to 1 ms.
#include <map>
#include <string>
#include <vector>
#include <set>
#include <sstream>

#include "tests/vm/VmFixture.h"

namespace {

// A holder that waits for an erase that never comes, keeping the port open and set.
SimConfig HoldingDevice() {
  SimConfig config;
  config.bootCode = GuestBootCode;
  config.delays.clear();
  config.unanswered = {SimCommand::Erase};
  return config;
}

// stty -a's words, its "name = value;" pairs joined ("min=1").
std::set<std::string> SttyWords(const std::string& text) {
  std::string joined;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, " = ") == 0) {
      joined += '=';
      i += 2;
    } else {
      joined += text[i] == ';' ? ' ' : text[i];
    }
  }
  std::set<std::string> words;
  std::istringstream in(joined);
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST_P(VmPortTest, TheDriverHoldsRaw115200EightNOneWithoutFlowControl) {
  Configure(port(), HoldingDevice());

  const GuestAnswer answer =
      Run(std::string("hold-port ") + port().device + " stty -F " + port().device + " -a");

  ASSERT_EQ(answer.status, 0) << answer.err;
  const std::set<std::string> words = SttyWords(answer.out);
  const char* expected[] = {
      "115200",  // "speed 115200 baud"
                 // 8N1, the receiver on, no modem control needed, DTR dropped on close
      "cs8", "-parenb", "-cstopb", "cread", "clocal", "hupcl",
      // no flow control either way
      "-crtscts", "-ixon", "-ixoff",
      // raw: no line editing, signals, echo or translation of CR and LF
      "-icanon", "-isig", "-iexten", "-echo", "-icrnl", "-inlcr", "-igncr", "-istrip", "-opost",
      "-brkint", "-parmrk",
      // one byte at a time
      "min=1", "time=0"};
  for (const char* word : expected) {
    EXPECT_EQ(words.count(word), 1U) << word << " is not in:\n" << answer.out;
  }
}

// The loader asks every driver for low latency (ASYNC_LOW_LATENCY through TIOCSSERIAL) and
// goes on whatever the answer: here is what each keeps of it while the loader holds the port.
TEST_P(VmPortTest, TheLowLatencyRequestIsKeptWhereTheDriverKnowsIt) {
  const std::map<std::string, std::string> flag = {
      {"Uart8250", "low_latency\n"}, {"FtdiSio", "low_latency\n"}, {"CdcAcm", "-low_latency\n"},
      {"Ch341", "-low_latency\n"},   {"Cp210x", "-low_latency\n"}, {"Pl2303", "-low_latency\n"}};
  Configure(port(), HoldingDevice());

  const GuestAnswer open = Run(std::string("hold-port ") + port().device +
                               " kelvarn-gadget low-latency " + port().device);

  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.out, flag.at(port().name));
}

TEST_F(VmTest, OpeningTheAdapterTurnsItsLatencyTimerDownToOne) {
  Configure(AdapterPort, HoldingDevice());
  // QEMU's adapter starts at 0; a real FT232 at 16, where the loader would find it.
  const std::string timer = "/sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
  const GuestAnswer set = Run("echo 16 > " + timer + " && cat " + timer);
  ASSERT_EQ(set.status, 0) << set.err;
  ASSERT_EQ(set.out, "16\n");

  const GuestAnswer open = Run("hold-port /dev/ttyUSB0 cat " + timer);

  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(open.out, "1\n");
}

}  // namespace

namespace {

// What each chip's driver asks of it while the loader opens, sets and closes the port, from
// the chip's own log in the guest ("type request value index length", in hex).
TEST_F(VmTest, EachChipDriverSetsTheLineWithItsOwnRequests) {
  struct ChipCase {
    const GuestPort& port;
    std::vector<std::string> requests;
  };
  const ChipCase cases[] = {
      // the divisor for 115200, 8N1 with receiver and transmitter on, the modem lines
      {Ch341Port, {"40 9a 1312 ", "40 9a 2518 00c3 ", "40 a4 ", "c0 95 0706 0000 2"}},
      // enable, 115200, 8N1, the flow block read and written back; at close purge, disable
      {Cp210xPort,
       {"41 00 0001 0000 0", "41 1e 0000 0000 4", "41 03 0800 0000 0", "c1 14 0000 0000 16",
        "41 13 0000 0000 16", "41 12 000f 0000 0", "41 00 0000 0000 0"}},
      // the upstream pipes reset, the line coding read and set, DTR and RTS up
      {Pl2303Port,
       {"40 01 0008 0000 0", "40 01 0009 0000 0", "a1 21 0000 0000 7", "21 20 0000 0000 7",
        "21 22 0003 0000 0"}},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.port.name);
    const std::string log = std::string("/tmp/gadget-") + c.port.gadget + ".log";
    const GuestAnswer answer =
        Run(": > " + log + " && " + Flash(c.port, "ident") + " >/dev/null && cat " + log);
    ASSERT_EQ(answer.status, 0) << answer.err;
    for (const std::string& request : c.requests) {
      EXPECT_NE(answer.out.find(request), std::string::npos) << request << " is not in:\n"
                                                             << answer.out;
    }
  }
}

}  // namespace
