#include <windows.h>

#include <optional>
#include <string>

#include "device/FileError.h"
#include "device/FirmwareFile.h"
#include "serial/WideText.h"

namespace {

constexpr int InvalidFilename = 3;

constexpr std::size_t ShortPathLimit = MAX_PATH - 1;  // what names need no \\?\ form

// A name as long as MAX_PATH or longer goes in its \\?\ form, which has no such limit
// whatever the system's long-path setting, but is taken literally: it must be absolute,
// with backslashes only and no "." or "..", which is what GetFullPathNameW gives.
std::optional<std::wstring> ExtendedLengthForm(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  // Already in that form, or a device's name (\\.\): to be left as it is.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The window hands paths over as UTF-8; the wide API takes every name Windows allows.
std::optional<std::wstring> WidePath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::wstring> wide = WidenExact(path);
  if (!wide || wide->size() <= ShortPathLimit) return wide;
  return ExtendedLengthForm(*wide);
}

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

[[noreturn]] void RaiseLastError() { throw FileError(static_cast<int>(GetLastError())); }

}  // namespace

FirmwarePath CheckFirmwarePath(const std::string& path) {
  const auto widePath = WidePath(path);
  if (!widePath) return FirmwarePath::Missing;
  const std::wstring& wide = *widePath;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FirmwarePath::Missing;
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FirmwarePath::Special;

  // NUL, COM1 or a pipe can pass the attribute test; what a handle is tells them apart.
  // Asking for attributes only reads nothing and meets no share mode, so a file that
  // another program holds still counts as a file (the transfer's open then says why not).
  const HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return FirmwarePath::Missing;  // a printer port with no printer (PRN, LPT1)
      case ERROR_INVALID_HANDLE:
      case ERROR_INVALID_PARAMETER:
      case ERROR_INVALID_FUNCTION:
      case ERROR_NOT_SUPPORTED:
        return FirmwarePath::Special;  // a console (CON) or a device that has no attributes
      default:
        return FirmwarePath::File;  // the transfer's open fails the same way and says why
    }
  }
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(file);
  const DWORD typeError = GetLastError();
  ::CloseHandle(file);  // opened for attributes only: nothing a failed close could lose
  // FILE_TYPE_UNKNOWN with an error means the type could not be had: the open decides then.
  if (type == FILE_TYPE_UNKNOWN && typeError != NO_ERROR) return FirmwarePath::File;
  return type == FILE_TYPE_DISK ? FirmwarePath::File : FirmwarePath::Special;
}

FirmwareFile::FirmwareFile(const std::string& path) {
  const auto widePath = WidePath(path);
  if (!widePath) throw FileError(InvalidFilename);
  const std::wstring& wide = *widePath;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) RaiseLastError();
  handle_ = reinterpret_cast<std::intptr_t>(file);
  const auto fail = [this](DWORD error) {
    ReleaseHandle();
    throw FileError(static_cast<int>(error));
  };
  // A pipe or device named after the check has no size that says what it would send.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) fail(GetLastError());
  if (type != FILE_TYPE_DISK) {
    kind_ = FirmwarePath::Special;
    return;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) fail(GetLastError());
  size_ = size.QuadPart;
  kind_ = size_ > 0 ? FirmwarePath::File : FirmwarePath::Empty;
}

std::size_t FirmwareFile::ReadChunk(std::size_t wanted) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle_), chunk_.data(), static_cast<DWORD>(wanted), &got, nullptr)) {
    RaiseLastError();
  }
  return got;
}

void FirmwareFile::Rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(AsHandle(handle_), start, nullptr, FILE_BEGIN)) RaiseLastError();
}

void FirmwareFile::ReleaseHandle() noexcept {
  if (handle_ == -1) return;
  ::CloseHandle(AsHandle(handle_));  // read-only: nothing a failed close could lose
  handle_ = -1;
}
