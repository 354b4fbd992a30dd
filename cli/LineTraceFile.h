// --trace: the bytes on the line written out as text for a person reading a failed run, one
// line per run of bytes in one direction, each with its time since the port was opened.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

#include "device/SecretMemory.h"
#include "serial/LineTrace.h"

// Opens the trace file for writing from its start, readable by its owner alone (the
// platform's part: LineTraceFilePosix.cpp, LineTraceFileWin32.cpp). Null, and `problem` set
// to what the system said, when it cannot.
std::FILE* OpenTraceFile(const std::string& path, std::string& problem);

class LineTraceFile : public LineTrace {
 public:
  // Opens FILE ("-": `err`); `port` names the line in the first line of the trace. The
  // caller installs it on the port it watches (SerialPort::SetTrace).
  LineTraceFile(const std::string& file, const std::string& port, std::ostream& err);
  ~LineTraceFile() override;
  LineTraceFile(const LineTraceFile&) = delete;
  LineTraceFile& operator=(const LineTraceFile&) = delete;

  bool Writing() const { return file_ != nullptr || out_ != nullptr; }
  // Why the file could not be written.
  const std::string& Problem() const { return problem_; }
  // Writes what is pending; the caller has taken it off its port first.
  void Finish();

  void Opened() override;
  void Hide(std::string_view secret) override;
  void Wrote(std::string_view data, std::string_view shown, const ComError* failure) override;
  void Reading() override;
  void Read(std::uint8_t byte) override;
  void ReadFailed(const ComError& error) override;

 private:
  enum class Direction { None, Out, In };
  double Now() const;
  void Begin(Direction direction);
  void EndRun();
  void Line(const std::string& text);
  void Flush();

  void Forget();

  std::FILE* file_ = nullptr;
  std::ostream* out_ = nullptr;  // "-": where the trace goes instead of a file
  std::string problem_;
  bool installed_ = false;  // open for lines until Finish
  std::chrono::steady_clock::time_point opened_;
  Direction direction_ = Direction::None;
  double runStart_ = 0;
  std::string run_;
  std::string pending_;  // lines not yet written
  // The code the run sent: a device that echoes the start command, or answers with the code,
  // would send it back, and it is blanked there. Kept until the trace is finished.
  std::string code_;
  std::optional<NoCoreDumps> holdingTheCode_;
};
