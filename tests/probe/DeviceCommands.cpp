// The probe's device commands: the window's operations behind a headless view, so the
// Windows build of the device code runs the same sequences as the window does.
//
//   select N          the port list's index (-1: no port)
//   field F HEX       puts text into Edit F (1..4); `get F` reads it back as hex
//   limits E R        the erase and receive waits' limits in ms
//   ident | sendcmd | key CODE | program   the handlers; program answers "fileerror CODE"
//                     when the file error box would open
//   wait MS           WaitForReply on the selected port with limit MS: true | false
//   statuses          every status text set since the last handler, hex, comma-separated
//   progress          "MAX P1,P2,..." the bar's maximum and every position set
#include <memory>

#include "device/Device.h"
#include "tests/probe/ProbeCommands.h"
#include "testkit/RecordingView.h"

namespace {

struct Window {
  RecordingView view;
  DeviceOps ops{view};
};

Window& TheWindow() {
  static Window window;
  return window;
}

Field FieldOf(std::string_view word) {
  if (word == "1") return Field::Edit1;
  if (word == "2") return Field::Edit2;
  if (word == "3") return Field::Edit3;
  if (word == "4") return Field::Edit4;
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

// A handler starts a fresh history, so each answer speaks of one operation. What it returns
// is told by the fields, as the window sees it.
template <typename Result>
std::string Run(Result (DeviceOps::*handler)()) {
  Window& w = TheWindow();
  w.view.statusTexts.clear();
  w.view.progressPositions.clear();
  (w.ops.*handler)();
  return "ok";
}

std::string Statuses(std::string_view) {
  std::string out;
  for (const auto& text : TheWindow().view.statusTexts) {
    if (!out.empty()) out += ',';
    out += ProbeHexEncode(text);
  }
  return out.empty() ? "none" : out;
}

std::string Progress(std::string_view) {
  const RecordingView& view = TheWindow().view;
  std::string out = std::to_string(view.progressMaximum) + " ";
  std::string positions;
  for (const int p : view.progressPositions) {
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
         TheWindow().view.selectedPort = Number(ProbeFirstWord(arguments));
         return std::string("ok");
       }},
      {"field",
       [](std::string_view arguments) {
         const Field field = FieldOf(ProbeFirstWord(arguments));
         TheWindow().view.SetText(field, ProbeHexDecode(arguments));
         return std::string("ok");
       }},
      {"get",
       [](std::string_view arguments) {
         return ProbeHexEncode(TheWindow().view.Text(FieldOf(ProbeFirstWord(arguments))));
       }},
      {"limits",
       [](std::string_view arguments) {
         Window& w = TheWindow();
         w.ops.EraseLimitMs = Number(ProbeFirstWord(arguments));
         w.ops.ReceiveLimitMs = Number(ProbeFirstWord(arguments));
         return std::string("ok");
       }},
      {"ident", [](std::string_view) { return Run(&DeviceOps::Button1Click); }},
      {"sendcmd", [](std::string_view) { return Run(&DeviceOps::Button4Click); }},
      {"key",
       [](std::string_view arguments) {
         const int key = Number(ProbeFirstWord(arguments));
         Window& w = TheWindow();
         w.view.statusTexts.clear();
         w.ops.Edit4KeyPress(key);
         return std::string("ok");
       }},
      {"program",
       [](std::string_view) {
         try {
           return Run(&DeviceOps::Button3Click);
         } catch (const FileError& error) {
           return "fileerror " + std::to_string(error.code());
         }
       }},
      {"wait",
       [](std::string_view arguments) {
         Window& w = TheWindow();
         const auto port = static_cast<ComPort>(w.view.selectedPort + 1);
         return std::string(w.ops.WaitForReply(port, Number(ProbeFirstWord(arguments))) ? "true"
                                                                                        : "false");
       }},
      {"statuses", Statuses},
      {"progress", Progress},
  };
}
