// The trace file on Windows: opened by its UTF-16 name, so that any name the user can type
// reaches the file system as typed, not through the ANSI code page. It gets the default ACL
// of its folder, which in the user's own folders is theirs alone; not inherited by the
// boards' child processes.
#include <cerrno>
#include <cstring>

#include "cli/LineTraceFile.h"
#include "serial/WideText.h"

std::FILE* OpenTraceFile(const std::string& path, std::string& problem) {
  const std::optional<std::wstring> wide = WidenExact(path);
  if (!wide) {
    problem = "the name is not UTF-8";
    return nullptr;
  }
  std::FILE* file = ::_wfopen(wide->c_str(), L"wbN");
  if (file == nullptr) problem = std::strerror(errno);
  return file;
}
