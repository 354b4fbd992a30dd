// The table several boards end with: a row per board in the order given, the columns as
// wide as their widest entry, "-" where no block went out, and the rest of a text of more
// than one line once after the table.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Flash.h"

namespace {

// Builds the result of a board that began its transfer, with the byte count and time its row
// shows. Cases that give only a status and a text instead are the ones whose rows show "-" for
// bytes, time and rate.
RunResult Sent(ExitStatus status, const std::string& text, std::uint64_t bytes, double seconds) {
  RunResult result{status, text};
  result.transfer = true;
  result.bytes = bytes;
  result.seconds = seconds;
  return result;
}

// One call of WriteBoardsTable: ends are the rows in the order expected, and table is the whole
// output, with its padding and last newline.
struct TableCase {
  const char* name;
  FlashCommand command;
  std::vector<BoardEnd> ends;
  const char* table;
};

// GoogleTest finds this through the argument's type, so it must stay in the namespace of
// TableCase; without it a failure would show the struct as raw bytes.
void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class BoardsTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BoardsTable, WritesTheRowsAndTheRest) {
  std::ostringstream out;
  WriteBoardsTable(out, GetParam().command, GetParam().ends);
  EXPECT_EQ(out.str(), GetParam().table);
}

// Three lines: the first belongs in the OUTCOME column, and the other two are the rest that
// follows the table.
const std::string Advice = "Boot loader access code not set\nSet KELVARN_BOOT_CODE\nor the store";

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardsTable,
    ::testing::Values(
        TableCase{"IdentHasOnlyTheOutcome",
                  FlashCommand::Ident,
                  {{"COM3", {ExitStatus::Success, "KELVARN KFL-200, 1.02"}},
                   {"/dev/ttyUSB10", {ExitStatus::DeviceFailed, "No reply, Timeout"}}},
                  "PORT           OUTCOME\n"
                  "COM3           KELVARN KFL-200, 1.02\n"
                  "/dev/ttyUSB10  No reply, Timeout\n"},
        TableCase{"ProgramWithBytesTimeAndRate",
                  FlashCommand::Program,
                  {{"COM3", Sent(ExitStatus::Success, "Programming done", 262144, 24.04)},
                   {"COM4", Sent(ExitStatus::DeviceFailed, "Programming failed", 256, 0.3)},
                   {"COM5", {ExitStatus::PortUnavailable, "COM5 is not available"}}},
                  "PORT  OUTCOME                BYTES       TIME       RATE\n"
                  "COM3  Programming done       262144      24.0 s     10.6 KiB/s\n"
                  "COM4  Programming failed     256         0.3 s      0.8 KiB/s\n"
                  "COM5  COM5 is not available  -           -          -\n"},
        TableCase{"NoRateWithoutTime",
                  FlashCommand::Program,
                  {{"COM3", Sent(ExitStatus::DeviceFailed, "Programming failed", 0, 0)}},
                  "PORT  OUTCOME             BYTES       TIME       RATE\n"
                  "COM3  Programming failed  0           0.0 s      -\n"},
        TableCase{"SharedAdviceOnceWithoutPorts",
                  FlashCommand::Program,
                  {{"COM3", {ExitStatus::Usage, Advice}}, {"COM4", {ExitStatus::Usage, Advice}}},
                  "PORT  OUTCOME                          BYTES       TIME       RATE\n"
                  "COM3  Boot loader access code not set  -           -          -\n"
                  "COM4  Boot loader access code not set  -           -          -\n"
                  "Set KELVARN_BOOT_CODE\n"
                  "or the store\n"},
        TableCase{"DifferentRestsEachWithItsPorts",
                  FlashCommand::Ident,
                  {{"COM3", {ExitStatus::DeviceFailed, "No reply\nthe line never ended"}},
                   {"COM4", {ExitStatus::DeviceFailed, "No reply\nthe device went away"}},
                   {"COM5", {ExitStatus::DeviceFailed, "No reply\nthe line never ended"}}},
                  "PORT  OUTCOME\n"
                  "COM3  No reply\n"
                  "COM4  No reply\n"
                  "COM5  No reply\n"
                  "COM3, COM5: the line never ended\n"
                  "COM4: the device went away\n"},
        TableCase{"HungBoardKeepsWhatItSent",
                  FlashCommand::Program,
                  {{"COM3", Sent(ExitStatus::DeviceFailed, HungText(30), 1280, 31.5)}},
                  "PORT  OUTCOME                                          BYTES       TIME"
                  "       RATE\n"
                  "COM3  hung: no answer from the port's driver for 30 s  1280        31.5 s"
                  "     0.0 KiB/s\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// A port as the user names it, and the file name expected when the trace option says trace.txt.
struct TraceCase {
  const char* name;
  const char* port;
  const char* file;
};

class TraceFileName : public ::testing::TestWithParam<TraceCase> {};

// A board's trace is named by the last part of its port, in letters any file system takes.
TEST_P(TraceFileName, IsTheFileAndThePortsOwnName) {
  EXPECT_EQ(TraceFileFor("trace.txt", GetParam().port), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TraceFileName,
    ::testing::Values(TraceCase{"ComName", "COM3", "trace.txt.COM3"},
                      TraceCase{"DevicePath", "/dev/ttyUSB0", "trace.txt.ttyUSB0"},
                      TraceCase{"WindowsDeviceName", "\\\\.\\COM12", "trace.txt.COM12"},
                      TraceCase{"ById", "/dev/serial/by-id/usb-FTDI:A1 B",
                                "trace.txt.usb-FTDI_A1_B"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
