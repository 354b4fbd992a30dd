// The device operations: identify, free command, the programming sequence and the block
// transfer. Free of any window system: they see the window only through DeviceView, so the
// same code runs behind the Qt window, behind a command-line front end, and in tests, on
// Linux and on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/DeviceView.h"
#include "device/FileError.h"
#include "device/ProgramOutcome.h"
#include "device/Protocol.h"
#include "serial/SerialCom.h"

struct BootCodeLookup;
class FirmwareFile;

class DeviceOps {
 public:
  explicit DeviceOps(DeviceView& view);

  bool Button1Click();  // Ident; true when both replies came
  // Program. A file that cannot be opened escapes as FileError before anything is sent, one
  // that fails to be read during the transfer after "Programming..."; either is for the
  // caller's error box.
  ProgramOutcome Button3Click();
  void Button4Click();          // Send Cmd
  void Edit4KeyPress(int key);  // Enter sends the command; the key stays with the field

  void Timer1Timer();
  void StartTimeout(int ms);
  bool WaitForReply(ComPort port, int ms);
  bool SendBlock(ComPort port);
  bool TransferFirmware(ComPort port, const std::string& path);  // opens it, then as below
  // Sends from the file as it was opened, whatever its path names by now.
  bool TransferFirmware(ComPort port, FirmwareFile& file);

  bool TimedOut = false;
  std::int32_t BlockCounter = 0;
  std::array<std::uint8_t, BlockSize> BlockBuffer{};

  // The two waits' limits; tests shorten them to exercise the time-outs.
  int EraseLimitMs = EraseTimeLimitMs;
  int ReceiveLimitMs = ReceiveTimeLimitMs;

 private:
  ComPort Port() const;
  // The front end's turn when no code was found: false when the user gave none.
  bool AskForAccessCode(const BootCodeLookup& lookup, std::string& code);
  void Exchange(std::string_view command);
  void Status(const std::string& text);
  void Enter(ProgramStage stage);

  DeviceView& view_;
};
