// The probe's serial commands: one for each Com* routine, plus what tests need to look at
// (the slot, the last error, the user's text).
#include "tests/probe/ProbeCommands.h"

namespace {

std::string Bool(bool value) { return value ? "true" : "false"; }

// Exactly `count` words, or the line is refused.
std::vector<std::string_view> Words(std::string_view arguments, std::size_t count) {
  auto words = ProbeWords(arguments);
  if (words.size() != count) throw ProbeBadArgument();
  return words;
}

std::string ErrorLine(ComPort port) {
  const ComError error = ComLastError(port);
  return ProbeKindName(error.kind) + " " + std::to_string(error.osCode);
}

// open N MODE: the mode is the rest of the line as it stands, spaces and all.
std::string Open(std::string_view arguments) {
  const ComPort port = ProbePort(ProbeFirstWord(arguments));
  if (ComOpen(port, std::string(arguments))) return "true";
  return "false " + ErrorLine(port);
}

std::string Close(std::string_view arguments) {
  ComClose(ProbePort(Words(arguments, 1)[0]));
  return "ok";
}

std::string IsOpen(std::string_view arguments) {
  return Bool(ComIsOpen(ProbePort(Words(arguments, 1)[0])));
}

std::string Slot(std::string_view arguments) {
  const ComPort port = ProbePort(Words(arguments, 1)[0]);
  if (port > ComPortCount) throw ProbeBadArgument();
  return std::to_string(PortHandles[port].Handle());
}

// setslot N H: puts handle H into the slot as it stands, open or not, for a port whose handle
// has gone bad under the module.
std::string SetSlot(std::string_view arguments) {
  const auto words = Words(arguments, 2);
  const ComPort port = ProbePort(words[0]);
  if (port > ComPortCount) throw ProbeBadArgument();
  try {
    std::size_t used = 0;
    const long long handle = std::stoll(std::string(words[1]), &used);
    if (used != words[1].size()) throw ProbeBadArgument();
    PortHandles[port].SetHandle(static_cast<ComHandle>(handle));
  } catch (const std::logic_error&) {
    throw ProbeBadArgument();
  }
  return "ok";
}

std::string WriteByte(std::string_view arguments) {
  const auto words = Words(arguments, 2);
  const std::string value = ProbeHexDecode(words[1]);
  if (value.size() != 1) throw ProbeBadArgument();
  return Bool(ComWriteByte(ProbePort(words[0]), static_cast<std::uint8_t>(value[0])));
}

std::string WriteText(std::string_view arguments) {
  const auto words = Words(arguments, 2);
  return Bool(ComWriteText(ProbePort(words[0]), ProbeHexDecode(words[1])));
}

std::string ReadByte(std::string_view arguments) {
  std::uint8_t value = 0;
  if (!ComReadByte(ProbePort(Words(arguments, 1)[0]), value)) return "false";
  return "true " + ProbeHexEncode(std::string(1, static_cast<char>(value)));
}

std::string Send(std::string_view arguments) {
  const auto words = Words(arguments, 2);
  ComSendCommand(ProbePort(words[0]), ProbeHexDecode(words[1]));
  return "ok";
}

std::string Reply(std::string_view arguments) {
  const bool ended = ComReadReply(ProbePort(Words(arguments, 1)[0]));
  return Bool(ended) + " " + ProbeHexEncode(ComReply);
}

std::string Error(std::string_view arguments) {
  return ErrorLine(ProbePort(Words(arguments, 1)[0]));
}

std::string ErrorText(std::string_view arguments) {
  return ComErrorText(ComLastError(ProbePort(Words(arguments, 1)[0])));
}

std::string Device(std::string_view arguments) {
  return ComDeviceName(ProbePort(Words(arguments, 1)[0]));
}

// name N HEX: the device port N stands for; "-" gives it back to the platform's mapping.
std::string Name(std::string_view arguments) {
  const auto words = Words(arguments, 2);
  const ComPort port = ProbePort(words[0]);
  const std::string name = ProbeHexDecode(words[1]);
  if (name.empty()) {
    ComClearDeviceName(port);
    return "ok";
  }
  return Bool(ComSetDeviceName(port, name));
}

}  // namespace

std::vector<ProbeCommand> SerialCommands() {
  return {
      {"open", Open},            // open N MODE     -> true | false KIND OSCODE
      {"close", Close},          // close N         -> ok
      {"isopen", IsOpen},        // isopen N        -> true | false
      {"slot", Slot},            // slot N          -> the handle in PortHandles[N]
      {"setslot", SetSlot},      // setslot N H     -> ok
      {"writebyte", WriteByte},  // writebyte N HH  -> true | false
      {"writetext", WriteText},  // writetext N HEX -> true | false
      {"readbyte", ReadByte},    // readbyte N      -> true HH | false
      {"send", Send},            // send N HEX      -> ok
      {"reply", Reply},          // reply N         -> true HEX | false HEX
      {"error", Error},          // error N         -> KIND OSCODE
      {"errortext", ErrorText},  // errortext N     -> the user's line for it
      {"device", Device},        // device N        -> what port N stands for
      {"name", Name},            // name N HEX|-    -> true | false | ok (cleared)
  };
}
