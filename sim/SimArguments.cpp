// kelvarn-sim's options, parsed by CLI11 as kelvarn-flash's are; the usage text is our own.
#include "sim/SimArguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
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

unsigned long long ParseNumber(std::string_view option, std::string_view text,
                               unsigned long long max) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    Bad(option, "expected a whole number, not " + Quoted(text));
  }
  if (value > max)
    Bad(option, Quoted(text) + " is too large (at most " + std::to_string(max) + ")");
  return value;
}

std::chrono::milliseconds ParseMilliseconds(std::string_view option, std::string_view text) {
  return std::chrono::milliseconds(ParseNumber(option, text, MaxMilliseconds));
}

int ParseBlockIndex(std::string_view option, std::string_view text) {
  return static_cast<int>(ParseNumber(option, text, MaxBlockIndex));
}

bool SameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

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

SimCommand ParseCommand(std::string_view option, std::string_view name) {
  if (const auto command = SimCommandFromName(name)) return *command;
  Bad(option, "unknown command " + Quoted(name) + " (use ID, IV, BOOT, ERASE, RECEIVE or OTHER)");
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
  bool takesValue;
  Handler apply;
};

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"--id", true, [](auto& a, auto, auto v) { a.config.identity = v; }},
      {"--version-reply", true, [](auto& a, auto, auto v) { a.config.version = v; }},
      {"--code", true,
       [](auto& a, auto o, auto v) {
         const bool sixDigits = v.size() == 6 && std::all_of(v.begin(), v.end(), [](char c) {
                                  return c >= '0' && c <= '9';
                                });
         if (!sixDigits) Bad(o, "the access code is six digits, not " + Quoted(v));
         a.config.bootCode = v;
       }},
      {"--wrong-code-reply", true, [](auto& a, auto, auto v) { a.config.wrongCodeReply = v; }},
      {"--other-reply", true, [](auto& a, auto, auto v) { a.config.otherReply = std::string(v); }},
      {"--delay", true,
       [](auto& a, auto o, auto v) {
         const auto [command, ms] = ParseCommandPair(o, v, "MS");
         a.config.delays[command] = ParseMilliseconds(o, ms);
       }},
      {"--unanswered", true,
       [](auto& a, auto o, auto v) { a.config.unanswered.insert(ParseCommand(o, v)); }},
      {"--answer", true,
       [](auto& a, auto o, auto v) {
         const auto [command, text] = ParseCommandPair(o, v, "TEXT");
         a.config.answerWith[command] = text;
       }},
      {"--nul", true,
       [](auto& a, auto o, auto v) { a.config.nulInReply.insert(ParseCommand(o, v)); }},
      {"--stream", true,
       [](auto& a, auto o, auto v) { a.config.streamWithoutCr.insert(ParseCommand(o, v)); }},
      {"--crlf", false, [](auto& a, auto, auto) { a.config.crlf = true; }},
      {"--pause-after-first-byte", true,
       [](auto& a, auto o, auto v) { a.config.pauseAfterFirstByte = ParseMilliseconds(o, v); }},
      {"--fault-at-block", true,
       [](auto& a, auto o, auto v) {
         const std::size_t equals = v.find('=');
         a.config.faultAtBlock = ParseBlockIndex(o, v.substr(0, equals));
         a.config.faultByte =
             equals == std::string_view::npos ? Nak : ParseByte(o, v.substr(equals + 1));
       }},
      {"--hang-up-at-block", true,
       [](auto& a, auto o, auto v) { a.config.hangUpAtBlock = ParseBlockIndex(o, v); }},
      {"--eot-answer", true,
       [](auto& a, auto o, auto v) {
         if (SameLetters(v, "none")) {
           a.config.eotAnswer.reset();
         } else {
           a.config.eotAnswer = ParseByte(o, v);
         }
       }},
      {"--paced", false, [](auto& a, auto, auto) { a.config.paced = true; }},
      {"--latency-timer", true,
       [](auto& a, auto o, auto v) { a.config.latencyTimer = ParseMilliseconds(o, v); }},
      {"--xmodem", false, [](auto& a, auto, auto) { a.config.xmodemStandard = true; }},
      {"--image", true, [](auto& a, auto o, auto v) { a.config.imagePath = NonEmpty(o, v); }},
      {"--link", true, [](auto& a, auto o, auto v) { a.linkPath = NonEmpty(o, v); }},
      {"--verbose", false, [](auto& a, auto, auto) { a.config.verbose = true; }},
      {"--help", false, [](auto& a, auto, auto) { a.help = true; }},
  };
  return options;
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
    if (last != Options().end() && last->takesValue)
      return std::string(last->name) + ": needs a value";
  }
  for (const std::string& arg : args) {
    const std::string_view name = std::string_view(arg).substr(0, arg.find('='));
    const auto option = known(name);
    if (name.size() < arg.size() && option != Options().end() && !option->takesValue) {
      return std::string(name) + ": takes no value";
    }
  }
  return fallback;
}

}  // namespace

SimProgramArguments ParseSimProgramArguments(const std::vector<std::string>& args) {
  SimProgramArguments parsed;
  CLI::App app("A virtual Kelvarn device on a pseudo-terminal.", "kelvarn-sim");
  // --help prints SimUsage(), from main.
  app.set_help_flag();
  for (const Option& option : Options()) {
    const std::string name(option.name);
    const Handler& apply = option.apply;
    CLI::Option* added = nullptr;
    if (option.takesValue) {
      added = app.add_option_function<std::string>(
          name, [&parsed, &apply, name](const std::string& value) { apply(parsed, name, value); });
    } else {
      added = app.add_flag_callback(name, [&parsed, &apply, name] { apply(parsed, name, {}); });
      added->disable_flag_override();
    }
    // Each time it is given, in the order given: a later one wins, and nothing after
    // --help is looked at.
    added->trigger_on_parse();
  }

  // CLI11 wants the words last to first.
  std::vector<std::string> words = EmptyValuesApart(args);
  std::reverse(words.begin(), words.end());
  try {
    app.parse(words);
  } catch (const CLI::ExtrasError&) {
    if (parsed.help) return parsed;
    const std::string word = app.remaining().empty() ? std::string() : app.remaining().front();
    throw std::invalid_argument(word.starts_with("-") ? "unknown option " + Quoted(word)
                                                      : "unexpected argument " + Quoted(word));
  } catch (const CLI::ArgumentMismatch& error) {
    if (parsed.help) return parsed;
    throw std::invalid_argument(MismatchText(args, error.what()));
  } catch (const CLI::ParseError& error) {
    if (parsed.help) return parsed;
    throw std::invalid_argument(error.what());
  }
  return parsed;
}

SimConfig ParseSimArguments(const std::vector<std::string>& args) {
  return ParseSimProgramArguments(args).config;
}

std::string SimUsage() {
  const SimConfig defaults;
  return "Usage: kelvarn-sim [OPTION]...\n"
         "A virtual Kelvarn device on a pseudo-terminal. Prints the path of the terminal to open\n"
         "on the first line of standard output, then serves it until SIGINT or SIGTERM.\n"
         "\n"
         "Replies:\n"
         "  --id TEXT                  reply to \"ID\" (default \"" +
         defaults.identity +
         "\")\n"
         "  --version-reply TEXT       reply to \"IV\" (default \"" +
         defaults.version +
         "\")\n"
         "  --code DIGITS              the six-digit boot-loader access code (default " +
         defaults.bootCode +
         ")\n"
         "  --wrong-code-reply TEXT    reply to \"IV <code>\" with another code (default \"" +
         defaults.wrongCodeReply +
         "\")\n"
         "  --other-reply TEXT         reply to any other line (default: the line itself)\n"
         "  --delay CMD=MS             answer CMD only after MS milliseconds (default ERASE=1500)\n"
         "\n"
         "Faults:\n"
         "  --unanswered CMD           take CMD and answer nothing\n"
         "  --answer CMD=TEXT          answer CMD with the line TEXT instead\n"
         "  --nul CMD                  put a NUL byte in the middle of the reply to CMD\n"
         "  --stream CMD               answer CMD with bytes that never end in CR, until the\n"
         "                             loader sends something\n"
         "  --crlf                     end reply lines with CR LF instead of CR\n"
         "  --pause-after-first-byte MS  pause after the first byte of every reply line\n"
         "  --fault-at-block K[=BYTE]  answer frame K (0 = the first) with BYTE (default NAK)\n"
         "  --hang-up-at-block K       hang up the line on receiving frame K\n"
         "  --eot-answer BYTE|none     answer EOT with BYTE (default ACK), or not at all\n"
         "  --paced                    keep to the line rate of 115200 baud, 8N1\n"
         "  --latency-timer MS         hold what goes to the loader until a tick every MS\n"
         "                             milliseconds, as a USB adapter's latency timer does\n"
         "  --xmodem                   receive at once by standard XMODEM (to try other\n"
         "                             senders): NAK every 3 s until the first block, blocks\n"
         "                             numbered from 1, the sender's fill kept\n"
         "\n"
         "Program:\n"
         "  --image PATH               write the received image to PATH once EOT is acknowledged\n"
         "  --link PATH                make PATH a symbolic link to the terminal while running\n"
         "  --verbose                  trace command lines and frames on standard error\n"
         "  --help                     show this text\n"
         "\n"
         "CMD is one of ID, IV, BOOT (\"IV <code>\"), ERASE (\"$E\"), RECEIVE (\"$P\"), OTHER.\n"
         "BYTE is a number (21, 0x15) or ACK, NAK, CAN. A value may also follow its option\n"
         "after an equals sign: --id=UNIT.\n";
}
