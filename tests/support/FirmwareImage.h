// What a device holds after a good transfer of a firmware file, as the tests expect it.
#pragma once

#include <cstddef>
#include <string>

// The protocol's block: a short last one is filled with 0xFF.
inline constexpr std::size_t FirmwareBlock = 128;

// The image a device holds after a good transfer: the file, its last block filled.
inline std::string FilledImage(const std::string& file) {
  std::string image = file;
  if (image.size() % FirmwareBlock != 0) {
    image.append(FirmwareBlock - image.size() % FirmwareBlock, '\xFF');
  }
  return image;
}
