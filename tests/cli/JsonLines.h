// Reading kelvarn-flash's --json lines in tests: each line one object; a field's value as its
// text (a string as it reads, anything else as JSON writes it: 384, true, null).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Empty when the line is not one JSON object or has no such field.
inline std::optional<std::string> JsonField(const std::string& line, const std::string& name) {
  const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
  if (!object.is_object() || !object.contains(name)) return std::nullopt;
  const nlohmann::json& value = object[name];
  return value.is_string() ? value.get<std::string>() : value.dump();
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
