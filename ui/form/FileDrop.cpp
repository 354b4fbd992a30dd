// The drop rule. The file is not opened here: Program checks it, as for a typed path.
#include "ui/form/FileDrop.h"

#include <filesystem>
#include <system_error>

namespace {

bool IsFolder(const std::string& utf8) {
  // From UTF-8 explicitly: a plain string is taken in the system's code page on Windows.
  const std::u8string text(utf8.begin(), utf8.end());
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(text), error);
}

}  // namespace

std::optional<std::string> DroppedFirmwarePath(const std::vector<DroppedItem>& items) {
  if (items.size() != 1 || !items.front() || items.front()->empty()) return std::nullopt;
  if (IsFolder(*items.front())) return std::nullopt;
  return items.front();
}
