// Through the system's own conversion, so that the window, the file system and the command
// line agree on every character.
#include <windows.h>

#include <climits>
#include <cwchar>

#include "serial/WideText.h"

namespace {

std::optional<std::wstring> ToWide(const std::string& utf8, DWORD flags) {
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int size = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, out.data(), needed) != needed) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::wstring Widen(const std::string& utf8) { return ToWide(utf8, 0).value_or(std::wstring()); }

std::optional<std::wstring> WidenExact(const std::string& utf8) {
  return ToWide(utf8, MB_ERR_INVALID_CHARS);
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr) !=
      needed) {
    return {};
  }
  return out;
}

std::string Narrow(const wchar_t* utf16) {
  return utf16 == nullptr ? std::string() : Narrow(std::wstring(utf16, std::wcslen(utf16)));
}
