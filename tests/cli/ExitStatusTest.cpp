// The exit status of every kind of outcome, and the words a script's log gets with it, from
// the native build and from kelvarn-flash.exe under Wine (the device on Wine's COM1).
#include <algorithm>
#include <functional>

#include "tests/cli/FlashBackends.h"
#include "tests/cli/FlashFixture.h"
#include "tests/support/UnreadableFile.h"

namespace {

struct ExitCase {
  const char* name;
  // After "kelvarn-flash"; {port} is the device, {file} a firmware file of five blocks,
  // {dir} a folder, {empty} a file of no bytes, {unreadable} a file this process may not read.
  std::vector<std::string> args;
  int status;
  std::string errorMention;  // must appear in stderr; empty: stderr must be empty
  bool deviceAddressed;      // something reached the device
  std::function<void(SimConfig&)> device = [](SimConfig&) {};
  std::function<void(EnvironmentChanges&)> environment = [](EnvironmentChanges&) {};
};

struct ExitRow {
  FlashBackend backend;
  ExitCase c;
};

std::string RowName(const ExitRow& row) { return FlashBackendName(row.backend) + "_" + row.c.name; }

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExitRow& row, std::ostream* out) { *out << RowName(row); }

class ExitStatusTest : public FlashTest, public ::testing::WithParamInterface<ExitRow> {
 protected:
  std::vector<std::string> Arguments(const FlashRunner& runner,
                                     const std::vector<std::string>& pattern) {
    std::vector<std::string> args;
    for (const std::string& arg : pattern) {
      if (arg == "{port}") {
        args.push_back(runner.AttachPort(1, Port()));
      } else if (arg == "{file}") {
        args.push_back(
            runner.PathArgument(files.File("firmware.bin", PatternBytes(5 * FirmwareBlock))));
      } else if (arg == "{dir}") {
        args.push_back(runner.PathArgument(files.path().string()));
      } else if (arg == "{empty}") {
        args.push_back(runner.PathArgument(files.File("empty.bin", "")));
      } else if (arg == "{unreadable}") {
        args.push_back(runner.PathArgument(UnreadableFile(files).value_or("")));
      } else {
        args.push_back(arg);
      }
    }
    return args;
  }
};

TEST_P(ExitStatusTest, ExitsWithItsStatus) {
  const ExitCase& c = GetParam().c;
  SimConfig config = QuickDevice();
  c.device(config);
  Attach(config);
  EnvironmentChanges environment = FlashEnvironment();
  c.environment(environment);
  const FlashRunner runner(GetParam().backend);
  if (std::find(c.args.begin(), c.args.end(), "{unreadable}") != c.args.end() &&
      !UnreadableFile(files)) {
    GTEST_SKIP() << NoUnreadableFile;
  }

  const FlashResult result = runner.Run(Arguments(runner, c.args), environment);

  EXPECT_FALSE(result.hung);
  EXPECT_EQ(result.exitStatus, c.status) << result.err;
  if (c.errorMention.empty()) {
    // Nothing but the transfer's progress and its summary.
    EXPECT_TRUE(
        result.err.empty() ||
        std::regex_search(result.err,
                          std::regex("^(Progress: [0-9]+%\n)*Sent [0-9]+ bytes in [^\n]*\n$")))
        << result.err;
  } else {
    EXPECT_NE(result.err.find(c.errorMention), std::string::npos) << result.err;
  }
  if (c.status != 0) {
    // Stages the sequence got through may be on stdout; a failure or a result never is.
    for (const std::string& line : LinesOf(result.out)) {
      EXPECT_TRUE(line == "Erasing - wait" || line == "Erase OK" || line == "Programming..." ||
                  line + "\n" == DeviceLine)
          << line;
    }
  }
  EXPECT_EQ(!sim().Received().empty(), c.deviceAddressed) << sim().Received();
}

const std::vector<std::string> ident = {"--port", "{port}", "ident"};
const std::vector<std::string> send = {"--port", "{port}", "send", "HELLO"};
const std::vector<std::string> program = {"--port", "{port}", "program", "{file}"};

void NoCode(EnvironmentChanges& e) { e["KELVARN_BOOT_CODE"] = std::nullopt; }

// On both builds.
const std::vector<ExitCase> commonCases = {
    // 0: success.
    ExitCase{"IdentSucceeds", ident, 0, "", true},
    ExitCase{"SendSucceeds", send, 0, "", true},
    ExitCase{"ProgramSucceeds", program, 0, "", true},
    // 1: the device failed, its status text on stderr.
    ExitCase{"IdentNoReply", ident, 1, "No reply, Timeout\n", true,
             [](SimConfig& c) { c.unanswered = {SimCommand::Id}; }},
    ExitCase{"IdentVersionNoReply", ident, 1, "No reply, Timeout\n", true,
             [](SimConfig& c) { c.unanswered = {SimCommand::Version}; }},
    ExitCase{"SendNoReply", send, 1, "No reply, Timeout\n", true,
             [](SimConfig& c) { c.unanswered = {SimCommand::Other}; }},
    ExitCase{"BootStartNoReply", program, 1, "No reply, Timeout\n", true,
             [](SimConfig& c) { c.unanswered = {SimCommand::BootStart}; }},
    // A line that never ends, each byte in time: the second line says so.
    ExitCase{"IdentLineNeverEnds", ident, 1, " sent a line that did not end within 2 s\n", true,
             [](SimConfig& c) { c.trickleWithoutCr = {SimCommand::Id}; }},
    ExitCase{"SendLineNeverEnds", send, 1, " sent a line that did not end within 2 s\n", true,
             [](SimConfig& c) { c.trickleWithoutCr = {SimCommand::Other}; }},
    ExitCase{"WrongAccessCode", program, 1, "Can not start the boot loader\n", true,
             [](SimConfig& c) { c.bootCode = "654321"; }},
    ExitCase{"EraseRefused", program, 1, "Erase failed\n", true,
             [](SimConfig& c) { c.answerWith[SimCommand::Erase] = "ER"; }},
    ExitCase{"ReceiveRefused", program, 1, "Programming failed\n", true,
             [](SimConfig& c) { c.answerWith[SimCommand::Receive] = "NO"; }},
    ExitCase{"NakAtThirdBlock", program, 1, "Programming failed\n", true,
             [](SimConfig& c) { c.faultAtBlock = 2; }},
    ExitCase{"EotUnanswered", program, 1, "Programming failed\n", true,
             [](SimConfig& c) { c.eotAnswer.reset(); }},
    ExitCase{"HangUpDuringTransfer", program, 1, "Programming failed\n", true,
             [](SimConfig& c) { c.hangUpAtBlock = 1; }},
    // 2: nothing to send with, or told wrongly; the device was asked ID and IV, no more.
    ExitCase{"AccessCodeNotSet", program, 2, "Boot loader access code not set\n", true,
             [](SimConfig&) {}, NoCode},
    ExitCase{"AccessCodeEmpty", program, 2, "Boot loader access code not set\n", true,
             [](SimConfig&) {}, [](EnvironmentChanges& e) { e["KELVARN_BOOT_CODE"] = ""; }},
    ExitCase{"AccessCodeFiveDigits", program, 2, "Boot loader access code must be six digits\n",
             true, [](SimConfig&) {},
             [](EnvironmentChanges& e) { e["KELVARN_BOOT_CODE"] = "12345"; }},
    ExitCase{"AccessCodeNotDigits", program, 2, "Boot loader access code must be six digits\n",
             true, [](SimConfig&) {},
             [](EnvironmentChanges& e) { e["KELVARN_BOOT_CODE"] = "12345x"; }},
    ExitCase{"NoArguments", {}, 2, "--help", false},
    ExitCase{"NoCommand",
             {"--port", "{port}"},
             2,
             "ident, send, program, station, doctor or list-ports",
             false},
    ExitCase{"NoPort", {"ident"}, 2, "--port is required", false},
    ExitCase{"UnknownCommand", {"--port", "{port}", "erase"}, 2, "erase", false},
    ExitCase{
        "TwoCommands", {"--port", "{port}", "ident", "ident"}, 2, "not expected: ident", false},
    ExitCase{"UnknownOption", {"--port", "{port}", "--fast", "ident"}, 2, "--fast", false},
    ExitCase{"PortEmpty", {"--port", "", "ident"}, 2, "the port name is empty", false},
    ExitCase{"SendWithoutText", {"--port", "{port}", "send"}, 2, "TEXT", false},
    ExitCase{
        "SendEmptyText", {"--port", "{port}", "send", ""}, 2, "TEXT: must not be empty", false},
    ExitCase{"SendTwoTexts", {"--port", "{port}", "send", "IV", "123456"}, 2, "123456", false},
    ExitCase{"ProgramWithoutFile", {"--port", "{port}", "program"}, 2, "FILE", false},
    // 6: not the device expected; what it answered and what was expected.
    ExitCase{"WrongDeviceId",
             {"--port", "{port}", "--expect-id", "KELVARN KFL-300.*", "program", "{file}"},
             6,
             "not the device expected: ID was \"KELVARN KFL-200\", expected \"KELVARN "
             "KFL-300.*\"\n",
             true},
    ExitCase{"WrongDeviceVersion",
             {"--port", "{port}", "--expect-version", "2\\..*", "program", "{file}"},
             6,
             "not the device expected: IV was \"1.02\", expected \"2\\..*\"\n",
             true},
    ExitCase{"IdUnansweredWhenExpected",
             {"--port", "{port}", "--expect-id", "KELVARN .*", "program", "{file}"},
             6,
             "not the device expected: ID not answered (No reply, Timeout)",
             true,
             [](SimConfig& c) { c.unanswered = {SimCommand::Id}; }},
    // 3: the file, in the window's words.
    ExitCase{"FolderAsFile",
             {"--port", "{port}", "program", "{dir}"},
             3,
             "File does not exist\n",
             false},
    ExitCase{"EmptyFileName", {"--port", "{port}", "program", ""}, 3, "No file selected\n", false},
    ExitCase{"EmptyFile", {"--port", "{port}", "program", "{empty}"}, 3, "File is empty\n", false},
    // Opened before the boot loader is started: refused before the device hears anything.
    ExitCase{"UnreadableFile",
             {"--port", "{port}", "program", "{unreadable}"},
             3,
             "File access denied.\n",
             false},
};

// What only a POSIX system has: device paths, device nodes, the COM mapping's variables.
const std::vector<ExitCase> nativeCases = {
    ExitCase{"PortCom9", {"--port", "COM9", "ident"}, 2, "COM9 is not one of COM1 to COM8", false},
    ExitCase{"PortCom0", {"--port", "COM0", "ident"}, 2, "COM0 is not one of COM1 to COM8", false},
    ExitCase{"MissingFile",
             {"--port", "{port}", "program", "/nonexistent/firmware.bin"},
             3,
             "File does not exist\n",
             false},
    ExitCase{"DeviceNodeAsFile",
             {"--port", "{port}", "program", "/dev/zero"},
             3,
             "Not a regular file\n",
             false},
    // 4: the port, with the reason and the window's advice after it ("; present: ...").
    ExitCase{"MissingDevicePath",
             {"--port", "/nonexistent/tty", "ident"},
             4,
             "no such device: /nonexistent/tty; ",
             false},
    ExitCase{"MissingComPort",
             {"--port", "COM5", "ident"},
             4,
             "COM5 is not available\nno such device: /nonexistent/tty5 (set KELVARN_COM5 to the "
             "device path); ",
             false,
             [](SimConfig&) {},
             [](EnvironmentChanges& e) { e["KELVARN_COM5"] = "/nonexistent/tty5"; }},
    ExitCase{"NotASerialPort",
             {"--port", "/dev/null", "ident"},
             4,
             "/dev/null is not a serial port; ",
             false},
};

// Windows names: any COM number, the \\.\ form, devices that are no files.
const std::vector<ExitCase> wineCases = {
    ExitCase{"PortCom0", {"--port", "COM0", "ident"}, 2, "COM0 is not a COM port", false},
    ExitCase{"PortCom256", {"--port", "COM256", "ident"}, 2, "COM256 is not a COM port", false},
    ExitCase{"PortUnixPath",
             {"--port", "/dev/ttyS0", "ident"},
             2,
             "/dev/ttyS0 is not a serial port name",
             false},
    ExitCase{"MissingFile",
             {"--port", "{port}", "program", "Z:\\nonexistent\\firmware.bin"},
             3,
             "File does not exist\n",
             false},
    ExitCase{"NulDeviceAsFile",
             {"--port", "{port}", "program", "NUL"},
             3,
             "Not a regular file\n",
             false},
    // 4: the port, with the reason and the window's advice after it. Wine keeps a COM device
    // for each pinned port, which refuses the line settings when nothing stands behind it.
    ExitCase{"PortWithoutDevice",
             {"--port", "COM5", "ident"},
             4,
             "COM5 is not available\nCOM5 is not a serial port; ",
             false},
    ExitCase{"MissingPortAboveEight",
             {"--port", "COM77", "ident"},
             4,
             "COM77 is not available\nno such device: \\\\.\\COM77; ",
             false},
    ExitCase{"MissingDeviceName",
             {"--port", "\\\\.\\COM78", "ident"},
             4,
             "no such device: \\\\.\\COM78; ",
             false},
};

std::vector<ExitRow> Rows() {
  std::vector<ExitRow> rows;
  for (FlashBackend backend : {FlashBackend::Native, FlashBackend::Wine}) {
    for (const ExitCase& c : commonCases) rows.push_back({backend, c});
    for (const ExitCase& c : backend == FlashBackend::Native ? nativeCases : wineCases) {
      rows.push_back({backend, c});
    }
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ExitStatusTest, ::testing::ValuesIn(Rows()),
                         [](const auto& row) { return RowName(row.param); });

}  // namespace
