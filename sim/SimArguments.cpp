// kelvarn-sim's options, parsed and explained by CLI11: its help text, its ranges and its
// allowed values, run on whole values and on the parts of CMD=MS and K=BYTE alike; the
// messages are the device's own words.
#include "sim/SimArguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "sim/SimBlocks.h"
#include "sim/SimCommands.h"

namespace {

// Long enough for any erase the loader waits for, short enough that no clock overflows.
constexpr unsigned long long MaxMilliseconds = 24ULL * 60 * 60 * 1000;
constexpr unsigned long long MaxBlockIndex = 1'000'000'000ULL;

// Inside the parse: CLI11 stops there and hands it on as "--option: why".
[[noreturn]] void Bad(std::string_view option, const std::string& why) {
  throw CLI::ValidationError(std::string(option), why);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Digits only, and within 64 bits: CLI11's own conversion also takes a sign, a base prefix
// and spaces, and stops at the largest value where a number runs past it.
CLI::Validator WholeNumber(const std::string& name, unsigned long long max) {
  const CLI::Validator range = CLI::Range(0ULL, max);
  return CLI::Validator(
      [range, max](std::string& text) -> std::string {
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
          return "expected a whole number, not " + Quoted(text);
        }
        std::string copy = text;
        if (!range(copy).empty()) {
          return Quoted(text) + " is too large (at most " + std::to_string(max) + ")";
        }
        return {};
      },
      name);
}

const CLI::Validator& Milliseconds() {
  static const CLI::Validator check = WholeNumber("MS", MaxMilliseconds);
  return check;
}

const CLI::Validator& BlockIndex() {
  static const CLI::Validator check = WholeNumber("K", MaxBlockIndex);
  return check;
}

// The command names in any letter case, each as SimCommandName spells it.
const CLI::Validator& CommandName() {
  static const CLI::Validator check = [] {
    std::vector<std::string> names;
    for (const SimCommand command : {SimCommand::Id, SimCommand::Version, SimCommand::BootStart,
                                     SimCommand::Erase, SimCommand::Receive, SimCommand::Other}) {
      names.emplace_back(SimCommandName(command));
    }
    const CLI::Validator member = CLI::IsMember(names, CLI::ignore_case);
    return CLI::Validator(
        [member](std::string& text) -> std::string {
          std::string copy = text;
          if (member(copy).empty()) return {};
          return "unknown command " + Quoted(text) + " (use ID, IV, BOOT, ERASE, RECEIVE or OTHER)";
        },
        "CMD");
  }();
  return check;
}

// Runs a check on a part of a value, as CLI11 runs it on a whole one.
std::string Checked(std::string_view option, const CLI::Validator& check, std::string_view text) {
  std::string value(text);
  if (const std::string why = check(value); !why.empty()) Bad(option, why);
  return value;
}

std::chrono::milliseconds ParseMilliseconds(std::string_view option, std::string_view text) {
  return std::chrono::milliseconds(std::stoull(Checked(option, Milliseconds(), text)));
}

SimCommand ParseCommand(std::string_view option, std::string_view name) {
  return *SimCommandFromName(Checked(option, CommandName(), name));
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

// A byte as the line's own names (ACK, NAK, CAN) or as a number, decimal or 0x hex.
std::uint8_t ParseByte(std::string_view option, std::string_view text) {
  if (SameLetters(text, "ACK")) return Ack;
  if (SameLetters(text, "NAK")) return Nak;
  if (SameLetters(text, "CAN")) return Can;
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      value > 0xFF) {
    Bad(option, "expected a byte (0 to 255, 0x00 to 0xFF, ACK, NAK or CAN), not " + Quoted(text));
  }
  return static_cast<std::uint8_t>(value);
}

// CMD=VALUE, split at the first '='.
std::pair<SimCommand, std::string_view> ParseCommandPair(std::string_view option,
                                                         std::string_view text,
                                                         std::string_view what) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos)
    Bad(option, "expected CMD=" + std::string(what) + ", not " + Quoted(text));
  return {ParseCommand(option, text.substr(0, equals)), text.substr(equals + 1)};
}

std::string NonEmpty(std::string_view option, std::string_view text) {
  if (text.empty()) Bad(option, "needs a path");
  return std::string(text);
}

using Handler =
    std::function<void(SimProgramArguments&, std::string_view option, std::string_view value)>;

struct Option {
  std::string_view name;
  std::string_view value;  // how its value is written in the help; empty: a flag
  std::string_view group;
  std::string description;
  Handler apply;
  const CLI::Validator* check = nullptr;  // on the whole value, before apply
  bool takesValue() const { return !value.empty(); }
};

const std::vector<Option>& Options() {
  static const std::vector<Option> options = [] {
    const SimConfig d;
    return std::vector<Option>{
        {"--id", "TEXT", "Replies", "reply to \"ID\" (default \"" + d.identity + "\")",
         [](auto& a, auto, auto v) { a.config.identity = v; }},
        {"--version-reply", "TEXT", "Replies", "reply to \"IV\" (default \"" + d.version + "\")",
         [](auto& a, auto, auto v) { a.config.version = v; }},
        {"--code", "DIGITS", "Replies",
         "the six-digit boot-loader access code (default " + d.bootCode + ")",
         [](auto& a, auto o, auto v) {
           const bool sixDigits = v.size() == 6 && std::all_of(v.begin(), v.end(), [](char c) {
                                    return c >= '0' && c <= '9';
                                  });
           if (!sixDigits) Bad(o, "the access code is six digits, not " + Quoted(v));
           a.config.bootCode = v;
         }},
        {"--wrong-code-reply", "TEXT", "Replies",
         "reply to \"IV <code>\" with another code (default \"" + d.wrongCodeReply + "\")",
         [](auto& a, auto, auto v) { a.config.wrongCodeReply = v; }},
        {"--other-reply", "TEXT", "Replies", "reply to any other line (default: the line itself)",
         [](auto& a, auto, auto v) { a.config.otherReply = std::string(v); }},
        {"--delay", "CMD=MS", "Replies",
         "answer CMD only after MS milliseconds (default ERASE=1500)",
         [](auto& a, auto o, auto v) {
           const auto [command, ms] = ParseCommandPair(o, v, "MS");
           a.config.delays[command] = ParseMilliseconds(o, ms);
         }},
        {"--unanswered", "CMD", "Faults", "take CMD and answer nothing",
         [](auto& a, auto o, auto v) { a.config.unanswered.insert(ParseCommand(o, v)); },
         &CommandName()},
        {"--answer", "CMD=TEXT", "Faults", "answer CMD with the line TEXT instead",
         [](auto& a, auto o, auto v) {
           const auto [command, text] = ParseCommandPair(o, v, "TEXT");
           a.config.answerWith[command] = text;
         }},
        {"--nul", "CMD", "Faults", "put a NUL byte in the middle of the reply to CMD",
         [](auto& a, auto o, auto v) { a.config.nulInReply.insert(ParseCommand(o, v)); },
         &CommandName()},
        {"--stream", "CMD", "Faults",
         "answer CMD with bytes that never end in CR, until the\nloader sends something",
         [](auto& a, auto o, auto v) { a.config.streamWithoutCr.insert(ParseCommand(o, v)); },
         &CommandName()},
        {"--trickle", "CMD", "Faults",
         "answer CMD as --stream does, but a byte every 100 ms,\neach within the loader's read "
         "limit",
         [](auto& a, auto o, auto v) { a.config.trickleWithoutCr.insert(ParseCommand(o, v)); },
         &CommandName()},
        {"--crlf", "", "Faults", "end reply lines with CR LF instead of CR",
         [](auto& a, auto, auto) { a.config.crlf = true; }},
        {"--pause-after-first-byte", "MS", "Faults",
         "pause after the first byte of every reply line",
         [](auto& a, auto o, auto v) { a.config.pauseAfterFirstByte = ParseMilliseconds(o, v); },
         &Milliseconds()},
        {"--fault-at-block", "K[=BYTE]", "Faults",
         "answer frame K (0 = the first) with BYTE (default NAK)",
         [](auto& a, auto o, auto v) {
           const std::size_t equals = v.find('=');
           a.config.faultAtBlock =
               static_cast<int>(std::stoull(Checked(o, BlockIndex(), v.substr(0, equals))));
           a.config.faultByte =
               equals == std::string_view::npos ? Nak : ParseByte(o, v.substr(equals + 1));
         }},
        {"--hang-up-at-block", "K", "Faults", "hang up the line on receiving frame K",
         [](auto& a, auto, auto v) {
           a.config.hangUpAtBlock = static_cast<int>(std::stoull(std::string(v)));
         },
         &BlockIndex()},
        {"--eot-answer", "BYTE|none", "Faults", "answer EOT with BYTE (default ACK), or not at all",
         [](auto& a, auto o, auto v) {
           if (SameLetters(v, "none")) {
             a.config.eotAnswer.reset();
           } else {
             a.config.eotAnswer = ParseByte(o, v);
           }
         }},
        {"--paced", "", "Faults", "keep to the line rate of 115200 baud, 8N1",
         [](auto& a, auto, auto) { a.config.paced = true; }},
        {"--latency-timer", "MS", "Faults",
         "hold what goes to the loader until a tick every MS\nmilliseconds, as a USB adapter's "
         "latency timer does",
         [](auto& a, auto o, auto v) { a.config.latencyTimer = ParseMilliseconds(o, v); },
         &Milliseconds()},
        {"--xmodem", "", "Faults",
         "receive at once by standard XMODEM (to try other\nsenders): NAK every 3 s until the "
         "first block, blocks\nnumbered from 1, the sender's fill kept",
         [](auto& a, auto, auto) { a.config.xmodemStandard = true; }},
        {"--image", "PATH", "Program", "write the received image to PATH once EOT is acknowledged",
         [](auto& a, auto o, auto v) { a.config.imagePath = NonEmpty(o, v); }},
        {"--link", "PATH", "Program", "make PATH a symbolic link to the terminal while running",
         [](auto& a, auto o, auto v) { a.linkPath = NonEmpty(o, v); }},
        {"--verbose", "", "Program", "trace command lines and frames on standard error",
         [](auto& a, auto, auto) { a.config.verbose = true; }},
    };
  }();
  return options;
}

// The usage line first, then what the program does: CLI11 puts the description above it.
class SimHelpFormat : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return {}; }
  std::string make_usage(const CLI::App* app, std::string name) const override {
    return CLI::Formatter::make_usage(app, std::move(name)) + app->get_description() + "\n";
  }
};

// Every option, each applied to `parsed` where it is given.
std::unique_ptr<CLI::App> SimApp(SimProgramArguments& parsed) {
  auto app = std::make_unique<CLI::App>(
      "A virtual Kelvarn device on a pseudo-terminal. Prints the path of the terminal to open\n"
      "on the first line of standard output, then serves it until SIGINT or SIGTERM.",
      "kelvarn-sim");
  auto format = std::make_shared<SimHelpFormat>();
  format->column_width(29);
  format->label("OPTIONS", "OPTION...");
  app->formatter(format);
  for (const Option& option : Options()) {
    const std::string name(option.name);
    const Handler& apply = option.apply;
    CLI::Option* added = nullptr;
    if (option.takesValue()) {
      added = app->add_option_function<std::string>(
          name, [&parsed, &apply, name](const std::string& value) { apply(parsed, name, value); },
          option.description);
      added->option_text(std::string(option.value));
      if (option.check != nullptr) added->check(*option.check);
    } else {
      added = app->add_flag_callback(
          name, [&parsed, &apply, name] { apply(parsed, name, {}); }, option.description);
      added->disable_flag_override();
    }
    added->group(std::string(option.group));
    // Each time it is given, in the order given: a later one wins.
    added->trigger_on_parse();
  }
  app->set_help_flag("--help", "show this text")->group("Program");
  app->footer(
      "CMD is one of ID, IV, BOOT (\"IV <code>\"), ERASE (\"$E\"), RECEIVE (\"$P\"), OTHER.\n"
      "BYTE is a number (21, 0x15) or ACK, NAK, CAN. A value may also follow its option\n"
      "after an equals sign: --id=UNIT.");
  return app;
}

// CLI11 reads "--image=" as no value at all; here the equals sign gives an empty one
// ("--other-reply=" answers with an empty line), as an empty word does.
std::vector<std::string> EmptyValuesApart(const std::vector<std::string>& args) {
  std::vector<std::string> apart;
  for (const std::string& arg : args) {
    if (arg.starts_with("--") && arg.size() > 3 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      apart.push_back(arg.substr(0, arg.size() - 1));
      apart.emplace_back();
    } else {
      apart.push_back(arg);
    }
  }
  return apart;
}

// CLI11's word for an option without its value or a flag with one, in ours: the value
// is missing only at the end of the line, and a flag's is an equals sign away.
std::string MismatchText(const std::vector<std::string>& args, const std::string& fallback) {
  const auto known = [](std::string_view name) {
    return std::find_if(Options().begin(), Options().end(),
                        [&](const Option& o) { return o.name == name; });
  };
  if (!args.empty()) {
    const auto last = known(args.back());
    if (last != Options().end() && last->takesValue())
      return std::string(last->name) + ": needs a value";
  }
  for (const std::string& arg : args) {
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    const auto option = known(name);
    if (name.size() < arg.size() && option != Options().end() && !option->takesValue()) {
      return std::string(name) + ": takes no value";
    }
  }
  return fallback;
}

}  // namespace

SimProgramArguments ParseSimProgramArguments(const std::vector<std::string>& args) {
  SimProgramArguments parsed;
  const auto app = SimApp(parsed);
  // Nothing after --help is looked at: CLI11 counts it as it comes.
  const auto helped = [&app, &parsed] {
    parsed.help = app->get_help_ptr()->count() > 0;
    return parsed.help;
  };

  // CLI11 wants the words last to first.
  std::vector<std::string> words = EmptyValuesApart(args);
  std::reverse(words.begin(), words.end());
  try {
    app->parse(words);
  } catch (const CLI::CallForHelp&) {
    parsed.help = true;
    return parsed;
  } catch (const CLI::ExtrasError&) {
    if (helped()) return parsed;
    const std::string word = app->remaining().empty() ? std::string() : app->remaining().front();
    throw std::invalid_argument(word.starts_with("-") ? "unknown option " + Quoted(word)
                                                      : "unexpected argument " + Quoted(word));
  } catch (const CLI::ArgumentMismatch& error) {
    if (helped()) return parsed;
    throw std::invalid_argument(MismatchText(args, error.what()));
  } catch (const CLI::ParseError& error) {
    if (helped()) return parsed;
    throw std::invalid_argument(error.what());
  }
  return parsed;
}

SimConfig ParseSimArguments(const std::vector<std::string>& args) {
  return ParseSimProgramArguments(args).config;
}

std::string SimUsage() {
  SimProgramArguments unused;
  return SimApp(unused)->help();
}
