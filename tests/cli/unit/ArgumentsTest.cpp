// The command line as ParseFlashArguments takes it: what a good one asks for, and the status
// and words a bad one gets, without a process or a device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "cli/Flash.h"

namespace {

// KELVARN_PORT as a case wants it (nullptr: unset) for as long as the case runs.
class PortVariable {
 public:
  explicit PortVariable(const char* value) {
    // Copied before the change below, since setenv and unsetenv may invalidate the pointer that
    // getenv returned.
    if (const char* found = ::getenv("KELVARN_PORT")) saved_ = found;
    // An empty string is set as an empty value, which is a different case from nullptr:
    // EmptyPortVariable relies on it.
    EXPECT_EQ(value ? ::setenv("KELVARN_PORT", value, 1) : ::unsetenv("KELVARN_PORT"), 0);
  }
  // Puts back what the constructor found, so a KELVARN_PORT of the surrounding shell survives the
  // test.
  ~PortVariable() {
    if (saved_) {
      ::setenv("KELVARN_PORT", saved_->c_str(), 1);
    } else {
      ::unsetenv("KELVARN_PORT");
    }
  }
  // A copy would restore the variable a second time, perhaps in the middle of another case.
  PortVariable(const PortVariable&) = delete;
  PortVariable& operator=(const PortVariable&) = delete;

 private:
  // Empty when the variable was not set at all; a variable set to "" is kept as an empty string
  // and restored as one.
  std::optional<std::string> saved_;
};

// What one parse left behind: its result and the complete texts of both streams, copied so that
// they outlive the streams.
struct Parsed {
  ParsedArguments result;
  std::string out;
  std::string err;
};

// Runs one parse with KELVARN_PORT set only for its duration. args holds what follows the
// program's name, which is put in front here because the parser expects a full argv.
Parsed Parse(const std::vector<std::string>& args, const char* portVariable) {
  // Must be a named object: a temporary would restore the variable at the end of this statement,
  // before the parse reads it.
  const PortVariable variable(portVariable);
  std::vector<const char*> argv = {"kelvarn-flash"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  ParsedArguments result =
      ParseFlashArguments(static_cast<int>(argv.size()), argv.data(), out, err);
  return Parsed{std::move(result), out.str(), err.str()};
}

// The request a case expects, with the members not named here left at their defaults; With changes
// the output options on top of it.
FlashRequest Request(FlashCommand command, std::vector<std::string> ports,
                     std::string argument = "") {
  FlashRequest request;
  request.command = command;
  request.ports = std::move(ports);
  request.argument = std::move(argument);
  return request;
}

// Takes the request by value and returns the changed one, so it can wrap a call of Request within
// a case's braces.
FlashRequest With(FlashRequest request, bool json, bool quiet, std::string trace = "") {
  request.json = json;
  request.quiet = quiet;
  request.trace = std::move(trace);
  return request;
}

using enum FlashCommand;

struct GoodCase {
  const char* name;
  std::vector<std::string> args;  // after the program's name
  const char* portVariable;       // KELVARN_PORT; nullptr: unset
  FlashRequest request;
};

// Names the case in a failure message; without it GoogleTest would print the bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << c.name; }

class GoodArguments : public ::testing::TestWithParam<GoodCase> {};

// Compares the request member by member, so a member added to FlashRequest stays unchecked here
// until it gets a line of its own. The limit for a hung board, for one, is not compared.
TEST_P(GoodArguments, GiveTheRequestAndPrintNothing) {
  const GoodCase& c = GetParam();
  const Parsed parsed = Parse(c.args, c.portVariable);
  EXPECT_EQ(parsed.result.status, ExitStatus::Success);
  EXPECT_EQ(parsed.out, "");
  EXPECT_EQ(parsed.err, "");
  // An ASSERT and not an EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(parsed.result.request.has_value());
  const FlashRequest& got = *parsed.result.request;
  EXPECT_EQ(got.command, c.request.command);
  EXPECT_EQ(got.ports, c.request.ports);
  EXPECT_EQ(got.argument, c.request.argument);
  EXPECT_EQ(got.json, c.request.json);
  EXPECT_EQ(got.quiet, c.request.quiet);
  EXPECT_EQ(got.trace, c.request.trace);
}

// Port names are kept as typed: com8 is accepted but not changed to COM8. A list is split at its
// commas and the blanks around each entry go, so "COM3, COM4 ,COM5" gives three clean names, from
// the option or the variable alike. The option replaces the variable instead of adding to it: COM2
// with COM5 in the environment leaves only COM2. After "--" a word with a dash is text, so -X is
// sent and not taken for an option. The list-ports and access-code cases succeed with no port at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, GoodArguments,
    ::testing::Values(
        GoodCase{"Ident", {"ident", "--port", "COM1"}, nullptr, Request(Ident, {"COM1"})},
        GoodCase{"PortBeforeTheCommand",
                 {"-p", "/dev/ttyUSB0", "send", "HELLO"},
                 nullptr,
                 Request(Send, {"/dev/ttyUSB0"}, "HELLO")},
        GoodCase{
            "ComNameInAnyCase", {"--port", "com8", "ident"}, nullptr, Request(Ident, {"com8"})},
        GoodCase{"ProgramQuiet",
                 {"--port", "COM2", "program", "f.bin", "-q"},
                 nullptr,
                 With(Request(Program, {"COM2"}, "f.bin"), false, true)},
        GoodCase{"JsonWithTrace",
                 {"--json", "--trace", "t.txt", "--port", "COM1", "ident"},
                 nullptr,
                 With(Request(Ident, {"COM1"}), true, false, "t.txt")},
        GoodCase{"TextStartingWithDash",
                 {"--port", "COM1", "send", "--", "-X"},
                 nullptr,
                 Request(Send, {"COM1"}, "-X")},
        GoodCase{"SeveralPorts",
                 {"-p", "COM1", "-p", "/dev/ttyUSB1", "ident"},
                 nullptr,
                 Request(Ident, {"COM1", "/dev/ttyUSB1"})},
        GoodCase{"CommaListWithBlanks",
                 {"--port", "COM3, COM4 ,COM5", "ident"},
                 nullptr,
                 Request(Ident, {"COM3", "COM4", "COM5"})},
        GoodCase{"PortFromTheEnvironment", {"ident"}, "COM5", Request(Ident, {"COM5"})},
        GoodCase{
            "ListFromTheEnvironment", {"ident"}, "COM3, COM4", Request(Ident, {"COM3", "COM4"})},
        GoodCase{"OptionOverTheEnvironment",
                 {"--port", "COM2", "ident"},
                 "COM5",
                 Request(Ident, {"COM2"})},
        GoodCase{"ListPortsNeedsNoPort",
                 {"list-ports", "--json"},
                 nullptr,
                 With(Request(ListPorts, {}), true, false)},
        GoodCase{"AccessCodeStatus",
                 {"access-code", "status"},
                 nullptr,
                 Request(AccessCode, {}, "status")},
        GoodCase{"AccessCodeSet", {"access-code", "set"}, nullptr, Request(AccessCode, {}, "set")},
        GoodCase{"AccessCodeClear",
                 {"access-code", "clear"},
                 nullptr,
                 Request(AccessCode, {}, "clear")}),
    [](const auto& row) { return std::string(row.param.name); });

// Help and the version: printed on stdout, a success, and nothing to run.
struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  const char* out;  // must appear on stdout
};

void PrintTo(const InfoCase& c, std::ostream* out) { *out << c.name; }

class InfoArguments : public ::testing::TestWithParam<InfoCase> {};

// Success without a request is how the caller learns that there is nothing left to do, so status
// alone doesn't tell whether a request exists.
TEST_P(InfoArguments, PrintAndSucceed) {
  const Parsed parsed = Parse(GetParam().args, nullptr);
  EXPECT_EQ(parsed.result.status, ExitStatus::Success);
  EXPECT_FALSE(parsed.result.request.has_value());
  EXPECT_NE(parsed.out.find(GetParam().out), std::string::npos) << parsed.out;
  EXPECT_EQ(parsed.err, "");
}

// Help comes before the checks for what is required: "program --help" succeeds with neither a FILE
// nor a port. The version is matched only up to "1.", so a later 1.x needs no change here.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoArguments,
    ::testing::Values(InfoCase{"Help", {"--help"}, "Exit status:"},
                      InfoCase{"HelpNamesThePort", {"-h"}, "PORT is COM1 to COM8"},
                      InfoCase{"HelpOfACommand", {"program", "--help"}, "FILE"},
                      InfoCase{"Version", {"--version"}, "kelvarn-flash 1."}),
    [](const auto& row) { return std::string(row.param.name); });

// A usage error: status 2, the reason on stderr, nothing on stdout, nothing to run.
struct BadCase {
  // Names the test after the suite's prefix, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  const char* portVariable;
  const char* err;  // must appear on stderr
};

void PrintTo(const BadCase& c, std::ostream* out) { *out << c.name; }

class BadArguments : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadArguments, AreAUsageError) {
  const BadCase& c = GetParam();
  const Parsed parsed = Parse(c.args, c.portVariable);
  EXPECT_EQ(parsed.result.status, ExitStatus::Usage);
  EXPECT_FALSE(parsed.result.request.has_value());
  EXPECT_EQ(parsed.out, "");
  // Looks for a part of the message, so the words around it may change freely.
  EXPECT_NE(parsed.err.find(c.err), std::string::npos) << parsed.err;
}

// COM0 and COM9 lie just outside the range on either side. One bad entry refuses the whole list,
// as COM1,COM12 does, and an entry of blanks counts as empty once trimmed: "COM1, ,COM2" fails on
// its middle one. A variable set to "" is no port, so the error points to --port as if it were
// unset. A trace to "-" is refused for two boards, though a FILE is accepted. An unknown action of
// access-code gets the same words as a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(
        BadCase{"Nothing",
                {},
                nullptr,
                "A command (ident, send, program, station, doctor or list-ports) or access-code"},
        BadCase{"NoPort", {"ident"}, nullptr, "--port"},
        BadCase{"EmptyPortVariable", {"ident"}, "", "--port"},
        BadCase{"ComOutOfRange",
                {"--port", "COM9", "ident"},
                nullptr,
                "COM9 is not one of COM1 to COM8"},
        BadCase{"ComZero", {"--port", "COM0", "ident"}, nullptr, "COM0 is not one of COM1 to COM8"},
        BadCase{"BadEntryOfAList",
                {"--port", "COM1,COM12", "ident"},
                nullptr,
                "COM12 is not one of COM1 to COM8"},
        BadCase{
            "BadEntryInTheVariable", {"ident"}, "COM2,COM10", "COM10 is not one of COM1 to COM8"},
        BadCase{"EmptyEntryOfAList",
                {"--port", "COM1, ,COM2", "ident"},
                nullptr,
                "the port name is empty"},
        BadCase{"UnknownCommand",
                {"--port", "COM1", "flash"},
                nullptr,
                "The following argument was not expected: flash"},
        BadCase{"TwoCommands",
                {"--port", "COM1", "ident", "list-ports"},
                nullptr,
                "The following argument was not expected: list-ports"},
        BadCase{"SendWithoutText", {"--port", "COM1", "send"}, nullptr, "TEXT is required"},
        BadCase{"SendEmptyText", {"--port", "COM1", "send", ""}, nullptr, "must not be empty"},
        BadCase{"ProgramWithoutFile", {"--port", "COM1", "program"}, nullptr, "FILE is required"},
        BadCase{"AccessCodeWithoutAction", {"access-code"}, nullptr, "A subcommand is required"},
        BadCase{"AccessCodeUnknownAction",
                {"access-code", "show"},
                nullptr,
                "A subcommand is required"},
        BadCase{
            "EmptyTrace", {"--trace", "", "--port", "COM1", "ident"}, nullptr, "must not be empty"},
        BadCase{"TraceOnStderrForTwoBoards",
                {"-p", "COM1", "-p", "COM2", "--trace", "-", "ident"},
                nullptr,
                "- takes one port; give a FILE for several boards"},
        BadCase{"UnknownOption",
                {"--port", "COM1", "--fast", "ident"},
                nullptr,
                "The following argument was not expected: --fast"},
        BadCase{"WindowsStyleOption", {"/port", "COM1", "ident"}, nullptr, "/port"},
        BadCase{
            "PortWithoutValue", {"ident", "--port"}, nullptr, "--port: 1 required PORT missing"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
