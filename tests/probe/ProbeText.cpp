// How the probe writes and reads its arguments.
#include <cstddef>

#include "tests/probe/ProbeCommands.h"

std::vector<std::string_view> ProbeWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return words;
    text.remove_prefix(start);
    const std::size_t end = text.find(' ');
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return words;
    text.remove_prefix(end);
  }
}

std::string_view ProbeFirstWord(std::string_view& text) {
  const std::size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  return word;
}

ComPort ProbePort(std::string_view word) {
  if (word.empty() || word.size() > 3) throw ProbeBadArgument();
  unsigned value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') throw ProbeBadArgument();
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 255) throw ProbeBadArgument();
  return static_cast<ComPort>(value);
}

std::string ProbeKindName(ComErrorKind kind) {
  switch (kind) {
    case ComErrorKind::None:
      return "None";
    case ComErrorKind::NoPort:
      return "NoPort";
    case ComErrorKind::NotFound:
      return "NotFound";
    case ComErrorKind::AccessDenied:
      return "AccessDenied";
    case ComErrorKind::Busy:
      return "Busy";
    case ComErrorKind::NotSerial:
      return "NotSerial";
    case ComErrorKind::BadMode:
      return "BadMode";
    case ComErrorKind::SettingsRefused:
      return "SettingsRefused";
    case ComErrorKind::Gone:
      return "Gone";
    case ComErrorKind::TimedOut:
      return "TimedOut";
    case ComErrorKind::ReplyTooLong:
      return "ReplyTooLong";
    case ComErrorKind::ReplyTooSlow:
      return "ReplyTooSlow";
    case ComErrorKind::Other:
      return "Other";
  }
  return "Other";
}
