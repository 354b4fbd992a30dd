// Identify and free command: one command line out, one reply line back, on the open port.
#include "device/Operations.h"
#include "device/ProgramSequence.h"
#include "device/TextConversion.h"

namespace {

constexpr const char* NoReplyText = "No reply, Timeout";

// One line for a command, as shown to a user; false when none came.
bool Exchange(SerialPort& port, std::string_view command, OperationResult& result) {
  const std::optional<std::string> reply = AskDevice(port, command, result);
  if (!reply) {
    result.statusText = NoReplyText;
    result.portError = port.LastError();
  }
  return reply.has_value();
}

}  // namespace

std::optional<std::string> AskDevice(SerialPort& port, std::string_view command,
                                     OperationResult& result) {
  port.SendCommand(command);
  if (!port.ReadReply()) return std::nullopt;
  result.replies.push_back(ReplyToDisplay(port.Reply()));
  return result.replies.back();
}

IdentifyResult Identify(SerialPort& port, OperationEvents& events) {
  (void)events;  // nothing to tell: two short exchanges, no wait
  IdentifyResult result;
  // The identity is whole or empty: half of it (no version) is never shown.
  if (!Exchange(port, "ID", result) || !Exchange(port, "IV", result)) return result;
  result.identity = result.replies[0] + ", " + result.replies[1];
  result.statusText = "OK";
  result.ok = true;
  return result;
}

OperationResult SendText(SerialPort& port, const std::string& text, OperationEvents& events) {
  (void)events;
  OperationResult result;
  // Whatever the reply says, it is shown: a free command is never compared with "OK".
  if (Exchange(port, CommandFromDisplay(text), result)) {
    result.statusText = result.replies.front();
    result.ok = true;
  }
  return result;
}
