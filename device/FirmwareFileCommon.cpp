#include "device/FileError.h"
#include "device/FirmwareFile.h"

namespace {
constexpr int ReadBeyondEnd = 100;
}

void FirmwareFile::NextChunk() {
  const std::int64_t left = size_ - position_;
  if (left <= 0) throw FileError(ReadBeyondEnd);
  const std::size_t wanted =
      left < static_cast<std::int64_t>(ChunkSize) ? static_cast<std::size_t>(left) : ChunkSize;
  chunkLength_ = ReadChunk(wanted);
  chunkNext_ = 0;
  // The file is shorter than it was when opened: what was promised is not there.
  if (chunkLength_ == 0) throw FileError(ReadBeyondEnd);
  // Hashed as it comes: the digest is of what was read, whatever the file holds by then.
  read_.Update(chunk_.data(), chunkLength_);
}

std::uint8_t FirmwareFile::ReadByte() {
  if (chunkNext_ == chunkLength_) NextChunk();
  ++position_;
  return chunk_[chunkNext_++];
}

std::string FirmwareFile::Fingerprint() {
  Rewind();
  read_.Reset();
  position_ = 0;
  chunkLength_ = chunkNext_ = 0;
  while (!AtEnd()) {
    NextChunk();
    position_ += static_cast<std::int64_t>(chunkLength_);
    chunkNext_ = chunkLength_;
  }
  const std::string digest = read_.HexDigest();
  Rewind();
  position_ = 0;
  chunkLength_ = chunkNext_ = 0;
  return digest;
}

void FirmwareFile::Close() { ReleaseHandle(); }

FirmwareFile::~FirmwareFile() { ReleaseHandle(); }
