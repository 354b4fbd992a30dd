// The station's ports' reports made into one output, under one lock.
#include "cli/StationScreen.h"

#include <algorithm>

#include "cli/Json.h"

namespace {

using Clock = StationScreen::Clock;

constexpr int PortBarWidth = 20;

}  // namespace

struct StationScreen::Port {
  enum class State { Waiting, Programming, Done, Failed };

  std::string name;
  std::unique_ptr<PortReport> report;
  std::unique_ptr<RunReport> json;  // --json: the board's events, written under the lock
  State state = State::Waiting;
  std::string text;  // waiting's problem, the stage, or the end's words
  int board = 0;
  std::string identity;  // what the board answered when it came in
  LiveTransfer transfer;
};

// A board's run's way in: every call takes the screen's lock.
class StationScreen::PortReport : public RunReport {
 public:
  PortReport(StationScreen& screen, Port& port) : screen_(screen), port_(port) {}

  void Stage(ProgramStage stage) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    port_.text = ProgramStageText(stage);
    if (stage == ProgramStage::Transferring) {
      port_.transfer.started = true;
      port_.transfer.start = Clock::now();
    }
    if (port_.json) port_.json->Stage(stage);
    screen_.changed_ = true;
  }
  void Progress(int position, int maximum) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (port_.json) port_.json->Progress(position, maximum);
    // 0 is the bar put back once the device acknowledged the end; the blocks stay counted.
    if (position <= 0) return;
    port_.transfer.block = position;
    port_.transfer.total = maximum;
    screen_.changed_ = true;
  }
  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    const std::lock_guard<std::mutex> lock(screen_.mutex_);
    if (port_.json) port_.json->Identified(id, version);
  }
  // The station tells the end itself (Ended), with the board's counting.
  void Finished(FlashCommand command, const RunResult& result) override {
    (void)command;
    (void)result;
  }

 private:
  StationScreen& screen_;
  Port& port_;
};

StationScreen::StationScreen(const FlashRequest& request, std::ostream& out, std::ostream& err,
                             ErrorTerminal terminal)
    : request_(request),
      out_(out),
      err_(err),
      live_(terminal.terminal && terminal.cursorMoves && !request.quiet && !request.json) {
  for (const std::string& name : request_.ports) {
    portWidth_ = std::max(portWidth_, name.size() + 1);
    auto port = std::make_unique<Port>();
    port->name = name;
    port->report = std::make_unique<PortReport>(*this, *port);
    ports_.push_back(std::move(port));
  }
}

StationScreen::~StationScreen() = default;

RunReport& StationScreen::Report(std::size_t index) { return *ports_.at(index)->report; }

void StationScreen::Waiting(std::size_t index, const std::string& problem) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Port& port = *ports_.at(index);
  port.state = Port::State::Waiting;
  port.text = problem;
  port.json.reset();
  changed_ = true;
  if (request_.json) {
    JsonValue line;
    line["event"] = "waiting";
    line["port"] = port.name;
    if (!problem.empty()) line["text"] = problem;
    out_ << JsonText(line) << '\n' << std::flush;
  } else if (!live_ && !request_.quiet) {
    Plain(port, problem.empty() ? "waiting for a board" : "waiting for a board: " + problem);
  }
}

void StationScreen::Started(std::size_t index, int board, const std::string& identity) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Port& port = *ports_.at(index);
  port.state = Port::State::Programming;
  port.board = board;
  port.identity = identity;
  port.text = "Starting";
  port.transfer = LiveTransfer();
  changed_ = true;
  if (request_.json) {
    port.json = JsonReport(port.name, out_, board);
  } else if (!live_ && !request_.quiet) {
    Plain(port, "programming board " + std::to_string(board) + " (" + identity + ")");
  }
}

void StationScreen::Ended(std::size_t index, const RunResult& result) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Port& port = *ports_.at(index);
  const bool ok = result.status == ExitStatus::Success;
  if (ok) {
    ++done_;
    port.state = Port::State::Done;
    // The identity step's answers when the run asked them, else what came in.
    std::string identity = port.identity;
    if (result.id) identity = *result.id + (result.version ? ", " + *result.version : "");
    port.text = "done: " + identity;
  } else {
    ++failed_;
    port.state = Port::State::Failed;
    port.text = "failed: " + FirstLine(result.text);
  }
  highest_ = std::max(highest_, static_cast<int>(result.status));
  changed_ = true;
  if (port.json) {
    port.json->Finished(FlashCommand::Program, result);
  } else if (!live_) {
    Plain(port, port.text);
  }
}

void StationScreen::Notice(const std::string& line) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Above the live lines, which are drawn afresh under it.
  if (live_ && drawnLines_ > 0) {
    err_ << "\x1b[" << drawnLines_ << "A\r\x1b[J";
    drawnLines_ = 0;
  }
  err_ << line << '\n' << std::flush;
  changed_ = true;
}

void StationScreen::Redraw(Clock::time_point now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!live_) return;
  // The bar's rate and time left move with the clock, the rest only with news.
  bool moving = false;
  for (const auto& port : ports_) moving = moving || port->state == Port::State::Programming;
  if (changed_ || moving) Draw(false, now);
  changed_ = false;
}

ExitStatus StationScreen::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (live_) Draw(true, Clock::now());
  if (request_.json) {
    JsonValue line;
    line["event"] = "totals";
    line["done"] = done_;
    line["failed"] = failed_;
    out_ << JsonText(line) << '\n';
  } else {
    out_ << TotalsText() << '\n';
  }
  out_ << std::flush;
  err_ << std::flush;
  return static_cast<ExitStatus>(highest_);
}

std::string StationScreen::TotalsText() const {
  return "Boards: " + std::to_string(done_) + " done, " + std::to_string(failed_) + " failed";
}

void StationScreen::Plain(const Port& port, const std::string& text) {
  err_ << port.name << ": " << text << '\n' << std::flush;
}

std::string StationScreen::PortLine(const Port& port, Clock::time_point now) const {
  std::string line = Padded(port.name + ":", portWidth_) + " ";
  switch (port.state) {
    case Port::State::Waiting:
      return line +
             (port.text.empty() ? "waiting for a board" : "waiting for a board: " + port.text);
    case Port::State::Done:
    case Port::State::Failed:
      return line + port.text;
    case Port::State::Programming:
      break;
  }
  line += "board " + std::to_string(port.board) + ": ";
  if (!port.transfer.started) return line + port.text;
  return line + Padded(port.text, 13) + "  " + port.transfer.Shown(PortBarWidth, now);
}

// The ports' lines and, while the station runs, the totals under them; the last drawing
// leaves the totals to stdout.
void StationScreen::Draw(bool last, Clock::time_point now) {
  std::string screen;
  if (drawnLines_ > 0) screen += "\x1b[" + std::to_string(drawnLines_) + "A";
  for (const auto& port : ports_) screen += "\r\x1b[K" + PortLine(*port, now) + "\n";
  if (!last) screen += "\r\x1b[K" + TotalsText() + "\n";
  // A totals line left from the drawing before goes.
  if (last) screen += "\r\x1b[J";
  err_ << screen << std::flush;
  drawnLines_ = last ? 0 : ports_.size() + 1;
}
