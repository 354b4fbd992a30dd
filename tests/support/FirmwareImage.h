// What a device holds after a good transfer of a firmware file, as the tests expect it.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The frames a loader must write for the file, back to back: SOH, the block number from 0,
// its complement, the data filled to a whole block, the data's sum modulo 256.
inline std::string FramesOnTheWire(const std::string& file) {
  const std::string image = FilledImage(file);
  std::string wire;
  for (std::size_t at = 0; at < image.size(); at += FirmwareBlock) {
    const auto number = static_cast<std::uint8_t>(at / FirmwareBlock);
    std::uint8_t sum = 0;
    for (std::size_t i = at; i < at + FirmwareBlock; ++i) {
      sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(image[i]));
    }
    wire += '\x01';
    wire += static_cast<char>(number);
    wire += static_cast<char>(static_cast<std::uint8_t>(~number));
    wire += image.substr(at, FirmwareBlock);
    wire += static_cast<char>(sum);
  }
  return wire;
}
