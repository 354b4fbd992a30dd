// Form1 on a real X server (an Xvfb of the test's own, the xcb platform) through a long
// transfer: a desktop's window manager pings the window (_NET_WM_PING) and offers to kill a
// program whose window does not answer; the window must answer, and still act on no click.
//
// The window manager's side is played by a second X connection on a thread of its own, as a
// window manager is a client of its own: the window's thread is busy with the blocks.
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "tests/ui/WindowFixture.h"
#include "tests/ui/WindowManagerX.h"
#include "testkit/XDisplay.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

XDisplay* display = nullptr;

using WindowOnX = WindowFixture;

TEST_F(WindowOnX, AnswersTheWindowManagersPingThroughALongTransferAndIgnoresAClick) {
  SimConfig config = QuickWindowDevice();
  config.latencyTimer = 100ms;  // each answer held to the next tick: 100 blocks take 10 s
  KelvarnSim& sim = OpenPort(1, config);
  form->Edit2->setText(QString::fromStdString(files.File("fw.bin", PatternBytes(100 * 128))));
  const auto window = static_cast<unsigned long>(form->winId());
  const QPoint program = form->Button3->mapTo(form.get(), form->Button3->rect().center());

  WindowManager manager(display->Name());
  ASSERT_TRUE(manager.Connected());
  ASSERT_TRUE(manager.TakesPings(window));
  // Idle, the window answers from its event loop: the ping itself works.
  std::optional<std::chrono::milliseconds> idle;
  std::atomic<bool> idlePingDone{false};
  std::thread idlePing([&] {
    idle = manager.Ping(window, 2000ms);
    idlePingDone = true;
  });
  WaitFor([&] { return idlePingDone.load(); }, 2500);
  idlePing.join();
  ASSERT_TRUE(idle.has_value()) << "no answer even from an idle window";

  // During the blocks, from two seconds in until some three before their end.
  std::vector<std::optional<std::chrono::milliseconds>> answers;
  std::size_t linesBeforeTheClick = 0;
  std::thread pinger([&] {
    const auto deadline = Clock::now() + 60s;
    while (sim.Frames().size() < 20 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    linesBeforeTheClick = sim.Lines().size();
    manager.Click(window, program.x(), program.y());
    while (sim.Frames().size() < 70 && !sim.EotReceived() && Clock::now() < deadline) {
      answers.push_back(manager.Ping(window, 1500ms));
      std::this_thread::sleep_for(300ms);
    }
  });
  Click(form->Button3);
  pinger.join();

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_TRUE(sim.TransferDone());
  ASSERT_GE(answers.size(), 3u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].has_value())
        << "ping " << i << " of " << answers.size() << " unanswered within 1.5 s";
  }
  // Time for a click that was kept to act, as it would once the event loop runs again.
  QTest::qWait(1000);
  EXPECT_EQ(sim.Lines().size(), linesBeforeTheClick) << "the click started another Program";
  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
}

// The X display and the application exist only while tests run, not while they are listed.
class XApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<XDisplay>();
    display = server_.get();
    qputenv("DISPLAY", QByteArray::fromStdString(server_->Name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    application_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    application_.reset();
    display = nullptr;
    server_.reset();
  }

 private:
  int argc_ = 1;
  char name_[16] = "test_ui_x11";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<XDisplay> server_;
  std::unique_ptr<QApplication> application_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XApplication);
  return RUN_ALL_TESTS();
}
