// One run of Program over one port: the waits with their time limit and the block transfer,
// with the state they share for the length of the run. Inside device/ (and its tests) only;
// front ends call Program (device/Operations.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/Operations.h"

struct BootCodeLookup;
class FirmwareFile;

// A command line out and its reply line back, as Identify asks: the reply as shown to a
// user (also added to `result`'s replies), nullopt when none came.
std::optional<std::string> AskDevice(SerialPort& port, std::string_view command,
                                     OperationResult& result);

class ProgramSequence {
 public:
  ProgramSequence(SerialPort& port, OperationEvents& events);

  // The whole of Program.
  ProgramResult Run(const ProgramRequest& request);

  // Arms the wait's limit; TimedOut is set once the events say it passed.
  void StartTimeout(int ms);
  // Reads reply lines, keeping the front end alive after each, until a whole line came or
  // the limit passed: true for "OK" within the limit.
  bool WaitForReply(int ms);
  // BlockBuffer as block BlockCounter mod 256; true when the device acknowledged it.
  bool SendBlock();
  bool TransferFirmware(const std::string& path);  // opens it, then as below
  // Sends from the file as it was opened, whatever its path names by now. FileError escapes
  // when the file cannot be read.
  bool TransferFirmware(FirmwareFile& file);

  bool TimedOut = false;
  std::int32_t BlockCounter = 0;
  std::array<std::uint8_t, BlockSize> BlockBuffer{};

  // When block 0 began to go out (set by TransferFirmware).
  std::chrono::steady_clock::time_point transferStart{};

 private:
  bool ReadFailedAtOnce() const;
  bool KeptAlive();
  void Status(const std::string& text);
  void Enter(ProgramStage stage);
  // The result at a stop: the status line's text and the outcome together.
  ProgramResult& End(ProgramOutcome outcome);
  ProgramResult& Finish(ProgramOutcome outcome);
  // The access code's lookup and, failing that, the question; false at a stop (result_ set).
  bool FindCode(const ProgramRequest& request, std::string& code, bool& typedThisRun);
  bool AskForCode(const BootCodeLookup& lookup, std::string& code);
  // ID and IV before anything of the boot loader; false once the device is refused.
  bool DeviceExpected(const IdentityCheck& check);
  bool Transfer(FirmwareFile& file);

  SerialPort& port_;
  OperationEvents& events_;
  ProgramResult result_;
};
