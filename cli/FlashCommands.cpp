// ident, send and program: the window's handlers behind a HeadlessView, what they leave in
// the fields turned into a result and an exit status; a RunReport says it to the reader.
#include <chrono>
#include <sstream>

#include "cli/Flash.h"
#include "cli/LineTraceFile.h"
#include "device/Device.h"
#include "device/HeadlessView.h"
#include "serial/PortList.h"

namespace {

ExitStatus StatusOf(ProgramOutcome outcome) {
  switch (outcome) {
    case ProgramOutcome::Done:
      return ExitStatus::Success;
    // Stops before the device is addressed, in the caller's hands to put right.
    case ProgramOutcome::NoFileSelected:
    case ProgramOutcome::FileMissing:
    case ProgramOutcome::NotRegularFile:
    case ProgramOutcome::FileEmpty:
      return ExitStatus::FileProblem;
    case ProgramOutcome::AccessCodeMissing:
    case ProgramOutcome::AccessCodeMalformed:
      return ExitStatus::Usage;
    case ProgramOutcome::NoReply:
    case ProgramOutcome::BootLoaderRefused:
    case ProgramOutcome::EraseFailed:
    case ProgramOutcome::ReceiveFailed:
    case ProgramOutcome::TransferFailed:
    case ProgramOutcome::Abandoned:
      return ExitStatus::DeviceFailed;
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
std::string FailureText(const std::string& status, ComPort port) {
  const ComError error = ComLastError(port);
  if (!LineNeverEnded(error)) return status;
  return status + "\n" + ComErrorText(error);
}

RunResult Ident(DeviceOps& ops, HeadlessView& view, ComPort port) {
  if (!ops.Button1Click()) {
    return RunResult{ExitStatus::DeviceFailed, FailureText(view.Text(Field::Edit3), port)};
  }
  return RunResult{ExitStatus::Success, view.Text(Field::Edit1)};
}

RunResult Send(DeviceOps& ops, HeadlessView& view, ComPort port, const std::string& text) {
  view.SetText(Field::Edit4, text);
  ops.Button4Click();
  // The reply is shown whatever it says, "No reply, Timeout" included: only the read
  // itself tells a reply from none, and a device that has gone gives none.
  const bool replied = ComLastError(port).kind == ComErrorKind::None;
  if (replied) return RunResult{ExitStatus::Success, view.Text(Field::Edit3)};
  return RunResult{ExitStatus::DeviceFailed, FailureText(view.Text(Field::Edit3), port)};
}

RunResult Program(DeviceOps& ops, HeadlessView& view, ComPort port, const std::string& file,
                  RunReport& report) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point transferStart{};
  RunResult result;
  int blocksSent = 0;
  view.onProgress = [&](int position, int maximum) {
    if (position > blocksSent) blocksSent = position;
    report.Progress(position, maximum);
  };
  view.onStage = [&](ProgramStage stage) {
    if (stage == ProgramStage::Transferring) {
      transferStart = Clock::now();
      result.transfer = true;
    }
    report.Stage(stage);
  };
  view.SetText(Field::Edit2, file);

  ProgramOutcome outcome = ProgramOutcome::Done;
  try {
    outcome = ops.Button3Click();
    result.status = StatusOf(outcome);
    result.text = view.Text(Field::Edit3);
  } catch (const FileError& error) {
    result.status = ExitStatus::FileProblem;
    // As the window's error box words it.
    result.text = std::string(error.what()) + ".";
  }
  if (outcome != ProgramOutcome::Done) {
    if (const ComError error = ComLastError(port); PortFailed(error) || LineNeverEnded(error)) {
      result.text += "\n" + ComErrorText(error);
    }
    if (outcome == ProgramOutcome::AccessCodeMissing && view.accessCodeAsked) {
      std::ostringstream advice;
      PrintAccessCodeAdvice(*view.accessCodeAsked, advice);
      std::string text = advice.str();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (!text.empty()) result.text += "\n" + text;
    }
  }
  if (result.transfer) {
    const std::chrono::duration<double> took = Clock::now() - transferStart;
    result.seconds = took.count();
    result.bytes = static_cast<std::uint64_t>(blocksSent) * BlockSize;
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

}  // namespace

ExitStatus RunFlash(const FlashRequest& request, std::ostream& out, std::ostream& err,
                    bool errIsTerminal) {
  if (request.command == FlashCommand::ListPorts) return ListPortsCommand(request, out);
  if (request.command == FlashCommand::AccessCode) {
    return RunAccessCode(request.argument, out, err);
  }
  const std::string& name = request.ports.front();
  const std::unique_ptr<RunReport> report =
      request.json ? JsonReport(name, out) : PeopleReport(request, out, err, errIsTerminal);
  const RunResult result = RunBoard(BoardRun{request, name, request.trace}, *report, err);
  report->Finished(request.command, result);
  out << std::flush;
  return result.status;
}

RunResult RunBoard(const BoardRun& run, RunReport& report, std::ostream& err) {
  const FlashRequest& request = run.request;
  std::string problem;
  const std::optional<PortChoice> port = ParsePortName(run.port, problem);
  if (!port) return RunResult{ExitStatus::Usage, problem};

  std::unique_ptr<LineTraceFile> trace;
  if (!run.traceFile.empty()) {
    trace = std::make_unique<LineTraceFile>(run.traceFile, run.port, err);
    if (!trace->Writing()) return RunResult{ExitStatus::Usage, trace->Problem()};
  }

  std::ostringstream why;
  if (!OpenChosenPort(*port, why)) {
    std::string reason = why.str();
    if (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return RunResult{ExitStatus::PortUnavailable, reason};
  }

  HeadlessView view;
  view.selectedPort = port->number - 1;
  DeviceOps ops(view);

  RunResult result;
  switch (request.command) {
    case FlashCommand::Ident:
      result = Ident(ops, view, port->number);
      break;
    case FlashCommand::Send:
      result = Send(ops, view, port->number, request.argument);
      break;
    case FlashCommand::ListPorts:
    case FlashCommand::AccessCode:
      break;
    case FlashCommand::Program:
      result = Program(ops, view, port->number, request.argument, report);
      break;
  }
  // Closing clears the exclusive flag a pseudo-terminal would otherwise keep.
  ComClose(port->number);
  if (trace) trace->Finish();
  return result;
}
