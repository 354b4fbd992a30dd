// Several boards in one command: a thread per board, each over a port object of its own,
// all telling one screen. A board that fails stops no other; one whose driver never returns
// from a call holds neither the others nor the command: past the limit it is reported as
// hung, and its thread, which owns everything it still uses, is left to the process's end.
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "cli/AttemptLog.h"
#include "cli/BoardScreen.h"
#include "cli/Flash.h"

namespace {

constexpr auto LookEvery = std::chrono::milliseconds(100);

// All a board's thread uses, held by the thread as much as by the command, so that a
// thread left behind never reaches anything already gone.
struct BoardThread {
  FlashRequest request;
  std::size_t index = 0;
  PortPlatform* platform = nullptr;
  std::shared_ptr<BoardScreen> screen;
  std::shared_ptr<AttemptLog> log;  // null without --log
  // Where the run's stderr goes; a board's trace is never "-", so nothing is expected.
  std::ostringstream err;
};

void RunOneBoard(const std::shared_ptr<BoardThread>& board) {
  const FlashRequest& request = board->request;
  const std::string& port = request.ports[board->index];
  const std::string trace = request.trace.empty() ? "" : TraceFileFor(request.trace, port);
  RunReport& report = board->screen->Report(board->index);
  RunResult result;
  try {
    result = RunBoard(BoardRun{request, port, trace, board->platform, board->log.get()}, report,
                      board->err);
  } catch (const std::exception& error) {
    result = RunResult{ExitStatus::DeviceFailed, error.what()};
  }
  report.Finished(request.command, result);
}

}  // namespace

ExitStatus RunBoards(const FlashRequest& request, std::ostream& out, std::ostream& err,
                     ErrorTerminal terminal, const BoardsSetup& setup) {
  // Opened once for all the boards, before any is sent anything.
  std::shared_ptr<AttemptLog> log;
  if (!request.log.empty()) {
    log = std::make_shared<AttemptLog>();
    if (!OpenRunLog(request, *log, err)) return ExitStatus::FileProblem;
  }
  auto screen = std::make_shared<BoardScreen>(request, out, err, terminal);
  std::vector<std::thread> threads(request.ports.size());
  for (std::size_t i = 0; i < request.ports.size(); ++i) {
    auto board = std::make_shared<BoardThread>();
    board->request = request;
    board->index = i;
    const auto platform = setup.platforms.find(request.ports[i]);
    if (platform != setup.platforms.end()) board->platform = platform->second;
    board->screen = screen;
    board->log = log;
    try {
      threads[i] = std::thread([board] { RunOneBoard(board); });
    } catch (const std::system_error& error) {
      // The others go on: a board that cannot start is that board's failure.
      screen->Report(i).Finished(
          request.command,
          RunResult{ExitStatus::DeviceFailed, std::string("cannot start: ") + error.what()});
    }
  }
  while (!screen->Look(BoardScreen::Clock::now())) {
    screen->WaitForNews(BoardScreen::Clock::now() + LookEvery);
  }
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (!threads[i].joinable()) continue;
    if (screen->Hung(i)) {
      threads[i].detach();
    } else {
      threads[i].join();
    }
  }
  return screen->Close();
}
