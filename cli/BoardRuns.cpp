// Several boards in one command: this program started once per port, all at once, each
// child telling its run as JSON events on a pipe. The serial module keeps one state per
// process, so a board per process is what lets the boards run side by side; a board that
// fails stops no other. Here the children's events become one screen (a line per board,
// redrawn in place on a terminal; each board's lines prefixed with its port in a log) and
// a closing table.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "cli/BoardProcess.h"
#include "cli/Flash.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BoardBarWidth = 20;
constexpr auto RedrawEvery = std::chrono::milliseconds(100);

struct Board {
  std::string port;
  std::unique_ptr<BoardProcess> process;
  std::thread reader;
  // Filled by the reader thread, under the lock.
  std::string partial;
  std::deque<std::string> lines;
  bool ended = false;
  // The main thread's view of the run.
  std::string stage = "Starting";
  long long block = 0;
  long long total = 0;
  bool transferring = false;
  Clock::time_point transferStart{};
  int reportedTenths = 0;
  bool finished = false;
  JsonEvent end;
  int status = 0;
  // What the child said that is no event (its own complaints), while it cannot be shown.
  std::vector<std::string> said;
};

constexpr std::size_t KeptComplaintLines = 20;

// A text's first line, for the one line a board has in the table and on the screen.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The lines after the first; empty for a text of one line.
std::string RestLines(const std::string& text) {
  const std::size_t end = text.find('\n');
  return end == std::string::npos ? std::string() : text.substr(end + 1);
}

// Only the statuses of the command's table mean something to a script: an end of any other
// kind (a crash, a kill, an exit code of nobody's choosing) is the device's run failing.
int StatusOf(const BoardExit& exit) {
  if (!exit.exited) return static_cast<int>(ExitStatus::DeviceFailed);
  const bool known = exit.status >= static_cast<int>(ExitStatus::Success) &&
                     exit.status <= static_cast<int>(ExitStatus::StoreFailed);
  return known ? exit.status : static_cast<int>(ExitStatus::DeviceFailed);
}

// A board's trace file: FILE with the port's own name after it.
std::string TraceFileFor(const std::string& file, const std::string& port) {
  const std::size_t slash = port.find_last_of("/\\");
  std::string name = slash == std::string::npos ? port : port.substr(slash + 1);
  for (char& c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) c = '_';
  }
  return file + "." + name;
}

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Fixed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int Percent(const Board& board) {
  if (board.total <= 0) return 0;
  return static_cast<int>(std::min<long long>(100, 100 * board.block / board.total));
}

class BoardScreen {
 public:
  BoardScreen(const FlashRequest& request, std::ostream& out, std::ostream& err,
              ErrorTerminal terminal)
      : request_(request),
        out_(out),
        err_(err),
        live_(terminal.terminal && terminal.cursorMoves && !request.quiet && !request.json) {}

  ExitStatus Run() {
    for (const std::string& port : request_.ports) {
      portWidth_ = std::max(portWidth_, port.size());
      boards_.push_back(std::make_unique<Board>());
      boards_.back()->port = port;
    }
    for (std::size_t i = 0; i < boards_.size(); ++i) Start(i);
    Follow();
    int highest = 0;
    for (const auto& board : boards_) {
      if (board->reader.joinable()) board->reader.join();
      if (board->process) {
        const BoardExit exit = board->process->Wait();
        board->status = StatusOf(exit);
        if (!board->finished) Unfinished(*board, exit);
      }
      highest = std::max(highest, board->status);
    }
    if (live_) {
      Draw(true);
      for (const auto& board : boards_) {
        for (const std::string& line : board->said) err_ << Prefix(*board) << line << '\n';
      }
    }
    if (request_.json) {
      int failed = 0;
      for (const auto& board : boards_) failed += board->status != 0 ? 1 : 0;
      out_ << "{\"event\":\"summary\",\"status\":" << highest << ",\"boards\":" << boards_.size()
           << ",\"failed\":" << failed << "}\n";
    } else {
      Table();
    }
    out_ << std::flush;
    err_ << std::flush;
    return static_cast<ExitStatus>(highest);
  }

 private:
  void Start(std::size_t index) {
    Board& board = *boards_[index];
    try {
      board.process = std::make_unique<BoardProcess>(BoardArguments(request_, index));
    } catch (const std::runtime_error& error) {
      // The others go on: one board that cannot start is that board's failure.
      board.ended = true;
      End(board, std::string("cannot start: ") + error.what(), ExitStatus::DeviceFailed);
      return;
    }
    board.reader = std::thread([this, &board] {
      std::string chunk;
      while (board.process->Read(chunk)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        board.partial += chunk;
        for (std::size_t end = board.partial.find('\n'); end != std::string::npos;
             end = board.partial.find('\n')) {
          std::string line = board.partial.substr(0, end);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          board.lines.push_back(std::move(line));
          board.partial.erase(0, end + 1);
        }
        changed_.notify_one();
      }
      const std::lock_guard<std::mutex> lock(mutex_);
      board.ended = true;
      changed_.notify_one();
    });
  }

  void Follow() {
    Clock::time_point drawn{};
    while (true) {
      std::vector<std::pair<Board*, std::string>> lines;
      bool allEnded = true;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, RedrawEvery);
        for (const auto& board : boards_) {
          while (!board->lines.empty()) {
            lines.emplace_back(board.get(), std::move(board->lines.front()));
            board->lines.pop_front();
          }
          allEnded = allEnded && board->ended;
        }
      }
      for (auto& [board, line] : lines) Take(*board, line);
      if (live_ && Clock::now() - drawn >= RedrawEvery) {
        Draw(false);
        drawn = Clock::now();
      }
      if (allEnded) return;
    }
  }

  std::string Prefix(const Board& board) const { return board.port + ": "; }

  // Every line of a text with the board's port in front, as in a log each line is known by.
  void PrefixedLines(std::ostream& stream, const Board& board, const std::string& text) const {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = text.find('\n', start);
      stream << Prefix(board) << text.substr(start, end - start) << '\n';
      if (end == std::string::npos) break;
      start = end + 1;
    }
    stream << std::flush;
  }

  // A board that has no end of its own: one that could not start, or whose child ended
  // without saying how its run went. It gets the end event a child would have written.
  void End(Board& board, const std::string& text, ExitStatus status) {
    board.finished = true;
    board.status = static_cast<int>(status);
    RunResult result{status, text};
    // What the blocks that went out did is known from the child's progress events.
    if (board.transferring) {
      result.transfer = true;
      result.bytes = static_cast<std::uint64_t>(board.block) * 128;
      const std::chrono::duration<double> took = Clock::now() - board.transferStart;
      result.seconds = took.count();
    }
    board.end = JsonEvent{};
    board.end.event = "end";
    board.end.status = board.status;
    board.end.text = text;
    board.end.transfer = result.transfer;
    board.end.bytes = static_cast<double>(result.bytes);
    board.end.seconds = result.seconds;
    board.end.rate = result.seconds > 0 ? board.end.bytes / result.seconds : 0;
    board.stage = FirstLine(text);
    if (request_.json) {
      JsonReport(board.port, out_)->Finished(request_.command, result);
    } else if (!live_) {
      PrefixedLines(err_, board, text);
    }
  }

  void Unfinished(Board& board, const BoardExit& exit) {
    std::string text = "ended without a result (" + exit.how + ")";
    // With --json its complaints can go nowhere else; elsewhere they were shown already.
    if (request_.json) {
      for (const std::string& line : board.said) text += "\n" + line;
    }
    // A child that stopped on a failure of its own (a usage error, say) keeps its status;
    // one that said nothing of its run succeeded at nothing.
    const int status = StatusOf(exit);
    End(board, text, status != 0 ? static_cast<ExitStatus>(status) : ExitStatus::DeviceFailed);
  }

  void Take(Board& board, const std::string& line) {
    JsonEvent event;
    if (!ParseJsonEvent(line, event)) {
      // Not an event (a child's own complaint): shown for what it is where that does not
      // break the output, kept for later where it would.
      if (live_ || request_.json) {
        if (board.said.size() < KeptComplaintLines) board.said.push_back(line);
      } else {
        PrefixedLines(err_, board, line);
      }
      return;
    }
    // One end per board: anything after it is no longer that board's run.
    if (board.finished) return;
    if (request_.json) out_ << line << '\n' << std::flush;
    if (event.event == "stage") {
      board.stage = event.text;
      if (event.stage == "programming") {
        board.transferring = true;
        board.transferStart = Clock::now();
      }
      if (!live_ && !request_.json && !request_.quiet) {
        out_ << Prefix(board) << event.text << '\n' << std::flush;
      }
    } else if (event.event == "progress") {
      board.block = event.block;
      board.total = event.total;
      if (!live_ && !request_.json && !request_.quiet) {
        const int tenths = Percent(board) / 10;
        while (board.reportedTenths < tenths) {
          ++board.reportedTenths;
          err_ << Prefix(board) << "Progress: " << board.reportedTenths * 10 << "%\n";
        }
        err_ << std::flush;
      }
    } else if (event.event == "end") {
      board.finished = true;
      board.end = event;
      board.stage = FirstLine(event.text);
      if (live_ || request_.json) return;
      if (event.status != 0) {
        PrefixedLines(err_, board, event.text);
      } else if (request_.command == FlashCommand::Program) {
        if (!request_.quiet && board.reportedTenths < 10) {
          while (board.reportedTenths < 10) {
            ++board.reportedTenths;
            err_ << Prefix(board) << "Progress: " << board.reportedTenths * 10 << "%\n";
          }
        }
        err_ << Prefix(board)
             << TransferSummary(static_cast<std::uint64_t>(event.bytes), event.seconds) << '\n'
             << std::flush;
      } else {
        PrefixedLines(out_, board, event.text);
      }
    }
  }

  std::string BoardLine(const Board& board) const {
    std::string line = Padded(board.port, portWidth_) + "  ";
    if (!board.transferring || board.finished) return line + board.stage;
    const std::string bar = ProgressBar(Percent(board), BoardBarWidth);
    line += Padded(board.stage, 15) + "  " + bar;
    const std::chrono::duration<double> elapsed = Clock::now() - board.transferStart;
    if (board.block > 0 && elapsed.count() > 0) {
      const double rate = static_cast<double>(board.block) * 128 / 1024 / elapsed.count();
      line += "  " + Fixed(rate, "%.1f KiB/s");
      const std::string left =
          TimeLeft(static_cast<int>(board.block), static_cast<int>(board.total), elapsed.count());
      if (!left.empty()) line += "  " + left;
    }
    return line;
  }

  void Draw(bool last) {
    std::string screen;
    if (drawnOnce_) screen += "\x1b[" + std::to_string(boards_.size()) + "A";
    for (const auto& board : boards_) screen += "\r\x1b[K" + BoardLine(*board) + "\n";
    err_ << screen << std::flush;
    drawnOnce_ = !last;
  }

  void Table() {
    const bool program = request_.command == FlashCommand::Program;
    std::size_t outcomeWidth = 7;
    for (const auto& board : boards_) {
      outcomeWidth = std::max(outcomeWidth, FirstLine(board->end.text).size());
    }
    out_ << Padded("PORT", portWidth_) << "  "
         << (program ? Padded("OUTCOME", outcomeWidth) + "  " + Padded("BYTES", 10) + "  " +
                           Padded("TIME", 9) + "  RATE"
                     : std::string("OUTCOME"))
         << '\n';
    for (const auto& board : boards_) {
      const JsonEvent& end = board->end;
      std::string row =
          Padded(board->port, portWidth_) + "  " + Padded(FirstLine(end.text), outcomeWidth);
      if (program) {
        const bool sent = end.transfer;
        row += "  " + Padded(sent ? Fixed(end.bytes, "%.0f") : "-", 10);
        row += "  " + Padded(sent ? Fixed(end.seconds, "%.1f s") : "-", 9);
        row += "  " + (sent && end.seconds > 0 ? Fixed(end.rate / 1024, "%.1f KiB/s") : "-");
      }
      while (!row.empty() && row.back() == ' ') row.pop_back();
      out_ << row << '\n';
    }
    Afterword();
  }

  // The rest of the boards' multi-line texts, each text once: the same advice for every
  // board needs saying only once, and without the ports, when all that have one share it.
  void Afterword() {
    std::vector<std::pair<std::string, std::vector<std::string>>> rests;
    std::size_t withRest = 0;
    for (const auto& board : boards_) {
      const std::string rest = RestLines(board->end.text);
      if (rest.empty()) continue;
      ++withRest;
      const auto same = std::find_if(rests.begin(), rests.end(),
                                     [&](const auto& known) { return known.first == rest; });
      if (same == rests.end()) {
        rests.push_back({rest, {board->port}});
      } else {
        same->second.push_back(board->port);
      }
    }
    for (const auto& [rest, ports] : rests) {
      std::string prefix;
      if (ports.size() < withRest || rests.size() > 1) {
        for (const std::string& port : ports) prefix += (prefix.empty() ? "" : ", ") + port;
        prefix += ": ";
      }
      std::size_t start = 0;
      while (true) {
        const std::size_t end = rest.find('\n', start);
        out_ << prefix << rest.substr(start, end - start) << '\n';
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
  }

  const FlashRequest& request_;
  std::ostream& out_;
  std::ostream& err_;
  bool live_;
  std::size_t portWidth_ = 4;
  std::vector<std::unique_ptr<Board>> boards_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool drawnOnce_ = false;
};

}  // namespace

std::vector<std::string> BoardArguments(const FlashRequest& request, std::size_t board) {
  std::vector<std::string> args = {"--json", "--port", request.ports[board]};
  if (!request.trace.empty()) {
    args.insert(args.end(), {"--trace", TraceFileFor(request.trace, request.ports[board])});
  }
  switch (request.command) {
    case FlashCommand::Ident:
      args.push_back("ident");
      break;
    case FlashCommand::Send:
      args.insert(args.end(), {"send", "--", request.argument});
      break;
    case FlashCommand::Program:
      args.insert(args.end(), {"program", "--", request.argument});
      break;
    case FlashCommand::ListPorts:
      args.push_back("list-ports");
      break;
    case FlashCommand::AccessCode:
      args.insert(args.end(), {"access-code", request.argument});
      break;
  }
  return args;
}

ExitStatus RunBoards(const FlashRequest& request, std::ostream& out, std::ostream& err,
                     ErrorTerminal terminal) {
  BoardScreen screen(request, out, err, terminal);
  return screen.Run();
}
