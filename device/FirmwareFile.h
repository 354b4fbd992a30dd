// The firmware file, opened with the Program button's checks and read for the transfer.
// Inside device/ only.
//
// The transfer takes the file a byte at a time; underneath it is read in large pieces so a
// megabyte file costs a few hundred system calls, not a million. Others may go on reading
// and writing the file meanwhile. Errors are raised as FileError with the codes the error
// box knows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "device/Sha256.h"

// What the file field names, as far as the Program button must know before it sends.
enum class FirmwarePath {
  Missing,  // nothing there, or a directory
  File,     // a file on a disk: it has a length, and its end comes
  Special,  // a FIFO, socket or device: no length to send, and maybe no end
  Empty,    // a file of length 0 (or one that reports 0, as /proc's do): EOT alone
};
// By the name, opening nothing: a device must not be opened only to be refused.
FirmwarePath CheckFirmwarePath(const std::string& path);

class FirmwareFile {
 public:
  explicit FirmwareFile(const std::string& path);  // throws FileError
  ~FirmwareFile();
  FirmwareFile(const FirmwareFile&) = delete;
  FirmwareFile& operator=(const FirmwareFile&) = delete;

  // What the open file is; the name may have come to name something else since the check.
  FirmwarePath Kind() const { return kind_; }
  std::int64_t Size() const { return size_; }
  bool AtEnd() const { return position_ >= size_; }
  // The next byte; FileError 100 when the file holds fewer bytes than it had when opened.
  std::uint8_t ReadByte();
  // SHA-256 of the whole file as it is now, read through in large pieces, after which the
  // next byte is the first again: what a run meant to send, known before it sends any.
  // FileError as ReadByte's.
  std::string Fingerprint();
  // SHA-256 of the bytes ReadByte has given since the open (or the Fingerprint).
  std::string ReadDigest() { return read_.HexDigest(); }
  void Close();

 private:
  static constexpr std::size_t ChunkSize = 4096;

  // Platform part: fills the buffer with up to `wanted` bytes, returns how many came.
  std::size_t ReadChunk(std::size_t wanted);
  // Platform part: the next read starts at the file's first byte.
  void Rewind();
  // The next chunk into the buffer; FileError 100 when the file has ended before its size.
  void NextChunk();
  void ReleaseHandle() noexcept;

  std::intptr_t handle_ = -1;
  FirmwarePath kind_ = FirmwarePath::Missing;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::array<std::uint8_t, ChunkSize> chunk_{};
  std::size_t chunkLength_ = 0;
  std::size_t chunkNext_ = 0;
  Sha256 read_;
};
