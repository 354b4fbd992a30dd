// The device operations: identify, free command, the programming sequence and the block
// transfer. Free of any window system: they see the window only through DeviceView, so the
// same code runs behind the Qt window, behind a command-line front end, and in tests, on
// Linux and on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "device/DeviceView.h"
#include "serial/SerialCom.h"

// An error opening or reading the firmware file. what() is the text the error box shows,
// before its full stop ("File not found").
class FileError : public std::runtime_error {
 public:
  explicit FileError(int code);
  int code() const { return code_; }

 private:
  int code_;
};

// "File not found" for 2, ..., "I/O error N" for codes without a text of their own.
std::string FileErrorText(int code);

// The device's line: 115200 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr char PortMode[] = "115200,n,8,1";

inline constexpr int EraseTimeLimitMs = 819'200;
inline constexpr int ReceiveTimeLimitMs = 20'000;
inline constexpr std::size_t BlockSize = 128;
inline constexpr char EnterKey = 13;

// How the Program button's sequence ended; the status line says it in words.
enum class ProgramOutcome {
  Done,                 // "Programming done"
  NoFileSelected,       // "No file selected"
  FileMissing,          // "File does not exist"
  NotRegularFile,       // "Not a regular file"
  AccessCodeMissing,    // "Boot loader access code not set"
  AccessCodeMalformed,  // "Boot loader access code must be six digits"
  NoReply,              // "No reply, Timeout" to the boot-loader start
  BootLoaderRefused,    // "Can not start the boot loader"
  EraseFailed,          // "Erase failed"
  ReceiveFailed,        // "Programming failed" before any block
  TransferFailed,       // "Programming failed" in or after the blocks
  Abandoned,            // the window was closed during the sequence
};

class DeviceOps {
 public:
  explicit DeviceOps(DeviceView& view);

  bool Button1Click();  // Ident; true when both replies came
  // Program. A file error during the transfer escapes as FileError, for the caller's error
  // box; "Programming..." then stays on the status line.
  ProgramOutcome Button3Click();
  void Button4Click();          // Send Cmd
  void Edit4KeyPress(int key);  // Enter sends the command; the key stays with the field

  void Timer1Timer();
  void StartTimeout(int ms);
  bool WaitForReply(ComPort port, int ms);
  bool SendBlock(ComPort port);
  bool TransferFirmware(ComPort port, const std::string& path);

  bool TimedOut = false;
  std::int32_t BlockCounter = 0;
  std::array<std::uint8_t, BlockSize> BlockBuffer{};

  // The two waits' limits; tests shorten them to exercise the time-outs.
  int EraseLimitMs = EraseTimeLimitMs;
  int ReceiveLimitMs = ReceiveTimeLimitMs;

 private:
  ComPort Port() const;
  void Exchange(std::string_view command);
  void Status(const std::string& text);

  DeviceView& view_;
};

// Text conversions between the line (single-byte) and the window (UTF-8).
// A reply shows up to its first NUL, each byte as the Latin-1 character with that code.
std::string ReplyToDisplay(const std::string& reply);
// A typed command as single-byte text: characters above U+00FF become '?', cut to 255.
std::string CommandFromDisplay(const std::string& typed);

// The boot-loader access code from KELVARN_BOOT_CODE.
enum class BootCodeState { Valid, Missing, Malformed };
BootCodeState ReadBootAccessCode(std::string& code);
