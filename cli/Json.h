// JSON for programs (the events of a run, the port list), written through nlohmann/json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Fields come out in the order they were set: the README's examples and the readers that
// follow them see them so.
using JsonValue = nlohmann::ordered_json;

// The value as JSON text: on one line, or laid out `indent` spaces a level. Device names, the
// device's texts and the OS's words are not sure to be UTF-8, and a reader refuses a line
// that is not: each run of bytes that is not becomes U+FFFD, never an exception.
std::string JsonText(const JsonValue& value, int indent = -1);

// What a port or a run does not have is null to a script: an empty text, an answer that
// never came, a size never read. (An answer that came empty stays "".)
JsonValue TextOrNull(const std::string& text);
JsonValue TextOrNull(const std::optional<std::string>& text);
JsonValue NumberOrNull(const std::optional<std::int64_t>& number);
