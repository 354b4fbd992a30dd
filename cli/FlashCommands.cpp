// ident, send and program: the device operations on a port of this run's own, their results
// turned into a RunResult and an exit status; a RunReport says it to the reader.
#include <memory>
#include <regex>
#include <sstream>

#include "cli/AttemptLog.h"
#include "cli/Flash.h"
#include "cli/LineTraceFile.h"
#include "device/Operations.h"
#include "serial/PortList.h"

namespace {

// The outcome's kind, in the numbers a script sees.
ExitStatus StatusOf(ProgramOutcome outcome) {
  switch (ProgramOutcomeEnd(outcome)) {
    case ProgramEnd::Done:
      return ExitStatus::Success;
    case ProgramEnd::FileProblem:
      return ExitStatus::FileProblem;
    case ProgramEnd::NoAccessCode:
      return ExitStatus::Usage;
    case ProgramEnd::DeviceFailed:
      return ExitStatus::DeviceFailed;
    case ProgramEnd::WrongDevice:
      return ExitStatus::WrongDevice;
  }
  return ExitStatus::DeviceFailed;
}

// The status line says what became of the device's work; when the port itself failed under
// it (an adapter pulled out, an error of the OS), that is the user's to know as well.
bool PortFailed(const ComError& error) {
  return error.kind == ComErrorKind::Gone || error.kind == ComErrorKind::Other;
}

// "No reply" covers a device that kept talking without ending its line as well as one
// that said nothing; the user needs to know which.
bool LineNeverEnded(const ComError& error) {
  return error.kind == ComErrorKind::ReplyTooLong || error.kind == ComErrorKind::ReplyTooSlow;
}

// The status text, and below it why the last read failed when the status cannot say it.
std::string FailureText(const OperationResult& result) {
  if (!LineNeverEnded(result.portError)) return result.statusText;
  return result.statusText + "\n" + ComErrorText(result.portError);
}

RunResult Ident(SerialPort& port, OperationEvents& events) {
  const IdentifyResult result = Identify(port, events);
  RunResult run{ExitStatus::Success, result.identity};
  if (!result.ok) run = RunResult{ExitStatus::DeviceFailed, FailureText(result)};
  // The log keeps each answer that came, the first alone when the second did not.
  if (!result.replies.empty()) run.id = result.replies[0];
  if (result.replies.size() > 1) run.version = result.replies[1];
  return run;
}

RunResult Send(SerialPort& port, const std::string& text, OperationEvents& events) {
  // The reply is shown whatever it says, "No reply, Timeout" included: only the read
  // itself tells a reply from none, and a device that has gone gives none.
  const OperationResult result = SendText(port, text, events);
  if (result.ok) return RunResult{ExitStatus::Success, result.statusText};
  return RunResult{ExitStatus::DeviceFailed, FailureText(result)};
}

// The run's stages and bar go to the report as they come; nobody is asked for a code. A
// wait gone round once more and a frame sent tell that the board is still alive.
class ReportedEvents : public OperationEvents {
 public:
  explicit ReportedEvents(RunReport& report) : report_(report) {}
  void StageEntered(ProgramStage stage, const std::string& statusText) override {
    (void)statusText;
    report_.Stage(stage);
  }
  void Progress(int position, int maximum) override { report_.Progress(position, maximum); }
  void FrameSent() override { report_.Alive(); }
  void KeepAlive() override { report_.Alive(); }
  bool ClosingAsked() override { return report_.ClosingAsked(); }
  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    report_.Identified(id, version);
  }

 private:
  RunReport& report_;
};

// Every call into the port's driver that returns is a sign that the board is not hung; the
// bytes go on to the board's trace file, when it has one.
class AliveLine : public LineTrace {
 public:
  AliveLine(RunReport& report, LineTrace* file) : report_(report), file_(file) {}
  void Opened() override {
    report_.Alive();
    if (file_ != nullptr) file_->Opened();
  }
  void Wrote(std::string_view data, std::string_view shown, const ComError* failure) override {
    report_.Alive();
    if (file_ != nullptr) file_->Wrote(data, shown, failure);
  }
  void Hide(std::string_view secret) override {
    if (file_ != nullptr) file_->Hide(secret);
  }
  void Reading() override {
    if (file_ != nullptr) file_->Reading();
  }
  void Read(std::uint8_t byte) override {
    report_.Alive();
    if (file_ != nullptr) file_->Read(byte);
  }
  void ReadFailed(const ComError& error) override {
    report_.Alive();
    if (file_ != nullptr) file_->ReadFailed(error);
  }

 private:
  RunReport& report_;
  LineTrace* file_;
};

// libstdc++'s matcher recurses for every character of the answer, and a board's thread's
// stack is small (smaller still under Wine): a 4096-byte reply against "(K|L)*" overflows it.
// No device names itself in more than this; a longer answer is not matched at all.
constexpr std::size_t MatchedAnswerLimit = 256;

// One of the two answers against what was expected of it: why it is not the device meant,
// or nothing. `name` is the command, ID or IV.
std::optional<std::string> Mismatch(const char* name, const std::optional<std::string>& answer,
                                    const std::string& expected, const std::regex& pattern) {
  if (expected.empty()) return std::nullopt;
  const std::string lead = std::string("not the device expected: ") + name;
  if (!answer) return lead + " not answered (No reply, Timeout)";
  if (answer->size() > MatchedAnswerLimit) {
    return lead + " was " + std::to_string(answer->size()) + " bytes long, more than the " +
           std::to_string(MatchedAnswerLimit) + " matched against \"" + expected + "\"";
  }
  if (std::regex_match(*answer, pattern)) return std::nullopt;
  return lead + " was \"" + *answer + "\", expected \"" + expected + "\"";
}

// What program asks of the device before its boot loader: the answers always, and a board
// that is not the one expected refused.
IdentityCheck ExpectedDevice(const FlashRequest& request) {
  // Checked when parsed; compiled here once per board, each board's thread its own.
  const auto compiled = [](const std::string& text) {
    return text.empty() ? std::regex() : std::regex(text, std::regex::ECMAScript);
  };
  IdentityCheck check;
  check.refuse = [expectId = request.expectId, expectVersion = request.expectVersion,
                  idPattern = compiled(request.expectId),
                  versionPattern = compiled(request.expectVersion)](
                     const std::optional<std::string>& id,
                     const std::optional<std::string>& version) -> std::optional<std::string> {
    if (auto wrong = Mismatch("ID", id, expectId, idPattern)) return wrong;
    return Mismatch("IV", version, expectVersion, versionPattern);
  };
  return check;
}

RunResult ProgramFile(SerialPort& port, const FlashRequest& flash, ReportedEvents& events) {
  ProgramRequest request;
  request.path = flash.argument;
  request.identity = ExpectedDevice(flash);
  const ProgramResult program = Program(port, request, events);

  RunResult result;
  result.status = StatusOf(program.outcome);
  result.transfer = program.transferStarted;
  result.bytes = program.bytes;
  result.seconds = program.seconds;
  result.id = program.id;
  result.version = program.version;
  result.size = program.size;
  result.sha256 = program.sha256;
  if (program.outcome == ProgramOutcome::FileUnreadable) {
    // As the window's error box words it.
    result.text = program.fileError;
    return result;
  }
  result.text = program.statusText;
  if (program.ok) return result;
  if (PortFailed(program.portError) || LineNeverEnded(program.portError)) {
    result.text += "\n" + ComErrorText(program.portError);
  }
  if (program.outcome == ProgramOutcome::AccessCodeMissing && program.accessCodeAsked) {
    std::ostringstream advice;
    PrintAccessCodeAdvice(*program.accessCodeAsked, advice);
    std::string text = advice.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) result.text += "\n" + text;
  }
  return result;
}

ExitStatus ListPortsCommand(const FlashRequest& request, std::ostream& out) {
  const std::vector<PortInfo> ports = ListPorts();
  if (request.json) {
    WritePortJson(ports, out);
  } else {
    WritePortLines(ports, out);
  }
  out << std::flush;
  return ExitStatus::Success;
}

// The attempt's line in the log, whatever its end; a record that cannot be written makes a
// run that went well end with the file error, since a board without its record is not done.
void Record(const BoardRun& run, const std::string& device, RunResult& result) {
  if (run.log == nullptr) return;
  AttemptFacts facts;
  facts.port = run.port;
  facts.device = device;
  const FlashCommand command = run.request.command;
  facts.command = command == FlashCommand::Station ? "program" : CommandName(command);
  const bool programs = command == FlashCommand::Program || command == FlashCommand::Station;
  if (programs) facts.file = run.request.argument;
  facts.id = result.id;
  facts.version = result.version;
  facts.size = result.size;
  facts.sha256 = result.sha256;
  facts.status = static_cast<int>(result.status);
  facts.text = result.text;
  facts.bytes = result.bytes;
  facts.seconds = result.seconds;
  std::string problem;
  if (run.log->Append(AttemptRecord(facts, ListPorts()), problem)) return;
  result.text += "\n" + LogProblemText(run.log->Path(), problem);
  if (result.status == ExitStatus::Success) result.status = ExitStatus::FileProblem;
}

RunResult Attempt(const BoardRun& run, RunReport& report, std::ostream& err, std::string& device) {
  const FlashRequest& request = run.request;
  std::string problem;
  const std::optional<PortChoice> choice = ParsePortName(run.port, problem);
  if (!choice) return RunResult{ExitStatus::Usage, problem};

  device = ComDeviceName(choice->number);
  std::unique_ptr<LineTraceFile> trace;
  if (!run.traceFile.empty()) {
    trace = std::make_unique<LineTraceFile>(run.traceFile, run.port, err);
    if (!trace->Writing()) return RunResult{ExitStatus::Usage, trace->Problem()};
  }

  std::unique_ptr<SerialPort> line = run.platform != nullptr
                                         ? std::make_unique<SerialPort>(device, *run.platform)
                                         : std::make_unique<SerialPort>(device);
  AliveLine alive(report, trace.get());
  // From before the open on: the trace's clock starts there.
  line->SetTrace(&alive);
  std::ostringstream why;
  if (!OpenChosenPort(*choice, *line, why)) {
    line->SetTrace(nullptr);
    if (trace) trace->Finish();
    std::string reason = why.str();
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return RunResult{ExitStatus::PortUnavailable, reason};
  }

  ReportedEvents events(report);
  RunResult result;
  switch (request.command) {
    case FlashCommand::Ident:
      result = Ident(*line, events);
      break;
    case FlashCommand::Send:
      result = Send(*line, request.argument, events);
      break;
    case FlashCommand::ListPorts:
    case FlashCommand::AccessCode:
    case FlashCommand::Doctor:
      break;
    case FlashCommand::Program:
    case FlashCommand::Station:
      result = ProgramFile(*line, request, events);
      break;
  }
  // Closing clears the exclusive flag a pseudo-terminal would otherwise keep.
  line->Close();
  line->SetTrace(nullptr);
  if (trace) trace->Finish();
  return result;
}

}  // namespace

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
    case FlashCommand::Station:
      return "station";
    case FlashCommand::Doctor:
      return "doctor";
  }
  return "";
}

bool OpenRunLog(const FlashRequest& request, AttemptLog& log, std::ostream& err) {
  if (request.log.empty()) return true;
  std::string problem;
  if (log.Open(request.log, problem)) return true;
  err << LogProblemText(request.log, problem) << '\n' << std::flush;
  return false;
}

ExitStatus RunFlash(const FlashRequest& request, std::ostream& out, std::ostream& err,
                    bool errIsTerminal) {
  if (request.command == FlashCommand::ListPorts) return ListPortsCommand(request, out);
  if (request.command == FlashCommand::AccessCode) {
    return RunAccessCode(request.argument, out, err);
  }
  // Before anything is sent: a board programmed without its record is not wanted.
  AttemptLog log;
  if (!OpenRunLog(request, log, err)) return ExitStatus::FileProblem;
  const std::string& name = request.ports.front();
  const std::unique_ptr<RunReport> report =
      request.json ? JsonReport(name, out) : PeopleReport(request, out, err, errIsTerminal);
  BoardRun run{request, name, request.trace};
  if (!request.log.empty()) run.log = &log;
  const RunResult result = RunBoard(run, *report, err);
  report->Finished(request.command, result);
  out << std::flush;
  return result.status;
}

RunResult RunBoard(const BoardRun& run, RunReport& report, std::ostream& err) {
  std::string device;
  RunResult result = Attempt(run, report, err, device);
  Record(run, device, result);
  return result;
}
