// UTF-8 <-> UTF-16 through the system's own conversion. Malformed input comes out with
// replacement characters rather than not at all.
#include <windows.h>

#include <climits>

#include "ui/win32/WideText.h"

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf8.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  const int made = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), needed);
  out.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return out;
}

std::string Narrow(const std::wstring& utf16) {
  if (utf16.empty() || utf16.size() > INT_MAX) return {};
  const int size = static_cast<int>(utf16.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  const int made =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), needed, nullptr, nullptr);
  out.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return out;
}
