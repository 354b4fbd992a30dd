#include "device/FileError.h"
#include "device/FirmwareFile.h"

namespace {
constexpr int ReadBeyondEnd = 100;
}

std::uint8_t FirmwareFile::ReadByte() {
  if (chunkNext_ == chunkLength_) {
    const std::int64_t left = size_ - position_;
    if (left <= 0) throw FileError(ReadBeyondEnd);
    const std::size_t wanted =
        left < static_cast<std::int64_t>(ChunkSize) ? static_cast<std::size_t>(left) : ChunkSize;
    chunkLength_ = ReadChunk(wanted);
    chunkNext_ = 0;
    // The file is shorter than it was when opened: what was promised is not there.
    if (chunkLength_ == 0) throw FileError(ReadBeyondEnd);
  }
  ++position_;
  return chunk_[chunkNext_++];
}

void FirmwareFile::Close() { ReleaseHandle(); }

FirmwareFile::~FirmwareFile() { ReleaseHandle(); }
