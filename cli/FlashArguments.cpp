// The command line, parsed by CLI11: the port options and one of four commands.
#include <CLI/CLI.hpp>
#include <regex>
#include <utility>

#include "cli/Flash.h"

#ifndef KELVARN_VERSION
#error "the build defines KELVARN_VERSION"
#endif

namespace {

constexpr const char* FooterRest = R"(

PORT defaults to KELVARN_PORT. Several boards at once: --port once for each, or a
comma-separated list; each board runs on a thread of its own, and the exit status is the
highest any board had. A board whose port's driver gives no answer for --hung-after
seconds (KELVARN_HUNG_AFTER, 30) is reported as hung, and the others' results stand.
--json: one JSON object per line on stdout (fields in the man page); list-ports: an array.
--trace FILE: every byte on the line with its time (- for stderr; several boards: FILE.PORT).
program needs the boot-loader access code (six digits): from KELVARN_BOOT_CODE, else from
the credential store (access-code set keeps it there).
station FILE: on each PORT, board after board: waits until a board answers ID, programs it,
waits until it is taken out (port gone, line hung up, ID unanswered); --count N ends after
N boards, Ctrl-C between boards (twice: stops the boards in progress); totals on stdout.
A TEXT that starts with - follows --, as in: send -- -X

Exit status:
  0  success
  1  the device failed; the status text is on stderr
  2  a usage error, or no usable access code
  3  a file error: the firmware file is missing or cannot be read
  4  the port cannot be opened; the reason is on stderr
  5  access-code: the credential store is absent or refused; the reason is on stderr
  6  program: not the device expected (--expect-id, --expect-version); nothing was erased)";

// A REGEX that cannot be compiled is a usage error now, not a refused board later.
CLI::Validator RegexValidator() {
  return CLI::Validator(
      [](std::string& text) {
        try {
          std::regex compiled(text, std::regex::ECMAScript);
          (void)compiled;
        } catch (const std::regex_error& error) {
          return std::string("not a regular expression: ") + error.what();
        }
        return std::string();
      },
      "", "REGEX");
}

CLI::Validator NotEmpty(const char* what) {
  return CLI::Validator(
      [](std::string& text) {
        return text.empty() ? std::string("must not be empty") : std::string();
      },
      "", what);
}

// PORT as CLI11 checks it, so a bad one is a usage error like any other. A list is
// written "COM3, COM4" as often as "COM3,COM4": the blanks around an entry are no part of a
// port's name.
CLI::Validator PortValidator() {
  return CLI::Validator(
      [](std::string& text) {
        const std::size_t first = text.find_first_not_of(" \t");
        text = first == std::string::npos
                   ? std::string()
                   : text.substr(first, text.find_last_not_of(" \t") - first + 1);
        std::string problem;
        return ParsePortName(text, problem) ? std::string() : problem;
      },
      "", "PORT");
}

}  // namespace

ParsedArguments ParseFlashArguments(int argc, const char* const* argv, std::ostream& out,
                                    std::ostream& err) {
  CLI::App app("Identifies, commands and programs a Kelvarn device over a serial line.",
               "kelvarn-flash");
  app.set_version_flag("--version", std::string("kelvarn-flash ") + KELVARN_VERSION);
  app.footer(std::string(PortHelp()) + FooterRest);
  // Options are spelled the same everywhere; a /path is an argument, never an option.
  app.allow_windows_style_options(false);
  // --port may also follow the command; subcommands take the setting from here.
  app.fallthrough();
  // At most one; none is reported below in words that name the commands.
  app.require_subcommand(0, 1);

  FlashRequest request;
  app.add_option("-p,--port", request.ports, "the serial port a device is on; one per board")
      ->envname("KELVARN_PORT")
      ->type_name("PORT")
      ->expected(1)
      // One value per --port: what follows it is the command.
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->delimiter(',')
      ->transform(PortValidator());
  app.add_flag("-q,--quiet", request.quiet, "no stage lines and no progress");
  app.add_flag("--json", request.json, "events as JSON lines on stdout, for programs");
  app.add_option("--trace", request.trace, "write every byte on the line to FILE (- : stderr)")
      ->type_name("FILE")
      ->check(NotEmpty("FILE"));
  app.add_option("--log", request.log, "append every attempt to FILE as a JSON line")
      ->type_name("FILE")
      ->check(NotEmpty("FILE"));
  app.add_option("--expect-id", request.expectId,
                 "program only a device whose ID answer matches REGEX wholly")
      ->type_name("REGEX")
      ->check(RegexValidator());
  app.add_option("--expect-version", request.expectVersion,
                 "program only a device whose IV answer matches REGEX wholly")
      ->type_name("REGEX")
      ->check(RegexValidator());
  app.add_option("--count", request.count, "station: end after N boards")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000));

  app.add_option("--hung-after", request.hungAfterSeconds,
                 "several boards: give up a board whose driver is silent this long")
      ->envname("KELVARN_HUNG_AFTER")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.1, 86400.0));

  CLI::App* ident = app.add_subcommand("ident", "print the device's identity and version");
  CLI::App* send = app.add_subcommand("send", "send TEXT as a command, print the reply");
  send->add_option("TEXT", request.argument, "the command line, without CR")
      ->required()
      ->type_name("")
      ->check(NotEmpty("TEXT"));
  CLI::App* program = app.add_subcommand("program", "erase the device and program FILE");
  program->add_option("FILE", request.argument, "the firmware file, sent byte for byte")
      ->required()
      ->type_name("");

  CLI::App* station = app.add_subcommand(
      "station", "program FILE into board after board as each is put in, until --count or Ctrl-C");
  station->add_option("FILE", request.argument, "the firmware file, sent byte for byte")
      ->required()
      ->type_name("");
  CLI::App* doctor = app.add_subcommand(
      "doctor", "say why a port will not serve, and the fix (no --port: every port present)");

  // Its --json is the main one, which reaches it through fallthrough: a JSON array.
  CLI::App* listPorts = app.add_subcommand("list-ports", "list the serial devices present");

  CLI::App* accessCode = app.add_subcommand(
      "access-code", "keep the boot-loader access code in this user's credential store");
  accessCode->require_subcommand(1, 1);
  const std::pair<const char*, const char*> actions[] = {
      {"set", "keep the code read from stdin (typed unseen on a terminal)"},
      {"clear", "remove the kept code"},
      {"status", "say where program would take the code from (never the code)"},
  };
  for (const auto& [action, help] : actions) {
    const std::string name = action;
    accessCode->add_subcommand(name, help)->callback([&request, name] { request.argument = name; });
  }

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) {
      throw CLI::RequiredError(
          "A command (ident, send, program, station, doctor or list-ports) or access-code");
    }
    const bool needsPort = !listPorts->parsed() && !accessCode->parsed() && !doctor->parsed();
    if (needsPort && request.ports.empty()) throw CLI::RequiredError("--port");
    // Interleaved on one stream, several boards' traces could not be told apart.
    if (request.ports.size() > 1 && request.trace == "-") {
      throw CLI::ValidationError("--trace", "- takes one port; give a FILE for several boards");
    }
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error, out, err);
    // Help and version are successes; every other parse error is a usage error, whatever
    // number CLI11 gives it.
    return ParsedArguments{std::nullopt, code == 0 ? ExitStatus::Success : ExitStatus::Usage};
  }

  if (ident->parsed()) request.command = FlashCommand::Ident;
  if (send->parsed()) request.command = FlashCommand::Send;
  if (program->parsed()) request.command = FlashCommand::Program;
  if (listPorts->parsed()) request.command = FlashCommand::ListPorts;
  if (accessCode->parsed()) request.command = FlashCommand::AccessCode;
  if (station->parsed()) request.command = FlashCommand::Station;
  if (doctor->parsed()) request.command = FlashCommand::Doctor;
  return ParsedArguments{request, ExitStatus::Success};
}
