// SHA-256 (FIPS 180-4), fed piece by piece: the firmware image's fingerprint in a run's
// record, so that a record says which image went to a board without keeping the image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
 public:
  Sha256() { Reset(); }
  void Reset();
  void Update(const std::uint8_t* data, std::size_t size);
  void Update(const std::string& text) {
    Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }
  // The digest of all that was fed since the last Reset, in lowercase hex; the state is
  // reset for the next message.
  std::string HexDigest();

 private:
  void Compress(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> pending_{};
  std::size_t pendingLength_ = 0;
  std::uint64_t length_ = 0;  // bytes fed so far
};
