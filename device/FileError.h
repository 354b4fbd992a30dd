// An error opening or reading the firmware file, raised by the transfer and shown by the
// front end's error box.
#pragma once

#include <stdexcept>
#include <string>

// what() is the text the error box shows, before its full stop ("File not found").
class FileError : public std::runtime_error {
 public:
  explicit FileError(int code);
  int code() const { return code_; }

 private:
  int code_;
};

// "File not found" for 2, ..., "I/O error N" for codes without a text of their own.
std::string FileErrorText(int code);
