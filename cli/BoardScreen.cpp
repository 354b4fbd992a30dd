// Several boards' reports made into one output, under one lock.
#include "cli/BoardScreen.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "device/Protocol.h"

namespace {

using Clock = BoardScreen::Clock;

// The bar is 20 marks wide, narrower than ProgressBar's default of 40, as the port, the stage, the
// rate and the time left share the line with it.
constexpr int BoardBarWidth = 20;
constexpr auto RedrawEvery = std::chrono::milliseconds(100);

// A day is far above any silence of a working board, and keeps the conversion in range.
Clock::duration HungAfter(double seconds) {
  // The clamp runs before the cast: 0 becomes one millisecond and a huge number becomes a day, so
  // the duration stays positive and fits the clock's type.
  const double bounded = std::clamp(seconds, 0.001, 86400.0);
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

}  // namespace

// All fields are guarded by the screen's mutex_ once the threads run. Boards live behind
// unique_ptr because each report keeps a reference to its Board, whose address must not change as
// boards_ grows.
struct BoardScreen::Board {
  std::string port;
  std::unique_ptr<BoardReport> report;
  std::unique_ptr<RunReport> json;  // --json: the board's events, written under the lock
  std::string stage = "Starting";
  LiveTransfer transfer;
  // Tenths of the transfer already written to a log, 0 to 10; it only grows, so no tenth is
  // written twice.
  int reportedTenths = 0;
  // When the board last reported anything; Look measures its silence from here.
  Clock::time_point lastSign{};
  // Set once, by the board's own Finished or by Look giving it up. From then on the report drops
  // every call, so the first end is the one that counts.
  bool ended = false;
  bool hung = false;
  std::optional<std::string> id;  // program: what the device answered to ID
  RunResult end;
};

// A board's thread's way in: every call takes the screen's lock, and none reaches the
// screen once the board has ended.
class BoardScreen::BoardReport : public RunReport {
 public:
  // Keeps references only, so the screen must outlive every thread that reports; the shared_ptr
  // each BoardThread holds sees to that.
  BoardReport(BoardScreen& screen, Board& board) : screen_(screen), board_(board) {}

  void Stage(ProgramStage stage) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (!board_.ended) screen_.Stage(board_, stage);
  }
  void Progress(int position, int maximum) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (!board_.ended) screen_.Progress(board_, position, maximum);
  }
  void Finished(FlashCommand command, const RunResult& result) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (!board_.ended) screen_.Finished(board_, command, result);
  }
  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (!board_.ended) screen_.Identified(board_, id, version);
  }
  void Alive() override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (!board_.ended) board_.lastSign = Clock::now();
  }

 private:
  BoardScreen& screen_;
  Board& board_;
};

BoardScreen::BoardScreen(const FlashRequest& request, std::ostream& out, std::ostream& err,
                         ErrorTerminal terminal)
    : request_(request),
      out_(out),
      err_(err),
      live_(terminal.terminal && terminal.cursorMoves && !request.quiet && !request.json),
      hungAfter_(HungAfter(request.hungAfterSeconds)) {
  const Clock::time_point now = Clock::now();
  for (const std::string& port : request_.ports) {
    portWidth_ = std::max(portWidth_, port.size());
    auto board = std::make_unique<Board>();
    board->port = port;
    board->report = std::make_unique<BoardReport>(*this, *board);
    if (request_.json) board->json = JsonReport(port, out_);
    // Silence counts from the screen's construction. Left at the clock's epoch, a board could look
    // hung at the first Look, before its thread had said anything.
    board->lastSign = now;
    boards_.push_back(std::move(board));
  }
}

// Defined here because Board is incomplete in the header, and destroying the unique_ptrs in
// boards_ needs the whole type.
BoardScreen::~BoardScreen() = default;

// Takes no lock: boards_ is filled in the constructor and not changed afterwards. An index out of
// range throws from at().
RunReport& BoardScreen::Report(std::size_t index) { return *boards_.at(index)->report; }

// Waits without a condition, so it may wake early, and an end told just before the wait is missed.
// Neither matters, as the caller runs Look after every return and `until` bounds the delay.
void BoardScreen::WaitForNews(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait_until(lock, until);
}

bool BoardScreen::Look(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  bool allEnded = true;
  for (const auto& board : boards_) {
    // `now` was taken before the lock, so a sign may be newer than it. The difference is then
    // negative and the board is kept.
    if (!board->ended && now - board->lastSign > hungAfter_) {
      RunResult result{ExitStatus::DeviceFailed, HungText(request_.hungAfterSeconds)};
      // What the blocks that went out did is known from its progress.
      if (board->transfer.started) {
        result.transfer = true;
        result.bytes = static_cast<std::uint64_t>(board->transfer.block) * BlockSize;
        result.seconds = std::chrono::duration<double>(now - board->transfer.start).count();
      }
      board->hung = true;
      // Calls the screen's own Finished, not the board's report: the lock is already held here,
      // and the report would lock the same non-recursive mutex again.
      Finished(*board, request_.command, result);
    }
    allEnded = allEnded && board->ended;
  }
  // An end wakes the command early, so Look can run more often than the screen should be redrawn.
  // The drawing after the last end is left to Close.
  if (live_ && !allEnded && now - drawn_ >= RedrawEvery) {
    Draw(false, now);
    drawn_ = now;
  }
  return allEnded;
}

// Asked after Look has returned true. False then means the board's own thread told its end, so
// joining it is a short wait; true means the thread may still sit in a driver call.
bool BoardScreen::Hung(std::size_t index) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return boards_.at(index)->hung;
}

ExitStatus BoardScreen::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (live_) Draw(true, Clock::now());
  int highest = 0;
  int failed = 0;
  std::vector<BoardEnd> ends;
  for (const auto& board : boards_) {
    const int status = static_cast<int>(board->end.status);
    // The highest number wins, not the first failure: statuses 0, 1 and 4 give 4, with two boards
    // counted as failed.
    highest = std::max(highest, status);
    failed += status != 0 ? 1 : 0;
    ends.push_back(BoardEnd{board->port, board->end});
  }
  if (request_.json) {
    // The ordered type writes the keys in the order they are set here, on one line like the other
    // events.
    nlohmann::ordered_json summary;
    summary["event"] = "summary";
    summary["status"] = highest;
    summary["boards"] = boards_.size();
    summary["failed"] = failed;
    out_ << summary.dump() << '\n';
  } else {
    WriteBoardsTable(out_, request_.command, ends);
  }
  out_ << std::flush;
  err_ << std::flush;
  return static_cast<ExitStatus>(highest);
}

// This and the private methods below expect mutex_ to be held by the caller; they do not take it
// themselves.
void BoardScreen::Stage(Board& board, ProgramStage stage) {
  const Clock::time_point now = Clock::now();
  board.lastSign = now;
  board.stage = ProgramStageText(stage);
  if (stage == ProgramStage::Transferring) {
    board.transfer.started = true;
    // The rate, the time left and a hung board's seconds are all measured from this moment.
    board.transfer.start = now;
  }
  if (board.json) {
    board.json->Stage(stage);
  } else if (!live_ && !request_.quiet) {
    out_ << board.port << ": " << board.stage << '\n' << std::flush;
  }
}

void BoardScreen::Identified(Board& board, const std::optional<std::string>& id,
                             const std::optional<std::string>& version) {
  board.lastSign = Clock::now();
  board.id = id;
  if (board.json) {
    board.json->Identified(id, version);
  } else if (!live_ && !request_.quiet) {
    if (const auto line = IdentityLine(id, version)) {
      out_ << board.port << ": " << *line << '\n' << std::flush;
    }
  }
}

void BoardScreen::Progress(Board& board, int position, int maximum) {
  board.lastSign = Clock::now();
  // JSON gets every position, the closing 0 included; the return below holds back only the counts
  // and the log lines.
  if (board.json) board.json->Progress(position, maximum);
  // 0 is the bar put back once the device acknowledged the end; the blocks stay counted.
  if (position <= 0) return;
  board.transfer.block = position;
  board.transfer.total = maximum;
  if (!board.json && !live_ && !request_.quiet) {
    // Whole tenths only: 42 percent gives 4, so the log has lines up to 40%.
    Tenths(board, board.transfer.Percent() / 10);
    err_ << std::flush;
  }
}

void BoardScreen::Finished(Board& board, FlashCommand command, const RunResult& result) {
  board.ended = true;
  board.end = result;
  // A live line has room for one line of text; the rest of the result follows below the closing
  // table.
  board.stage = FirstLine(result.text);
  if (board.json) {
    board.json->Finished(command, result);
  } else if (!live_) {
    ShowEnd(board, result);
  }
  // Wakes WaitForNews, so that the command sees the end without waiting out its interval.
  ended_.notify_all();
}

// A log's end of a board: what a single board's run says, each line with the port.
void BoardScreen::ShowEnd(Board& board, const RunResult& result) {
  if (result.status != ExitStatus::Success) {
    PrefixedLines(err_, board, result.text);
  } else if (request_.command == FlashCommand::Program) {
    // Fills in the tenths up to 100% that progress has not yet written, before the summary line.
    if (!request_.quiet) Tenths(board, 10);
    err_ << board.port << ": " << TransferSummary(result.bytes, result.seconds) << '\n'
         << std::flush;
  } else {
    PrefixedLines(out_, board, result.text);
  }
}

// A log gets a line per tenth of a transfer, none skipped.
void BoardScreen::Tenths(Board& board, int upTo) {
  // A jump from 19 to 42 percent writes 20%, 30% and 40%, since reportedTenths stood at 1 and upTo
  // is 4.
  while (board.reportedTenths < upTo) {
    ++board.reportedTenths;
    err_ << board.port << ": Progress: " << board.reportedTenths * 10 << "%\n";
  }
}

// Every line of a text with the board's port in front, as in a log each line is known by.
void BoardScreen::PrefixedLines(std::ostream& stream, const Board& board, const std::string& text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // On the last line `end` is npos and the count is huge, which substr cuts to what is left. An
    // empty text still gives one line with the port.
    stream << board.port << ": " << text.substr(start, end - start) << '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  stream << std::flush;
}

std::string BoardScreen::BoardLine(const Board& board, Clock::time_point now) const {
  std::string line = Padded(board.port, portWidth_) + "  ";
  // Done, the line says which device the board turned out to be.
  if (board.ended) return board.id ? line + board.stage + "  " + *board.id : line + board.stage;
  if (!board.transfer.started) return line + board.stage;
  // The stage is padded to 15 so that the bars of boards in different stages start in the same
  // column.
  return line + Padded(board.stage, 15) + "  " + board.transfer.Shown(BoardBarWidth, now);
}

void BoardScreen::Draw(bool last, Clock::time_point now) {
  std::string screen;
  // After a drawing the cursor stands below the block, so with three boards it goes up three rows,
  // and each line is then erased and written anew. This holds only while nothing else writes to
  // the terminal in between, which is why live_ silences the log lines.
  if (drawnOnce_) screen += "\x1b[" + std::to_string(boards_.size()) + "A";
  for (const auto& board : boards_) screen += "\r\x1b[K" + BoardLine(*board, now) + "\n";
  err_ << screen << std::flush;
  // After the last drawing nothing may move back up over it, as the table comes next.
  drawnOnce_ = !last;
}
