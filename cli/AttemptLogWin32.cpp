// The attempt log on Windows: FILE_APPEND_DATA alone makes every WriteFile land at the end
// of the file as one piece, whoever else appends; the file is opened by its UTF-16 name and
// shared for reading and writing, so several commands (and a reader) may hold it at once.
#include <windows.h>

#include <cwctype>

#include "cli/AttemptLog.h"
#include "serial/WideText.h"

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The system's words for an error, without the line end it puts after them.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (std::iswspace(words.back()) != 0 || words.back() == L'.')) {
    words.pop_back();
  }
  if (words.empty()) return "error " + std::to_string(error);
  return Narrow(words);
}

// "\\.\COM3" and "com3" are the same port as "COM3".
std::wstring PortKey(const std::string& name) {
  std::wstring key = Widen(name);
  if (key.rfind(L"\\\\.\\", 0) == 0) key.erase(0, 4);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
  return key;
}

}  // namespace

std::intptr_t OpenLogFile(const std::string& path, std::string& problem) {
  const std::optional<std::wstring> wide = WidenExact(path);
  if (!wide) {
    problem = "the name is not UTF-8";
    return -1;
  }
  const HANDLE file =
      CreateFileW(wide->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    problem = SystemText(GetLastError());
    return -1;
  }
  return reinterpret_cast<std::intptr_t>(file);
}

bool WriteLogLine(std::intptr_t handle, const std::string& line, std::string& problem) {
  DWORD wrote = 0;
  if (!WriteFile(AsHandle(handle), line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr)) {
    problem = SystemText(GetLastError());
    return false;
  }
  if (wrote != line.size()) {
    problem = "the line was cut short (" + std::to_string(wrote) + " of " +
              std::to_string(line.size()) + " bytes)";
    return false;
  }
  if (!FlushFileBuffers(AsHandle(handle))) {
    problem = SystemText(GetLastError());
    return false;
  }
  return true;
}

void CloseLogFile(std::intptr_t handle) noexcept {
  (void)CloseHandle(AsHandle(handle));  // every line was flushed when it was written
}

std::string HostName() {
  DWORD size = 0;
  (void)GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size)) return {};
  name.resize(size);
  return Narrow(name);
}

bool SameDevice(const std::string& a, const std::string& b) { return PortKey(a) == PortKey(b); }
