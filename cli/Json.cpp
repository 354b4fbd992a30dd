#include "cli/Json.h"

std::string JsonText(const JsonValue& value, int indent) {
  return value.dump(indent, ' ', false, JsonValue::error_handler_t::replace);
}

JsonValue TextOrNull(const std::string& text) {
  return text.empty() ? JsonValue(nullptr) : JsonValue(text);
}

JsonValue TextOrNull(const std::optional<std::string>& text) {
  return text ? JsonValue(*text) : JsonValue(nullptr);
}

JsonValue NumberOrNull(const std::optional<std::int64_t>& number) {
  return number ? JsonValue(*number) : JsonValue(nullptr);
}
