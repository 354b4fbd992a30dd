// The mode-string parser on any text, and ComOpen with it: whatever the parser makes of a
// string must be a mode the line can have, must read back the same when written out plainly,
// and must decide whether the open succeeds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzPort.h"
#include "serial/ModeString.h"
#include "serial/SerialCom.h"

namespace {

char ParityLetter(ModeParity parity) {
  switch (parity) {
    case ModeParity::None:
      return 'n';
    case ModeParity::Even:
      return 'e';
    case ModeParity::Odd:
      return 'o';
    case ModeParity::Mark:
      return 'm';
    case ModeParity::Space:
      return 's';
  }
  std::abort();
}

const char* StopBitsText(ModeStopBits stopBits) {
  switch (stopBits) {
    case ModeStopBits::One:
      return "1";
    case ModeStopBits::OneAndHalf:
      return "1.5";
    case ModeStopBits::Two:
      return "2";
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto mode = ParseModeString(text);

  if (mode) {
    FUZZ_REQUIRE(mode->baud > 0);
    FUZZ_REQUIRE(mode->dataBits >= 5 && mode->dataBits <= 8);
    const std::string plain = std::to_string(mode->baud) + ',' + ParityLetter(mode->parity) + ',' +
                              std::to_string(mode->dataBits) + ',' + StopBitsText(mode->stopBits);
    const auto again = ParseModeString(plain);
    FUZZ_REQUIRE(again && *again == *mode);
  }

  fuzz_port::Feed(nullptr, 0, fuzz_port::LineEnd::Silence);
  const bool opened = ComOpen(1, text);
  FUZZ_REQUIRE(opened == mode.has_value());
  FUZZ_REQUIRE(ComIsOpen(1) == opened);
  FUZZ_REQUIRE(ComLastError(1).kind == (opened ? ComErrorKind::None : ComErrorKind::BadMode));
  ComClose(1);
  FUZZ_REQUIRE(!ComIsOpen(1));
  return 0;
}
