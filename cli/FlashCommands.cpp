// ident, send and program: the window's handlers behind a HeadlessView, their fields
// turned into output and an exit status.
#include <chrono>
#include <set>

#include "cli/Flash.h"
#include "device/Device.h"
#include "device/HeadlessView.h"
#include "serial/PortList.h"

namespace {

// The stages a sequence passes through on its way; each is printed on stdout as it is shown.
const std::set<std::string> ProgressTexts = {"Erasing - wait", "Erase OK", "Programming...",
                                             "Programming done"};

ExitStatus StatusOf(ProgramOutcome outcome) {
  switch (outcome) {
    case ProgramOutcome::Done:
      return ExitStatus::Success;
    // Stops before the device is addressed, in the caller's hands to put right.
    case ProgramOutcome::NoFileSelected:
    case ProgramOutcome::FileMissing:
    case ProgramOutcome::NotRegularFile:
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

ExitStatus Ident(DeviceOps& ops, HeadlessView& view, std::ostream& out, std::ostream& err) {
  if (!ops.Button1Click()) {
    err << view.Text(Field::Edit3) << '\n';
    return ExitStatus::DeviceFailed;
  }
  out << view.Text(Field::Edit1) << '\n';
  return ExitStatus::Success;
}

ExitStatus Send(DeviceOps& ops, HeadlessView& view, ComPort port, const std::string& text,
                std::ostream& out, std::ostream& err) {
  view.SetText(Field::Edit4, text);
  ops.Button4Click();
  // The reply is shown whatever it says, "No reply, Timeout" included: only the read
  // itself tells a reply from none, and a device that has gone gives none.
  if (ComLastError(port).kind != ComErrorKind::None) {
    err << view.Text(Field::Edit3) << '\n';
    return ExitStatus::DeviceFailed;
  }
  out << view.Text(Field::Edit3) << '\n';
  return ExitStatus::Success;
}

ExitStatus Program(DeviceOps& ops, HeadlessView& view, const FlashRequest& request,
                   std::ostream& out, std::ostream& err, bool errIsTerminal) {
  const std::string& file = request.argument;
  ProgressOutput progress(err, errIsTerminal);
  using Clock = std::chrono::steady_clock;
  Clock::time_point transferStart{};
  int blocksSent = 0;
  view.onProgress = [&](int position, int maximum) {
    if (position > blocksSent) blocksSent = position;
    if (!request.quiet) progress.Show(position, maximum);
  };
  view.onText = [&](Field field, const std::string& text) {
    // The sequence starts by clearing the status line: nothing to print for that.
    if (field != Field::Edit3 || text.empty()) return;
    if (text == "Programming...") transferStart = Clock::now();
    progress.EndLine();
    if (!request.quiet && ProgressTexts.count(text) != 0) out << text << '\n' << std::flush;
  };
  view.SetText(Field::Edit2, file);

  ProgramOutcome outcome = ProgramOutcome::Done;
  try {
    outcome = ops.Button3Click();
  } catch (const FileError& error) {
    progress.EndLine();
    // As the window's error box words it.
    err << error.what() << ".\n";
    return ExitStatus::FileProblem;
  }
  progress.EndLine();

  if (outcome != ProgramOutcome::Done) {
    err << view.Text(Field::Edit3) << '\n';
    if (outcome == ProgramOutcome::AccessCodeMissing) PrintAccessCodeAdvice(err);
  } else {
    const std::chrono::duration<double> took = Clock::now() - transferStart;
    err << TransferSummary(static_cast<std::uint64_t>(blocksSent) * BlockSize, took.count())
        << '\n';
  }
  return StatusOf(outcome);
}

}  // namespace

ExitStatus RunFlash(const FlashRequest& request, std::ostream& out, std::ostream& err,
                    bool errIsTerminal) {
  if (request.command == FlashCommand::ListPorts) {
    const std::vector<PortInfo> ports = ListPorts();
    if (request.json) {
      WritePortJson(ports, out);
    } else {
      WritePortLines(ports, out);
    }
    out << std::flush;
    return ExitStatus::Success;
  }
  if (request.command == FlashCommand::AccessCode) {
    return RunAccessCode(request.argument, out, err);
  }
  std::string problem;
  const std::optional<PortChoice> port = ParsePortName(request.port, problem);
  if (!port) {
    err << problem << '\n';
    return ExitStatus::Usage;
  }
  if (!OpenChosenPort(*port, err)) return ExitStatus::PortUnavailable;

  HeadlessView view;
  view.selectedPort = port->number - 1;
  DeviceOps ops(view);

  ExitStatus status = ExitStatus::DeviceFailed;
  switch (request.command) {
    case FlashCommand::Ident:
      status = Ident(ops, view, out, err);
      break;
    case FlashCommand::Send:
      status = Send(ops, view, port->number, request.argument, out, err);
      break;
    case FlashCommand::ListPorts:
    case FlashCommand::AccessCode:
      break;
    case FlashCommand::Program:
      status = Program(ops, view, request, out, err, errIsTerminal);
      break;
  }
  // Closing clears the exclusive flag a pseudo-terminal would otherwise keep.
  ComClose(port->number);
  out << std::flush;
  return status;
}
