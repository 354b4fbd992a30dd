// A run told to people: stage lines on stdout, the bar on stderr, the result where a script
// has always found it (a reply on stdout, a failure's text and the summary on stderr).
#include "cli/Flash.h"

namespace {

class People : public RunReport {
 public:
  People(const FlashRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal)
      : quiet_(request.quiet), out_(out), err_(err), progress_(err, errIsTerminal) {}

  void Stage(ProgramStage stage) override {
    progress_.EndLine();
    if (!quiet_) out_ << ProgramStageText(stage) << '\n' << std::flush;
  }

  void Progress(int position, int maximum) override {
    if (!quiet_) progress_.Show(position, maximum);
  }

  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    const std::optional<std::string> line = IdentityLine(id, version);
    if (line && !quiet_) out_ << *line << '\n' << std::flush;
  }

  void Finished(FlashCommand command, const RunResult& result) override {
    progress_.EndLine();
    if (result.status != ExitStatus::Success) {
      err_ << result.text << '\n';
    } else if (command == FlashCommand::Program) {
      out_ << std::flush;
      err_ << TransferSummary(result.bytes, result.seconds) << '\n';
    } else {
      out_ << result.text << '\n';
    }
    err_ << std::flush;
  }

 private:
  bool quiet_;
  std::ostream& out_;
  std::ostream& err_;
  ProgressOutput progress_;
};

}  // namespace

std::optional<std::string> IdentityLine(const std::optional<std::string>& id,
                                        const std::optional<std::string>& version) {
  if (!id && !version) return std::nullopt;
  return "Device: " + id.value_or("(no answer to ID)") + ", version " +
         version.value_or("(no answer to IV)");
}

std::unique_ptr<RunReport> PeopleReport(const FlashRequest& request, std::ostream& out,
                                        std::ostream& err, bool errIsTerminal) {
  return std::make_unique<People>(request, out, err, errIsTerminal);
}
