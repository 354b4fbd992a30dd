// The receiving end of the block transfer.
//
//   loader                         device
//   SOH n 255-n data[128] sum  ->
//                              <-  ACK        block kept, next number n+1 (mod 256)
//   SOH n 255-n data[128] sum  ->
//                              <-  NAK        bad complement, number or sum: block dropped
//   EOT                        ->
//                              <-  ACK        image complete (written to the image file)
//
// Numbering starts at 0 and wraps after 255. A byte other than SOH or EOT where a frame
// should start, or a frame cut short by a second of silence, ends block mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/KelvarnSim.h"

// The device's own, not device/Protocol.h's: an independent check of the loader's constants.
inline constexpr std::uint8_t Soh = 0x01;
inline constexpr std::uint8_t Eot = 0x04;
inline constexpr std::uint8_t Ack = 0x06;
inline constexpr std::uint8_t Nak = 0x15;
inline constexpr std::uint8_t Can = 0x18;
inline constexpr std::size_t BlockDataSize = 128;
inline constexpr std::size_t FrameSize = 3 + BlockDataSize + 1;

std::uint8_t BlockChecksum(std::string_view data);  // sum of the bytes modulo 256

// Takes a whole frame apart (`bytes` holds FrameSize bytes, SOH first) and judges it
// against the block number the device expects next. The answer is left at 0.
SimFrame ParseFrame(std::string_view bytes, std::uint8_t expectedNumber);

// Writes the image to `path`, replacing what was there; an empty text on success, else
// why it failed.
std::string WriteImageFile(const std::string& path, std::string_view image);
