// Reads back the events a board's child process writes (JsonReport.cpp): one object per
// line, every value a string, a number or a boolean. Not a JSON reader for anything else.
#include <cstdlib>

#include "cli/Flash.h"

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  void Space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  bool Take(char c) {
    Space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Peek(char c) {
    Space();
    return pos_ < text_.size() && text_[pos_] == c;
  }
  bool AtEnd() {
    Space();
    return pos_ == text_.size();
  }

  bool String(std::string& value) {
    if (!Take('"')) return false;
    value.clear();
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        value.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escaped = text_[pos_++];
      switch (escaped) {
        case 'n':
          value.push_back('\n');
          break;
        case 'r':
          value.push_back('\r');
          break;
        case 't':
          value.push_back('\t');
          break;
        case 'u': {
          // The writer escapes only control characters this way.
          if (pos_ + 4 > text_.size()) return false;
          const unsigned long code = std::strtoul(text_.substr(pos_, 4).c_str(), nullptr, 16);
          pos_ += 4;
          if (code >= 0x80) return false;
          value.push_back(static_cast<char>(code));
          break;
        }
        default:
          value.push_back(escaped);
      }
    }
    return false;
  }

  // A number or a literal, as its text.
  bool Bare(std::string& value) {
    Space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ' ') {
      ++pos_;
    }
    value = text_.substr(start, pos_ - start);
    return !value.empty();
  }

 private:
  const std::string& text_;
  std::size_t pos_ = 0;
};

void Assign(JsonEvent& event, const std::string& key, const std::string& value) {
  const double number = std::strtod(value.c_str(), nullptr);
  if (key == "event") event.event = value;
  if (key == "port") event.port = value;
  if (key == "stage") event.stage = value;
  if (key == "text") event.text = value;
  if (key == "block") event.block = static_cast<long long>(number);
  if (key == "total") event.total = static_cast<long long>(number);
  if (key == "status") event.status = static_cast<int>(number);
  if (key == "transfer") event.transfer = value == "true";
  if (key == "bytes") event.bytes = number;
  if (key == "seconds") event.seconds = number;
  if (key == "rate") event.rate = number;
}

}  // namespace

bool ParseJsonEvent(const std::string& line, JsonEvent& event) {
  event = JsonEvent{};
  Reader reader(line);
  if (!reader.Take('{')) return false;
  if (reader.Take('}')) return reader.AtEnd();
  do {
    std::string key;
    std::string value;
    if (!reader.String(key) || !reader.Take(':')) return false;
    const bool ok = reader.Peek('"') ? reader.String(value) : reader.Bare(value);
    if (!ok) return false;
    Assign(event, key, value);
  } while (reader.Take(','));
  return reader.Take('}') && reader.AtEnd();
}
