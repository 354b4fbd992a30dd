// kelvarn-flash: the device operations of the window, run from a command line.
//
// For unattended flashing (production lines, scripts, test rigs, a machine reached over
// SSH) the same device operations run as for the window, on a port object of the run's own.
// This module only turns arguments into a port and the operations' arguments, and their
// results into output and an exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "device/ProgramStage.h"
#include "serial/SerialCom.h"

class AttemptLog;
struct AccessCodeQuestion;
struct PortInfo;
class PortPlatform;
class SerialPort;

// What a script sees; the numbers are part of the command's interface.
enum class ExitStatus : int {
  Success = 0,
  DeviceFailed = 1,     // the device did not do what was asked (status text on stderr)
  Usage = 2,            // bad arguments, or no usable access code: nothing sent but ID, IV
  FileProblem = 3,      // the firmware file is missing or cannot be read
  PortUnavailable = 4,  // the port cannot be opened (reason on stderr)
  StoreFailed = 5,      // access-code: the credential store is absent or refused (reason on stderr)
  WrongDevice = 6,      // program: not the device expected (--expect-id/--expect-version)
};

enum class FlashCommand { Ident, Send, Program, ListPorts, AccessCode, Station, Doctor };
// As a script names it: "ident", "list-ports".
const char* CommandName(FlashCommand command);

struct FlashRequest {
  std::vector<std::string> ports;  // as given: COM1..COM8 or device paths; one board each
  FlashCommand command = FlashCommand::Ident;
  std::string argument;  // TEXT for send, FILE for program, set|clear|status for access-code
  bool json = false;     // events as JSON lines; list-ports: a JSON array instead of lines
  bool quiet = false;    // no stage lines, no progress, no summary
  std::string trace;     // where the line's trace goes: a file, "-" for stderr, empty for none
  // Several boards: a board that gives no sign of life for this long is given up as hung.
  double hungAfterSeconds = 30;
  // Every attempt appended to this file as a JSON line when it ends; empty for none.
  std::string log;
  // program, station: the device's answers to ID and IV must match these wholly (ECMAScript
  // regular expressions, checked when parsed); empty: anything.
  std::string expectId;
  std::string expectVersion;
  // station: end after this many boards (done or failed); 0: until Ctrl-C.
  int count = 0;
};

// The parsed command line, or the status to exit with once help, the version or a usage
// error has been printed.
struct ParsedArguments {
  std::optional<FlashRequest> request;
  ExitStatus status = ExitStatus::Success;
};
ParsedArguments ParseFlashArguments(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err);

// Where a PORT argument leads: a COM slot of the serial module, and what to call it.
struct PortChoice {
  ComPort number = 0;
  std::string device;  // named to the serial module for the slot; empty: the slot's own
  std::string label;   // "COM3" for messages; empty when the device name says it all
};
// Empty when the text names no port; `problem` then says why, for a usage error. What a
// name may be is the platform's (FlashPortPosix.cpp, FlashPortWin32.cpp).
std::optional<PortChoice> ParsePortName(const std::string& text, std::string& problem);
// The help's paragraph on PORT.
const char* PortHelp();
// Opens `port` on the chosen device as the window opens its pick; on failure prints the
// reason and returns false.
bool OpenChosenPort(const PortChoice& choice, SerialPort& port, std::ostream& err);
// The same open without looking into why it failed (the port's LastError says it): for a
// station that tries again and again while no board is in.
bool OpenChosenPortQuietly(const PortChoice& choice, SerialPort& port);

// The progress bar of the transfer: redrawn in place when stderr is a terminal, one plain
// line per tenth otherwise (a log or a pipe gets no carriage returns).
class ProgressOutput {
 public:
  ProgressOutput(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}
  // The bar's position and maximum as the transfer sets them. The transfer sets 0 only
  // once the device has acknowledged its end: the whole file is through.
  void Show(int position, int maximum);
  // Ends a bar drawn in place, so that the next output starts on a line of its own.
  void EndLine();

 private:
  void Draw(int percent, const std::string& left);
  void Report(int percent);

  std::ostream& err_;
  bool terminal_;
  bool lineOpen_ = false;
  std::string drawn_;
  int reportedTenths_ = 0;
  std::chrono::steady_clock::time_point started_{};
  int firstPosition_ = -1;
};

// "[#####...] 42%": the bar of a transfer at the given percentage, `width` marks wide.
std::string ProgressBar(int percent, int width = 40);
// The time the rest of a transfer will take at the rate so far, as "1:05 left"; empty while
// there is no rate yet. `done` blocks of `total` went out in `elapsed` seconds.
std::string TimeLeft(int done, int total, double elapsed);

// A board's transfer as a line redrawn in place shows it, for the several boards' screen
// and the station's alike.
struct LiveTransfer {
  long long block = 0;  // blocks acknowledged
  long long total = 0;
  bool started = false;
  std::chrono::steady_clock::time_point start{};

  int Percent() const;
  // "[#####.....] 42%  10.5 KiB/s  0:18 left": the rate and the time left once a block is
  // through.
  std::string Shown(int barWidth, std::chrono::steady_clock::time_point now) const;
};

// How one board's run ended, for the closing line, the JSON end event and the table of
// several boards.
struct RunResult {
  RunResult() = default;
  RunResult(ExitStatus ended, std::string said, bool sent = false, std::uint64_t acknowledged = 0,
            double took = 0)
      : status(ended), text(std::move(said)), transfer(sent), bytes(acknowledged), seconds(took) {}

  ExitStatus status = ExitStatus::DeviceFailed;
  std::string text;         // the reply, or why it failed, or the final status text
  bool transfer = false;    // the blocks began to go out: bytes and seconds mean something
  std::uint64_t bytes = 0;  // in acknowledged blocks, the fill included
  double seconds = 0;       // from the first block to the end
  // program: the device's answers to ID and IV before the boot loader, nullopt for none;
  // the image's length and SHA-256 (ProgramResult's), nullopt and empty before it opened.
  std::optional<std::string> id;
  std::optional<std::string> version;
  std::optional<std::int64_t> size;
  std::string sha256;
};

// Where one board's run reports as it goes: people's lines, or JSON events.
class RunReport {
 public:
  virtual ~RunReport() = default;
  virtual void Stage(ProgramStage stage) = 0;
  virtual void Progress(int position, int maximum) = 0;
  virtual void Finished(FlashCommand command, const RunResult& result) = 0;
  // The run is still getting answers from its port's driver (a call returned, the device
  // was waited for once more): what tells a slow board from a hung one.
  virtual void Alive() {}
  // True once the run is to end where it stands (the station's second Ctrl-C).
  virtual bool ClosingAsked() { return false; }
  // program: the device answered (or not, nullopt) ID and IV before the boot loader.
  virtual void Identified(const std::optional<std::string>& id,
                          const std::optional<std::string>& version) {
    (void)id;
    (void)version;
  }
};
// People's line for the identity program found: "Device: KELVARN KFL-200, version 1.02";
// nothing when neither answer came.
std::optional<std::string> IdentityLine(const std::optional<std::string>& id,
                                        const std::optional<std::string>& version);
std::unique_ptr<RunReport> PeopleReport(const FlashRequest& request, std::ostream& out,
                                        std::ostream& err, bool errIsTerminal);
// `board`: the station's number of the board, written into every event.
std::unique_ptr<RunReport> JsonReport(const std::string& port, std::ostream& out,
                                      std::optional<int> board = std::nullopt);

// list-ports: the list as a user reads it (one line per device) and as a script does (a
// JSON array of objects).
void WritePortLines(const std::vector<PortInfo>& ports, std::ostream& out);
void WritePortJson(const std::vector<PortInfo>& ports, std::ostream& out);

// access-code set | clear | status: the access code in the user's credential store. The code
// itself is read from `in` (or the terminal behind it, without echo) and never printed.
ExitStatus RunAccessCode(const std::string& action, std::ostream& out, std::ostream& err);
// After "Boot loader access code not set": how to set one, or why the store cannot help, as
// the store answered when Program asked it in this run.
void PrintAccessCodeAdvice(const AccessCodeQuestion& question, std::ostream& err);
// One line from standard input, without its line end: typed without echo (a prompt on
// `prompt`) when standard input is a terminal or console. False when nothing came.
bool ReadSecretLine(std::string& line, std::ostream& prompt);
// One line from standard input as it comes, without its line end (LF or CR LF). False when
// nothing came.
bool ReadInputLine(std::string& line);

// The line after programming: "Sent 262144 bytes in 24.3 s (10.5 KiB/s)".
std::string TransferSummary(std::uint64_t bytes, double seconds);

// What stderr is: a log or pipe, a terminal that takes carriage returns, or one that also
// takes the cursor moves several boards' lines are redrawn with.
struct ErrorTerminal {
  bool terminal = false;
  bool cursorMoves = false;
};

// The whole program from its arguments (UTF-8, the program's name first) to the exit status.
int FlashMain(const std::vector<std::string>& args, ErrorTerminal terminal);

// Runs the request's command on its one port, printing what it prints; returns the exit
// status.
ExitStatus RunFlash(const FlashRequest& request, std::ostream& out, std::ostream& err,
                    bool errIsTerminal);

// One board's run, from its port's name to its result, told to `report` as it goes (all
// but the end, which is the caller's to tell). The single board's command and each of
// several boards' threads run it.
struct BoardRun {
  const FlashRequest& request;
  std::string port;       // as given
  std::string traceFile;  // empty for none; "-" writes the trace to `err`
  // The system's unless a test hands in a stand-in; it must outlive the run.
  PortPlatform* platform = nullptr;
  // Where the attempt's record goes when it ends, whatever its end; null for none. Opened by
  // the caller (once for all its boards); it must outlive the run.
  AttemptLog* log = nullptr;
};
RunResult RunBoard(const BoardRun& run, RunReport& report, std::ostream& err);

// A board's trace file when several share one --trace FILE: FILE.<the port's own name>.
std::string TraceFileFor(const std::string& file, const std::string& port);

// What the boards' runs need besides the request; tests hand in stand-ins here.
struct BoardsSetup {
  // By port name as given: the platform that board's port is driven through.
  std::map<std::string, PortPlatform*> platforms;
};

// Runs the request on each of its ports at once, a thread per board; draws each board's
// progress and ends with a table. The highest status any board had. A board that gives no
// sign of life for the request's hungAfterSeconds is reported as hung, and its thread is
// left behind, detached, owning all it uses: the process ends without waiting for it.
ExitStatus RunBoards(const FlashRequest& request, std::ostream& out, std::ostream& err,
                     ErrorTerminal terminal, const BoardsSetup& setup = {});

// station FILE: programs board after board on each port as they are put in, until --count
// boards or Ctrl-C; 0 when every board succeeded.
ExitStatus RunStation(const FlashRequest& request, std::ostream& out, std::ostream& err,
                      ErrorTerminal terminal);

// doctor: per port (the request's, or every one present) what it is, whether it opens and
// each problem found with its fix. 0: all open and nothing found; 1: a problem found; 4: a
// named port cannot be opened.
ExitStatus RunDoctor(const FlashRequest& request, std::ostream& out, std::ostream& err);

// How one of several boards ended, for the closing table.
struct BoardEnd {
  std::string port;
  RunResult result;
};
// The closing table (port, outcome, and for program bytes, time, rate), then the rest of
// the boards' texts of more than one line, each once.
void WriteBoardsTable(std::ostream& out, FlashCommand command, const std::vector<BoardEnd>& ends);
// The end text of a board given up as hung.
std::string HungText(double seconds);

// The boards' screen and table share their columns: a text's first line, a text padded to
// `width`, a number printed with a printf `format`.
std::string FirstLine(const std::string& text);
std::string Padded(std::string text, std::size_t width);
std::string Fixed(double value, const char* format);
