// --log FILE: every attempt at a board, whatever its end, appended as one JSON object per
// line, so that a production line keeps a record of which image went to which board. Lines
// of several boards, and of several commands writing the same file at once, never mix: each
// line goes out in one write on a file opened for appending, and reaches the disk before
// the next attempt is told it ended.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Json.h"

struct FlashRequest;
struct PortInfo;

class AttemptLog {
 public:
  AttemptLog() = default;
  ~AttemptLog();
  AttemptLog(const AttemptLog&) = delete;
  AttemptLog& operator=(const AttemptLog&) = delete;

  // Opens (creating) the file for appending; false with `problem` set to what the system
  // said when it cannot.
  bool Open(const std::string& path, std::string& problem);
  const std::string& Path() const { return path_; }
  // One record, one line; from any thread. False with `problem` set when the line could
  // not be written or made durable.
  bool Append(const JsonValue& record, std::string& problem);

 private:
  std::mutex mutex_;
  std::intptr_t handle_ = -1;
  std::string path_;
};

// Opens the request's --log, if it has one, before anything is sent; false once the reason
// is on `err` (the run then stops with the file error).
bool OpenRunLog(const FlashRequest& request, AttemptLog& log, std::ostream& err);

// "Can not write the log <path>: <why>".
std::string LogProblemText(const std::string& path, const std::string& why);

// What one attempt's record says, before it becomes its line.
struct AttemptFacts {
  std::string port;    // as given
  std::string device;  // what was opened (or would have been): finds the adapter
  std::optional<std::string> id;
  std::optional<std::string> version;
  std::optional<std::string> file;  // program: the path as given
  std::optional<std::int64_t> size;
  std::string sha256;
  std::string command;  // ident, send, program
  int status = 0;
  std::string text;
  std::uint64_t bytes = 0;
  double seconds = 0;
};

// The record's line: the facts and the end's time, this machine's name, the adapter found in
// `ports` and the loader's version. Never holds the access code: nothing here has it.
JsonValue AttemptRecord(const AttemptFacts& facts, const std::vector<PortInfo>& ports);

// "2026-12-18T01:02:03.456Z": now, in UTC, to the millisecond.
std::string UtcTimestamp();

// The platform's part (AttemptLogPosix.cpp, AttemptLogWin32.cpp).
// The file opened for appending, shared with other writers; -1 and `problem` on failure.
std::intptr_t OpenLogFile(const std::string& path, std::string& problem);
// All of `line` in one write, then to the disk; false and `problem` on failure.
bool WriteLogLine(std::intptr_t handle, const std::string& line, std::string& problem);
void CloseLogFile(std::intptr_t handle) noexcept;
// This machine's name; empty when the system does not say.
std::string HostName();
// Whether the two names lead to the same device (a link to it, a COM name's spellings).
bool SameDevice(const std::string& a, const std::string& b);
