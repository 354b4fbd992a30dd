#include "device/FileError.h"

std::string FileErrorText(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case 5:
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    default:
      return "I/O error " + std::to_string(code);
  }
}

FileError::FileError(int code) : std::runtime_error(FileErrorText(code)), code_(code) {}
