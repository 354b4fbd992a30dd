// The receive wait through the real window, with its real limit: an answer just inside the
// 20 s must be taken.
#include <chrono>
#include <thread>

#include "tests/ui/WindowFixture.h"

namespace {

using namespace std::chrono;

// Qt gives a default timer of 20 s or more whole-second precision: its due time is rounded to
// the nearest second of the monotonic clock. Started at .4 s past a second, such a timer ends
// a 20 s wait at 19.6 s; wait for that moment so that a coarse Timer1 shows every time.
void WaitUntilFourTenthsPastASecond() {
  const auto now = steady_clock::now();
  auto at = time_point_cast<seconds>(now) + milliseconds(400);
  if (at <= now) at += seconds(1);
  std::this_thread::sleep_until(at);
}

using LongWait = WindowFixture;

TEST_F(LongWait, ReceiveAnsweredAfterNineteenPointSevenSecondsIsTaken) {
  SimConfig config = QuickWindowDevice();
  config.delays[SimCommand::Receive] = milliseconds(19'700);
  KelvarnSim& sim = OpenPort(1, config);
  ASSERT_EQ(form->ReceiveLimitMs, 20'000);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(300))));

  WaitUntilFourTenthsPastASecond();
  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_TRUE(sim.TransferDone());
}

}  // namespace
