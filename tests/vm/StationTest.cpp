// The station on the FTDI adapter as a production line uses it: a board programmed, taken
// out (the adapter pulled with QMP's device_del, its tty gone from the guest), the next one
// put in (device_add, a fresh simulator behind it) and programmed, and the station ends after
// the count. It runs in the guest's background, its JSON lines into a file that the test reads
// as they come, so that the unplug comes only once the first board has ended.
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/FirmwareImage.h"
#include "tests/vm/VmFixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Enough for several USB transfers and the block number's wrap, quick on an emulated guest.
constexpr std::size_t ImageSize = 33000;
constexpr const char* Output = "/tmp/station.out";

class VmStationTest : public VmTest {
 protected:
  void TearDown() override {
    if (unplugged_) {
      std::string reply;
      if (!guest().Plug(reply)) ADD_FAILURE() << "plugging the adapter in again: " << reply;
      Run("timeout 30 sh -c 'until [ -e /dev/ttyUSB0 ]; do usleep 50000; done'");
    }
    // A station that did not end would hold the adapter for the next test.
    Run("pid=$(pidof kelvarn-flash) && kill $pid; true");
  }

  // The station's events so far, every line a JSON object.
  std::vector<nlohmann::json> Events() {
    const GuestAnswer answer = Run(std::string("cat ") + Output);
    std::vector<nlohmann::json> events;
    std::size_t start = 0;
    while (start < answer.out.size()) {
      const std::size_t end = answer.out.find('\n', start);
      // A line still being written is read the next time.
      if (end == std::string::npos) break;
      const std::string line = answer.out.substr(start, end - start);
      nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      EXPECT_TRUE(event.is_object()) << "not a JSON object: " << line;
      events.push_back(std::move(event));
      start = end + 1;
    }
    return events;
  }

  static std::size_t Count(const std::vector<nlohmann::json>& events, const std::string& name) {
    std::size_t count = 0;
    for (const nlohmann::json& event : events) count += event.value("event", "") == name;
    return count;
  }

  // Until the station has written `count` events named `name`; the events then.
  std::vector<nlohmann::json> AwaitEvents(const std::string& name, std::size_t count) {
    const auto giveUp = Clock::now() + 120s;
    std::vector<nlohmann::json> events = Events();
    while (Count(events, name) < count && Clock::now() < giveUp) {
      std::this_thread::sleep_for(300ms);
      events = Events();
    }
    EXPECT_GE(Count(events, name), count)
        << "no " << name << " event #" << count << "; the station said:\n"
        << Run(std::string("cat ") + Output + " /tmp/station.err").out;
    return events;
  }

  bool unplugged_ = false;
};

TEST_F(VmStationTest, ProgramsABoardThenTheNextAfterTheAdapterIsReplugged) {
  Configure(AdapterPort, QuickDevice());
  const std::string image = Firmware().substr(0, ImageSize);
  const GuestAnswer start =
      Run("head -c " + std::to_string(ImageSize) + " /firmware.bin > /tmp/station.bin && rm -f " +
          Output + " /tmp/station.err /tmp/station.status && (" +
          Flash(AdapterPort, "--count 2 --json station /tmp/station.bin") + " >" + Output +
          " 2>/tmp/station.err; echo $? >/tmp/station.status) </dev/null >/dev/null 2>&1 &");
  ASSERT_EQ(start.status, 0) << start.err;

  std::vector<nlohmann::json> events = AwaitEvents("end", 1);
  ASSERT_EQ(Count(events, "end"), 1U);
  KelvarnSim& first = Device(AdapterPort);
  EXPECT_TRUE(first.TransferDone());
  EXPECT_TRUE(first.Image() == FilledImage(image)) << "the first board holds another image";

  // The board goes out with the adapter; the station must see it gone before the next one
  // comes, as a hand swapping boards gives it time to.
  std::string reply;
  ASSERT_TRUE(guest().Unplug(reply)) << reply;
  unplugged_ = true;
  const GuestAnswer gone =
      Run("timeout 30 sh -c 'while [ -e /dev/ttyUSB0 ]; do usleep 50000; done'");
  ASSERT_EQ(gone.status, 0) << "the guest kept /dev/ttyUSB0";
  events = AwaitEvents("waiting", 2);
  ASSERT_TRUE(guest().Plug(reply)) << reply;
  unplugged_ = false;

  events = AwaitEvents("totals", 1);
  const GuestAnswer status =
      Run("timeout 30 sh -c 'until [ -s /tmp/station.status ]; do usleep 50000; done' && cat "
          "/tmp/station.status");
  EXPECT_EQ(status.out, "0\n") << Run("cat /tmp/station.err").out;
  KelvarnSim& second = Device(AdapterPort);
  EXPECT_NE(&second, &first);
  EXPECT_TRUE(second.TransferDone());
  EXPECT_TRUE(second.Image() == FilledImage(image)) << "the second board holds another image";

  // The lines in their order: waiting, the first board to its end, waiting, the second, the
  // totals last.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().value("event", ""), "waiting") << events.front().dump();
  EXPECT_EQ(events.front().value("port", ""), AdapterPort.device) << events.front().dump();
  std::vector<nlohmann::json> ends;
  std::string order;  // w: waiting, e: a board's end
  for (const nlohmann::json& event : events) {
    const std::string name = event.value("event", "");
    if (name == "end") ends.push_back(event);
    if (name == "end" || name == "waiting") order += name[0] == 'e' ? 'e' : 'w';
    if (name != "totals") EXPECT_EQ(event.value("port", ""), AdapterPort.device) << event.dump();
  }
  EXPECT_EQ(order, "wewe");
  ASSERT_EQ(ends.size(), 2U);
  for (std::size_t board = 0; board < ends.size(); ++board) {
    SCOPED_TRACE(ends[board].dump());
    EXPECT_EQ(ends[board].value("ok", false), true);
    EXPECT_EQ(ends[board].value("board", 0), static_cast<int>(board) + 1);
  }
  const nlohmann::json totals = {{"event", "totals"}, {"done", 2}, {"failed", 0}};
  EXPECT_EQ(events.back(), totals);
}

}  // namespace
