#include <windows.h>

#include <string>

#include "device/Device.h"
#include "device/FirmwareFile.h"

namespace {

constexpr int InvalidFilename = 3;

// The window hands paths over as UTF-8; the wide API takes every name Windows allows.
bool ToWide(const std::string& path, std::wstring& wide) {
  if (path.empty()) return false;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                             static_cast<int>(path.size()), wide.data(), length) == length;
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void RaiseLastError() { throw FileError(static_cast<int>(GetLastError())); }

}  // namespace

bool FirmwareFileExists(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, wide)) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FirmwareFile::FirmwareFile(const std::string& path) {
  std::wstring wide;
  if (!ToWide(path, wide)) throw FileError(InvalidFilename);
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const DWORD error = GetLastError();
    ReleaseHandle();
    throw FileError(static_cast<int>(error));
  }
  size_ = size.QuadPart;
}

std::size_t FirmwareFile::ReadChunk(std::size_t wanted) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), chunk_.data(), static_cast<DWORD>(wanted), &got, nullptr)) {
    RaiseLastError();
  }
  return got;
}

void FirmwareFile::ReleaseHandle() noexcept {
  if (handle_ == -1) return;
  ::CloseHandle(AsHandle(handle_));  // read-only: nothing a failed close could lose
  handle_ = -1;
}
