// A run told to a program: one JSON object per line on stdout, flushed as it happens, so a
// reader follows the run without parsing text. The field names are part of the interface
// (man page, README): add fields, never rename one.
#include <cmath>

#include "cli/Flash.h"
#include "cli/Json.h"

namespace {

// Seconds to the millisecond and the rate to a tenth, as a reader of a run's end wants them.
double Rounded(double value, double steps) { return std::round(value * steps) / steps; }

class Json : public RunReport {
 public:
  Json(const std::string& port, std::ostream& out, std::optional<int> board)
      : port_(port), out_(out), board_(board) {}

  void Stage(ProgramStage stage) override {
    JsonValue line = Start("stage");
    line["stage"] = ProgramStageName(stage);
    line["text"] = ProgramStageText(stage);
    Write(line);
  }

  void Progress(int position, int maximum) override {
    // 0 is the bar put back after the end; the "done" stage says that.
    if (position <= 0) return;
    JsonValue line = Start("progress");
    line["block"] = position;
    line["total"] = maximum;
    Write(line);
  }

  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    JsonValue line = Start("identity");
    line["id"] = TextOrNull(id);
    line["version"] = TextOrNull(version);
    Write(line);
  }

  void Finished(FlashCommand command, const RunResult& result) override {
    const int status = static_cast<int>(result.status);
    JsonValue line = Start("end");
    line["command"] = CommandName(command);
    line["status"] = status;
    line["ok"] = status == 0;
    line["text"] = result.text;
    if (command == FlashCommand::Program) {
      const double rate =
          result.seconds > 0 ? static_cast<double>(result.bytes) / result.seconds : 0.0;
      line["transfer"] = result.transfer;
      line["bytes"] = result.bytes;
      line["seconds"] = Rounded(result.seconds, 1000);
      line["rate"] = Rounded(rate, 10);
      line["id"] = TextOrNull(result.id);
      line["version"] = TextOrNull(result.version);
      line["size"] = NumberOrNull(result.size);
      line["sha256"] = TextOrNull(result.sha256);
    }
    Write(line);
  }

 private:
  JsonValue Start(const char* event) const {
    JsonValue line;
    line["port"] = port_;
    line["event"] = event;
    if (board_) line["board"] = *board_;
    return line;
  }

  void Write(const JsonValue& line) { out_ << JsonText(line) << "\n" << std::flush; }

  std::string port_;
  std::ostream& out_;
  std::optional<int> board_;
};

}  // namespace

std::unique_ptr<RunReport> JsonReport(const std::string& port, std::ostream& out,
                                      std::optional<int> board) {
  return std::make_unique<Json>(port, out, board);
}
