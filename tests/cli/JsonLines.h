// Reading kelvarn-flash's --json lines in tests: each line one flat object; a field's value
// as its text (a string without its quotes, unescaped only for \" and \\).
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <vector>

inline std::optional<std::string> JsonField(const std::string& line, const std::string& name) {
  const std::regex field("\"" + name + "\":(\"((\\\\.|[^\"\\\\])*)\"|[^,}]*)");
  std::smatch found;
  if (!std::regex_search(line, found, field)) return std::nullopt;
  if (found[2].matched) {
    std::string text;
    const std::string raw = found[2].str();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
      text.push_back(raw[i]);
    }
    return text;
  }
  return found[1].str();
}

// The lines of output whose "event" is the given one.
inline std::vector<std::string> JsonEvents(const std::vector<std::string>& lines,
                                           const std::string& event) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (JsonField(line, "event") == event) found.push_back(line);
  }
  return found;
}
