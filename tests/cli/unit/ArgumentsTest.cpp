// The command line as ParseFlashArguments takes it: what a good one asks for, and the status
// and words a bad one gets, without a process or a device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/Flash.h"

namespace {

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  const char* portVariable;       // KELVARN_PORT for the case; nullptr: unset
  ExitStatus status;
  // A good command line: what it asks for. Empty `ports` with no command: nothing to run.
  std::optional<FlashRequest> request;
  const char* out;  // must appear on stdout; empty: stdout stays empty
  const char* err;  // must appear on stderr; empty: stderr stays empty
};

void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

FlashRequest Request(FlashCommand command, std::vector<std::string> ports,
                     std::string argument = "") {
  FlashRequest request;
  request.command = command;
  request.ports = std::move(ports);
  request.argument = std::move(argument);
  return request;
}

FlashRequest With(FlashRequest request, bool json, bool quiet, std::string trace = "") {
  request.json = json;
  request.quiet = quiet;
  request.trace = std::move(trace);
  return request;
}

class Arguments : public ::testing::TestWithParam<ArgumentsCase> {
 protected:
  void SetUp() override {
    if (const char* found = ::getenv("KELVARN_PORT")) saved_ = found;
    const char* wanted = GetParam().portVariable;
    ASSERT_EQ(wanted ? ::setenv("KELVARN_PORT", wanted, 1) : ::unsetenv("KELVARN_PORT"), 0);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("KELVARN_PORT", saved_->c_str(), 1);
    } else {
      ::unsetenv("KELVARN_PORT");
    }
  }

 private:
  std::optional<std::string> saved_;
};

TEST_P(Arguments, GiveTheRequestOrTheStatus) {
  const ArgumentsCase& c = GetParam();
  std::vector<const char*> argv = {"kelvarn-flash"};
  for (const std::string& arg : c.args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;

  const ParsedArguments parsed =
      ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), out, err);

  EXPECT_EQ(parsed.status, c.status);
  ASSERT_EQ(parsed.request.has_value(), c.request.has_value());
  if (c.request) {
    const FlashRequest& got = *parsed.request;
    EXPECT_EQ(got.command, c.request->command);
    EXPECT_EQ(got.ports, c.request->ports);
    EXPECT_EQ(got.argument, c.request->argument);
    EXPECT_EQ(got.json, c.request->json);
    EXPECT_EQ(got.quiet, c.request->quiet);
    EXPECT_EQ(got.trace, c.request->trace);
  }
  if (*c.out == '\0') {
    EXPECT_EQ(out.str(), "");
  } else {
    EXPECT_NE(out.str().find(c.out), std::string::npos) << out.str();
  }
  if (*c.err == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
  }
}

using enum FlashCommand;
constexpr ExitStatus Ok = ExitStatus::Success;
constexpr ExitStatus Usage = ExitStatus::Usage;

INSTANTIATE_TEST_SUITE_P(
    Good, Arguments,
    ::testing::Values(
        ArgumentsCase{
            "Ident", {"ident", "--port", "COM1"}, nullptr, Ok, Request(Ident, {"COM1"}), "", ""},
        ArgumentsCase{"PortBeforeTheCommand",
                      {"-p", "/dev/ttyUSB0", "send", "HELLO"},
                      nullptr,
                      Ok,
                      Request(Send, {"/dev/ttyUSB0"}, "HELLO"),
                      "",
                      ""},
        ArgumentsCase{"ComNameInAnyCase",
                      {"--port", "com8", "ident"},
                      nullptr,
                      Ok,
                      Request(Ident, {"com8"}),
                      "",
                      ""},
        ArgumentsCase{"ProgramQuiet",
                      {"--port", "COM2", "program", "f.bin", "-q"},
                      nullptr,
                      Ok,
                      With(Request(Program, {"COM2"}, "f.bin"), false, true),
                      "",
                      ""},
        ArgumentsCase{"JsonWithTrace",
                      {"--json", "--trace", "t.txt", "--port", "COM1", "ident"},
                      nullptr,
                      Ok,
                      With(Request(Ident, {"COM1"}), true, false, "t.txt"),
                      "",
                      ""},
        ArgumentsCase{"TextStartingWithDash",
                      {"--port", "COM1", "send", "--", "-X"},
                      nullptr,
                      Ok,
                      Request(Send, {"COM1"}, "-X"),
                      "",
                      ""},
        ArgumentsCase{"SeveralPorts",
                      {"-p", "COM1", "-p", "/dev/ttyUSB1", "ident"},
                      nullptr,
                      Ok,
                      Request(Ident, {"COM1", "/dev/ttyUSB1"}),
                      "",
                      ""},
        ArgumentsCase{"CommaListWithBlanks",
                      {"--port", "COM3, COM4 ,COM5", "ident"},
                      nullptr,
                      Ok,
                      Request(Ident, {"COM3", "COM4", "COM5"}),
                      "",
                      ""},
        ArgumentsCase{
            "PortFromTheEnvironment", {"ident"}, "COM5", Ok, Request(Ident, {"COM5"}), "", ""},
        ArgumentsCase{"ListFromTheEnvironment",
                      {"ident"},
                      "COM3, COM4",
                      Ok,
                      Request(Ident, {"COM3", "COM4"}),
                      "",
                      ""},
        ArgumentsCase{"OptionOverTheEnvironment",
                      {"--port", "COM2", "ident"},
                      "COM5",
                      Ok,
                      Request(Ident, {"COM2"}),
                      "",
                      ""},
        ArgumentsCase{"ListPortsNeedsNoPort",
                      {"list-ports", "--json"},
                      nullptr,
                      Ok,
                      With(Request(ListPorts, {}), true, false),
                      "",
                      ""},
        ArgumentsCase{"AccessCodeStatus",
                      {"access-code", "status"},
                      nullptr,
                      Ok,
                      Request(AccessCode, {}, "status"),
                      "",
                      ""},
        ArgumentsCase{"AccessCodeSet",
                      {"access-code", "set"},
                      nullptr,
                      Ok,
                      Request(AccessCode, {}, "set"),
                      "",
                      ""},
        ArgumentsCase{"Help", {"--help"}, nullptr, Ok, std::nullopt, "Exit status:", ""},
        ArgumentsCase{
            "HelpOfTheCommand", {"program", "--help"}, nullptr, Ok, std::nullopt, "FILE", ""},
        ArgumentsCase{"Version", {"--version"}, nullptr, Ok, std::nullopt, "kelvarn-flash ", ""}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Bad, Arguments,
    ::testing::Values(
        ArgumentsCase{"Nothing",
                      {},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "A command (ident, send, program or list-ports) or access-code"},
        ArgumentsCase{"NoPort", {"ident"}, nullptr, Usage, std::nullopt, "", "--port"},
        ArgumentsCase{"EmptyPortVariable", {"ident"}, "", Usage, std::nullopt, "", "--port"},
        ArgumentsCase{"ComOutOfRange",
                      {"--port", "COM9", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "COM9 is not one of COM1 to COM8"},
        ArgumentsCase{"ComZero",
                      {"--port", "COM0", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "COM0 is not one of COM1 to COM8"},
        ArgumentsCase{"BadEntryOfAList",
                      {"--port", "COM1,COM12", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "COM12 is not one of COM1 to COM8"},
        ArgumentsCase{"EmptyEntryOfAList",
                      {"--port", "COM1, ,COM2", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "the port name is empty"},
        ArgumentsCase{"UnknownCommand",
                      {"--port", "COM1", "flash"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "flash"},
        ArgumentsCase{"TwoCommands",
                      {"--port", "COM1", "ident", "list-ports"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "list-ports"},
        ArgumentsCase{"SendWithoutText",
                      {"--port", "COM1", "send"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "TEXT"},
        ArgumentsCase{"SendEmptyText",
                      {"--port", "COM1", "send", ""},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "must not be empty"},
        ArgumentsCase{"ProgramWithoutFile",
                      {"--port", "COM1", "program"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "FILE"},
        ArgumentsCase{"AccessCodeWithoutAction",
                      {"access-code"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "subcommand"},
        ArgumentsCase{"AccessCodeUnknownAction",
                      {"access-code", "show"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "A subcommand is required"},
        ArgumentsCase{"EmptyTrace",
                      {"--trace", "", "--port", "COM1", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "must not be empty"},
        ArgumentsCase{"TraceOnStderrForTwoBoards",
                      {"-p", "COM1", "-p", "COM2", "--trace", "-", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "- takes one port; give a FILE for several boards"},
        ArgumentsCase{"UnknownOption",
                      {"--port", "COM1", "--fast", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "--fast"},
        ArgumentsCase{"WindowsStyleOption",
                      {"/port", "COM1", "ident"},
                      nullptr,
                      Usage,
                      std::nullopt,
                      "",
                      "/port"},
        ArgumentsCase{
            "PortWithoutValue", {"ident", "--port"}, nullptr, Usage, std::nullopt, "", "--port"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
