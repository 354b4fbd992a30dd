// The probe's device commands: the operations with the window's fields around them, as
// Form1Behaviour keeps them, so the Windows build of the device code runs the same sequences
// as the window does.
//
//   select N          the port list's index (-1: no port)
//   field F HEX       puts text into Edit F (1..4); `get F` reads it back as hex
//   limits E R        the erase and receive waits' limits in ms
//   ident | sendcmd | key CODE | program   the handlers; program answers "fileerror HEX"
//                     (the error box's text) when the file error box would open
//   wait MS           WaitForReply on the selected port with limit MS: true | false
//   statuses          every status text set since the last handler, hex, comma-separated
//   progress          "MAX P1,P2,..." the bar's maximum and every position set
#include <array>

#include "device/ProgramSequence.h"
#include "serial/SerialCom.h"
#include "tests/probe/ProbeCommands.h"
#include "testkit/RecordingEvents.h"

namespace {

// The window's fields, and the events that show the stages on its status line.
struct Window : RecordingEvents {
  void StageEntered(ProgramStage stage, const std::string& statusText) override {
    RecordingEvents::StageEntered(stage, statusText);
    SetText(3, statusText);
  }
  void SetText(int field, const std::string& text) {
    fields[static_cast<std::size_t>(field - 1)] = text;
    if (field == 3) statusTexts.push_back(text);
  }
  const std::string& Text(int field) const { return fields[static_cast<std::size_t>(field - 1)]; }
  SerialPort& Port() const {
    const int slot = selectedPort + 1;
    return PortHandles[slot >= 1 && slot <= ComPortCount ? static_cast<std::size_t>(slot) : 0];
  }
  // A handler starts a fresh history, so each answer speaks of one operation.
  void Fresh() {
    statusTexts.clear();
    progressPositions.clear();
  }

  int selectedPort = -1;
  std::array<std::string, 4> fields;
  std::vector<std::string> statusTexts;
  int eraseLimitMs = EraseTimeLimitMs;
  int receiveLimitMs = ReceiveTimeLimitMs;
};

Window& TheWindow() {
  static Window window;
  return window;
}

int FieldOf(std::string_view word) {
  if (word.size() == 1 && word[0] >= '1' && word[0] <= '4') return word[0] - '0';
  throw ProbeBadArgument();
}

int Number(std::string_view word) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(std::string(word), &used);
    if (used != word.size()) throw ProbeBadArgument();
    return value;
  } catch (const std::logic_error&) {
    throw ProbeBadArgument();
  }
}

std::string Ident() {
  Window& w = TheWindow();
  w.Fresh();
  w.SetText(3, "");
  const IdentifyResult result = Identify(w.Port(), w);
  w.SetText(1, result.identity);
  w.SetText(3, result.statusText);
  return "ok";
}

void SendCommandField(Window& w) {
  if (w.Text(4).empty()) return;
  const OperationResult result = SendText(w.Port(), w.Text(4), w);
  w.SetText(3, result.statusText);
  w.SetText(4, "");
}

std::string ProgramField() {
  Window& w = TheWindow();
  w.Fresh();
  w.SetText(3, "");
  ProgramRequest request;
  request.path = w.Text(2);
  request.eraseLimitMs = w.eraseLimitMs;
  request.receiveLimitMs = w.receiveLimitMs;
  const ProgramResult result = Program(w.Port(), request, w);
  if (result.outcome == ProgramOutcome::NoReply) w.SetText(1, "");
  if (w.Text(3) != result.statusText) w.SetText(3, result.statusText);
  if (!result.fileError.empty()) return "fileerror " + ProbeHexEncode(result.fileError);
  return "ok";
}

std::string Statuses(std::string_view) {
  std::string out;
  for (const auto& text : TheWindow().statusTexts) {
    if (!out.empty()) out += ',';
    out += ProbeHexEncode(text);
  }
  return out.empty() ? "none" : out;
}

std::string Progress(std::string_view) {
  const Window& w = TheWindow();
  std::string out = std::to_string(w.progressMaximum) + " ";
  std::string positions;
  for (const int p : w.progressPositions) {
    if (!positions.empty()) positions += ',';
    positions += std::to_string(p);
  }
  return out + (positions.empty() ? "-" : positions);
}

}  // namespace

std::vector<ProbeCommand> DeviceCommands() {
  return {
      {"select",
       [](std::string_view arguments) {
         TheWindow().selectedPort = Number(ProbeFirstWord(arguments));
         return std::string("ok");
       }},
      {"field",
       [](std::string_view arguments) {
         const int field = FieldOf(ProbeFirstWord(arguments));
         TheWindow().SetText(field, ProbeHexDecode(arguments));
         return std::string("ok");
       }},
      {"get",
       [](std::string_view arguments) {
         return ProbeHexEncode(TheWindow().Text(FieldOf(ProbeFirstWord(arguments))));
       }},
      {"limits",
       [](std::string_view arguments) {
         Window& w = TheWindow();
         w.eraseLimitMs = Number(ProbeFirstWord(arguments));
         w.receiveLimitMs = Number(ProbeFirstWord(arguments));
         return std::string("ok");
       }},
      {"ident", [](std::string_view) { return Ident(); }},
      {"sendcmd",
       [](std::string_view) {
         TheWindow().Fresh();
         SendCommandField(TheWindow());
         return std::string("ok");
       }},
      {"key",
       [](std::string_view arguments) {
         const int key = Number(ProbeFirstWord(arguments));
         Window& w = TheWindow();
         w.statusTexts.clear();
         if (key == EnterKey) SendCommandField(w);
         return std::string("ok");
       }},
      {"program", [](std::string_view) { return ProgramField(); }},
      {"wait",
       [](std::string_view arguments) {
         Window& w = TheWindow();
         ProgramSequence sequence(w.Port(), w);
         return std::string(sequence.WaitForReply(Number(ProbeFirstWord(arguments))) ? "true"
                                                                                     : "false");
       }},
      {"statuses", Statuses},
      {"progress", Progress},
  };
}
