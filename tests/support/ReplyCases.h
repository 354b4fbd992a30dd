// What a device can answer to "ID" and what ComReadReply must make of it: one table, held
// against the module directly (tests/serial) and through the probe on both platforms
// (tests/wine).
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "serial/SerialCom.h"
#include "sim/KelvarnSim.h"

struct ReplyCase {
  std::string name;
  // Fault switches for the device's answer to "ID"; unused when `raw` is given.
  std::function<void(SimConfig&)> configure;
  // Bytes the device puts on the line instead of an answer (the command goes unanswered).
  std::string raw;
  bool ended;
  std::string reply;
  ComErrorKind kind;
};

// Test names say the case; the bytes would say nothing.
inline void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

inline const std::string Identity = SimConfig{}.identity;  // "KELVARN KFL-200"

// What a device streaming its identity without CR has sent when the bound is reached.
inline std::string StreamedIdentity() {
  std::string bytes;
  while (bytes.size() < ComReplyLimit) bytes += Identity;
  return bytes.substr(0, ComReplyLimit);
}

inline std::string NulInMiddle(std::string text) {
  text.insert(text.size() / 2, 1, '\0');
  return text;
}

inline const ReplyCase ReplyCases[] = {
    {"OkThenCr", [](SimConfig& c) { c.answerWith[SimCommand::Id] = "OK"; }, "", true, "OK",
     ComErrorKind::None},
    {"CrAlone", [](SimConfig& c) { c.answerWith[SimCommand::Id] = ""; }, "", true, "",
     ComErrorKind::None},
    {"LfOkCrKeepsLeadingLf", nullptr, "\nOK\r", true, "\nOK", ComErrorKind::None},
    {"CrLfEndsAtCr", [](SimConfig& c) { c.crlf = true; }, "", true, Identity, ComErrorKind::None},
    {"SilenceFailsEmpty", [](SimConfig& c) { c.unanswered.insert(SimCommand::Id); }, "", false, "",
     ComErrorKind::TimedOut},
    {"GapInsideLineKeepsBytesBefore",
     [](SimConfig& c) {
       c.answerWith[SimCommand::Id] = "OK";
       c.pauseAfterFirstByte = std::chrono::milliseconds(700);
     },
     "", false, "O", ComErrorKind::TimedOut},
    {"NulInsideIsKept", [](SimConfig& c) { c.nulInReply.insert(SimCommand::Id); }, "", true,
     NulInMiddle(Identity), ComErrorKind::None},
    {"RawNulIsKept", nullptr, std::string("O\0K\r", 4), true, std::string("O\0K", 3),
     ComErrorKind::None},
    {"ControlBytesKeptUnconverted", nullptr, "\x01\x04\x06\n\x11\x13\x03\x1b\x7f\xff\r", true,
     "\x01\x04\x06\n\x11\x13\x03\x1b\x7f\xff", ComErrorKind::None},
    {"OnlyTheFirstLine", nullptr, "A\rB\r", true, "A", ComErrorKind::None},
    {"EndlessLineStopsAtBound", nullptr, std::string(ComReplyLimit + 900, 'e'), false,
     std::string(ComReplyLimit, 'e'), ComErrorKind::ReplyTooLong},
};
