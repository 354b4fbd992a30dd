// station FILE: the production line's fixture loop. Each port has a thread of its own that
// goes round and round: wait until a board is in (its port opens and "ID" is answered),
// program it as `program` does, show the result, wait until the board is out (the port
// goes, the line hangs up, or "ID" is no longer answered), and wait for the next. Boards
// on two ports hold each other up in nothing; only the counting is shared.
//
// Ctrl-C ends the station between boards: the first stops the waiting and lets the boards
// in progress finish, the second abandons them too.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/AttemptLog.h"
#include "cli/Flash.h"
#include "cli/StationScreen.h"
#include "cli/StationSignals.h"
#include "device/Operations.h"

namespace {

using Clock = std::chrono::steady_clock;

// Often enough that a board put in is taken at once, seldom enough that a waiting station
// costs next to nothing.
constexpr auto LookForBoardEvery = std::chrono::milliseconds(500);
constexpr auto LookForGoneEvery = std::chrono::seconds(1);
constexpr auto LookAtCtrlCEvery = std::chrono::milliseconds(100);
// A board that misses one "ID" may only be busy starting its new firmware; a second miss in
// a row is a board powered off or taken out. (A line that fails says so at once.)
constexpr int MissesForGone = 2;

struct Station {
  Station(const FlashRequest& asked, StationScreen& shown, std::ostream& errors)
      : request(asked), screen(shown), err(errors) {
    request.command = FlashCommand::Program;
    busy.assign(request.ports.size(), false);
  }

  // The caller holds `mutex`.
  bool NoMoreBoards() const { return stopping || (request.count > 0 && claimed >= request.count); }

  FlashRequest request;
  StationScreen& screen;
  std::ostream& err;          // a trace to "-" goes here
  AttemptLog* log = nullptr;  // --log: every board's attempt, shared by all ports
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;  // Ctrl-C, or a failure every board would have
  int claimed = 0;        // boards begun, on all ports
  std::vector<bool> busy;
  std::size_t running = 0;  // ports' threads not yet ended
  std::atomic<bool> abandon{false};
};

// A board's run tells the screen; the station's second Ctrl-C reaches it here.
class BoardReport : public RunReport {
 public:
  BoardReport(RunReport& shown, const std::atomic<bool>& abandon)
      : shown_(shown), abandon_(abandon) {}
  void Stage(ProgramStage stage) override { shown_.Stage(stage); }
  void Progress(int position, int maximum) override { shown_.Progress(position, maximum); }
  void Finished(FlashCommand command, const RunResult& result) override {
    shown_.Finished(command, result);
  }
  void Alive() override { shown_.Alive(); }
  bool ClosingAsked() override { return abandon_.load(); }

 private:
  RunReport& shown_;
  const std::atomic<bool>& abandon_;
};

// Waits `time` unless the station takes no more boards meanwhile: true when it does not.
bool Pause(Station& station, Clock::duration time) {
  std::unique_lock<std::mutex> lock(station.mutex);
  return station.wake.wait_for(lock, time, [&station] { return station.NoMoreBoards(); });
}

// How a port whose board is out fails its open. A COM port without its adapter has no
// serial device behind it: Wine's answers so, where a Windows driver says "not found".
bool BoardMissing(ComErrorKind kind) {
  return kind == ComErrorKind::NotFound || kind == ComErrorKind::NotSerial;
}

// What the board in the port says it is; nothing while no board is in. A fixed port opens
// with or without a board: only an answer tells. `problem`: why the port does not open,
// when that is more than its device not being there.
std::optional<std::string> LookForBoard(const PortChoice& choice, std::string& problem) {
  SerialPort port(ComDeviceName(choice.number));
  if (!OpenChosenPortQuietly(choice, port)) {
    const ComError& error = port.LastError();
    problem = BoardMissing(error.kind) ? "" : ComErrorText(error);
    return std::nullopt;
  }
  problem.clear();
  OperationEvents quiet;
  const IdentifyResult answer = Identify(port, quiet);
  port.Close();
  if (answer.replies.empty()) return std::nullopt;
  return answer.ok ? answer.identity : answer.replies.front();
}

// True once the board is out; false when the station takes no more boards first. The port
// stays open meanwhile, so that an adapter pulled out or a line hung up fails its read.
bool WaitUntilGone(Station& station, const PortChoice& choice) {
  SerialPort port(ComDeviceName(choice.number));
  if (!OpenChosenPortQuietly(choice, port)) return true;
  OperationEvents quiet;
  int misses = 0;
  while (!Pause(station, LookForGoneEvery)) {
    const OperationResult answer = SendText(port, "ID", quiet);
    if (answer.ok) {
      misses = 0;
    } else if (answer.portError.kind == ComErrorKind::Gone || ++misses >= MissesForGone) {
      return true;
    }
  }
  return false;
}

// A failure that the next board would meet as well: the file, the access code, the trace.
bool EveryBoardWouldFail(ExitStatus status) {
  return status == ExitStatus::FileProblem || status == ExitStatus::Usage;
}

RunResult ProgramBoard(Station& station, std::size_t index) {
  const FlashRequest& request = station.request;
  const std::string& name = request.ports[index];
  std::string trace = request.trace;
  if (request.ports.size() > 1 && !trace.empty()) trace = TraceFileFor(trace, name);
  BoardReport report(station.screen.Report(index), station.abandon);
  // Where the run's stderr goes: only a trace to "-" writes there.
  std::ostringstream unused;
  std::ostream& err = trace == "-" ? station.err : unused;
  RunResult result;
  try {
    BoardRun run{request, name, trace};
    run.log = station.log;
    result = RunBoard(run, report, err);
  } catch (const std::exception& error) {
    result = RunResult{ExitStatus::DeviceFailed, error.what()};
  }
  if (station.abandon.load() && result.status != ExitStatus::Success) {
    result.text = "stopped by Ctrl-C\n" + result.text;
  }
  return result;
}

// What the board says it is once one is in; nothing when the station takes no more boards
// first. A port that does not open for another reason than its absence says why, once.
std::optional<std::string> WaitForBoard(Station& station, std::size_t index,
                                        const PortChoice& choice) {
  {
    const std::lock_guard<std::mutex> lock(station.mutex);
    if (station.NoMoreBoards()) return std::nullopt;
  }
  station.screen.Waiting(index, "");
  std::string shown;
  while (true) {
    std::string problem;
    std::optional<std::string> identity = LookForBoard(choice, problem);
    if (identity) return identity;
    if (problem != shown) {
      shown = problem;
      station.screen.Waiting(index, problem);
    }
    if (Pause(station, LookForBoardEvery)) return std::nullopt;
  }
}

// One port's round: waiting, programming, waiting for the board to go, until the station
// takes no more boards.
void ServePort(Station& station, std::size_t index, const PortChoice& choice) {
  while (true) {
    const std::optional<std::string> identity = WaitForBoard(station, index, choice);
    if (!identity) return;
    int board = 0;
    {
      const std::lock_guard<std::mutex> lock(station.mutex);
      if (station.NoMoreBoards()) return;
      board = ++station.claimed;
      station.busy[index] = true;
    }
    station.screen.Started(index, board, *identity);
    const RunResult result = ProgramBoard(station, index);
    station.screen.Ended(index, result);
    {
      const std::lock_guard<std::mutex> lock(station.mutex);
      station.busy[index] = false;
      if (EveryBoardWouldFail(result.status) && !station.stopping) {
        station.stopping = true;
        station.screen.Notice("Ending the station: every board would fail the same way");
      }
      station.wake.notify_all();
      if (station.NoMoreBoards()) return;
    }
    if (!WaitUntilGone(station, choice)) return;
  }
}

void PortThread(Station& station, std::size_t index, PortChoice choice) {
  try {
    ServePort(station, index, choice);
  } catch (const std::exception& error) {
    station.screen.Notice(station.request.ports[index] + ": " + error.what());
  }
  const std::lock_guard<std::mutex> lock(station.mutex);
  --station.running;
  station.wake.notify_all();
}

// "COM3's board is", "COM3's and COM4's boards are": those the first Ctrl-C lets finish,
// and how many.
std::pair<std::string, int> BoardsInProgress(const Station& station) {
  std::string names;
  int count = 0;
  for (std::size_t i = 0; i < station.busy.size(); ++i) {
    if (!station.busy[i]) continue;
    if (count++ > 0) names += " and ";
    names += station.request.ports[i] + "'s";
  }
  return {names + (count == 1 ? " board is" : " boards are"), count};
}

// The first Ctrl-C ends the waiting, the second the boards in progress.
void TakeCtrlC(Station& station, int asked) {
  const std::lock_guard<std::mutex> lock(station.mutex);
  const auto [boards, count] = BoardsInProgress(station);
  if (asked >= 2 && !station.abandon.load()) {
    station.abandon = true;
    if (count > 0) station.screen.Notice("Ctrl-C again: stopping the boards in progress");
  }
  if (!station.stopping) {
    station.stopping = true;
    if (count == 0) {
      station.screen.Notice("Ctrl-C: ending the station");
    } else {
      station.screen.Notice("Ctrl-C: ending once " + boards + " done; Ctrl-C again stops " +
                            (count == 1 ? "it" : "them"));
    }
  }
  station.wake.notify_all();
}

}  // namespace

ExitStatus RunStation(const FlashRequest& request, std::ostream& out, std::ostream& err,
                      ErrorTerminal terminal) {
  std::vector<PortChoice> choices;
  for (const std::string& name : request.ports) {
    std::string problem;
    const std::optional<PortChoice> choice = ParsePortName(name, problem);
    if (!choice) {
      err << "kelvarn-flash: " << problem << '\n';
      return ExitStatus::Usage;
    }
    choices.push_back(*choice);
  }
  // Opened once, before any board is looked at: a station that cannot keep its record
  // does not start.
  AttemptLog log;
  if (!OpenRunLog(request, log, err)) return ExitStatus::FileProblem;
  StationScreen screen(request, out, err, terminal);
  Station station(request, screen, err);
  if (!request.log.empty()) station.log = &log;
  const StopRequests ctrlC;
  if (!ctrlC.Installed()) {
    screen.Notice("kelvarn-flash: Ctrl-C cannot be caught: it ends the station at once");
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    {
      const std::lock_guard<std::mutex> lock(station.mutex);
      ++station.running;
    }
    try {
      threads.emplace_back([&station, i, &choices] { PortThread(station, i, choices[i]); });
    } catch (const std::system_error& error) {
      // The other ports go on without it.
      screen.Notice(request.ports[i] + ": cannot start: " + error.what());
      const std::lock_guard<std::mutex> lock(station.mutex);
      --station.running;
    }
  }
  int noticed = 0;
  while (true) {
    const int asked = ctrlC.Count();
    if (asked > noticed) {
      noticed = asked;
      TakeCtrlC(station, asked);
    }
    screen.Redraw(Clock::now());
    std::unique_lock<std::mutex> lock(station.mutex);
    if (station.running == 0) break;
    station.wake.wait_for(lock, LookAtCtrlCEvery);
  }
  for (std::thread& thread : threads) thread.join();
  return screen.Close();
}
