// A run told to a program: one JSON object per line on stdout, flushed as it happens, so a
// reader follows the run without parsing text. The field names are part of the interface
// (man page, README): add fields, never rename one.
#include <cstdio>

#include "cli/Flash.h"
#include "serial/PortList.h"

namespace {

const char* CommandName(FlashCommand command) {
  switch (command) {
    case FlashCommand::Ident:
      return "ident";
    case FlashCommand::Send:
      return "send";
    case FlashCommand::Program:
      return "program";
    case FlashCommand::ListPorts:
      return "list-ports";
    case FlashCommand::AccessCode:
      return "access-code";
  }
  return "";
}

std::string Number(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

class Json : public RunReport {
 public:
  Json(const std::string& port, std::ostream& out)
      : start_("{\"port\":" + JsonString(port)), out_(out) {}

  void Stage(ProgramStage stage) override {
    Line(",\"event\":\"stage\",\"stage\":" + JsonString(ProgramStageName(stage)) +
         ",\"text\":" + JsonString(ProgramStageText(stage)));
  }

  void Progress(int position, int maximum) override {
    // 0 is the bar put back after the end; the "done" stage says that.
    if (position <= 0) return;
    Line(",\"event\":\"progress\",\"block\":" + std::to_string(position) +
         ",\"total\":" + std::to_string(maximum));
  }

  void Finished(FlashCommand command, const RunResult& result) override {
    const int status = static_cast<int>(result.status);
    std::string fields = ",\"event\":\"end\",\"command\":" + JsonString(CommandName(command)) +
                         ",\"status\":" + std::to_string(status) +
                         ",\"ok\":" + (status == 0 ? "true" : "false") +
                         ",\"text\":" + JsonString(result.text);
    if (command == FlashCommand::Program) {
      const double rate =
          result.seconds > 0 ? static_cast<double>(result.bytes) / result.seconds : 0.0;
      fields += std::string(",\"transfer\":") + (result.transfer ? "true" : "false") +
                ",\"bytes\":" + std::to_string(result.bytes) +
                ",\"seconds\":" + Number(result.seconds, "%.3f") +
                ",\"rate\":" + Number(rate, "%.1f");
    }
    Line(fields);
  }

 private:
  void Line(const std::string& fields) { out_ << start_ << fields << "}\n" << std::flush; }

  std::string start_;
  std::ostream& out_;
};

}  // namespace

std::unique_ptr<RunReport> JsonReport(const std::string& port, std::ostream& out) {
  return std::make_unique<Json>(port, out);
}
