// The drop rule, on the file system's own answers: no toolkit needed to tell a file from a
// folder.
#include "ui/form/DroppedFile.h"

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Texts are UTF-8 on every platform; a path's narrow form is not on Windows.
fs::path PathOf(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string TextOf(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::optional<std::string> PathFromUrls(const std::vector<std::optional<std::string>>& urls) {
  if (urls.size() != 1 || !urls.front() || urls.front()->empty()) return std::nullopt;
  std::error_code error;
  if (fs::is_directory(PathOf(*urls.front()), error)) return std::nullopt;
  return urls.front();
}

std::string Trimmed(const std::string& text) {
  constexpr const char* Blanks = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(Blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// Terminals and editors drag a file as its path in plain text; other text is no file.
std::optional<std::string> PathFromText(const DragContents& drag) {
  const std::string text = Trimmed(*drag.text);
  if (text.empty() || text.find('\n') != std::string::npos) return std::nullopt;
  if (text.rfind("file:", 0) == 0) {
    if (!drag.localPathOfUrl) return std::nullopt;
    return PathFromUrls({drag.localPathOfUrl(text)});
  }
  const fs::path path = PathOf(text);
  std::error_code error;
  if (!path.is_absolute() || !fs::is_regular_file(path, error)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> DroppedFilePath(const DragContents& drag) {
  if (!drag.copyOrLink) return std::nullopt;
  std::optional<std::string> path;
  if (!drag.urls.empty()) {
    path = PathFromUrls(drag.urls);
  } else if (drag.text) {
    path = PathFromText(drag);
  }
  if (!path) return std::nullopt;
  return TextOf(PathOf(*path).make_preferred());
}
