// Reply lines read from a line that carries the fuzzer's bytes: every ComReadReply must give
// exactly the bytes up to the next CR (or up to the length bound, or up to the end of what
// came), consume no more, and say why it failed. Each line then goes back out as a command,
// and through the window's text conversion and back.
//
// Input: the first byte picks how the line ends (bit 0: hang-up, else silence); the rest is
// what the device sends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/TextConversion.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzPort.h"
#include "serial/SerialCom.h"

namespace {

constexpr char Cr = '\x0D';

// True when the text is well-formed UTF-8 of code points up to U+00FF, which is all that a
// reply may turn into.
bool IsLatin1AsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) continue;
    if (byte != 0xC2 && byte != 0xC3) return false;
    if (++i >= text.size()) return false;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

void CheckDisplay(const std::string& reply) {
  const std::string shown = ReplyToDisplay(reply);
  FUZZ_REQUIRE(IsLatin1AsUtf8(shown));
  const std::string upToNul = reply.substr(0, reply.find('\0'));
  FUZZ_REQUIRE(CommandFromDisplay(shown) == upToNul.substr(0, ComTextLimit));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool hangUp = (data[0] & 1) != 0;
  const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz_port::Feed(data + 1, size - 1,
                  hangUp ? fuzz_port::LineEnd::HangUp : fuzz_port::LineEnd::Silence);
  FUZZ_REQUIRE(ComOpen(1, "115200,n,8,1"));

  std::size_t at = 0;
  bool finished = false;
  while (!finished) {
    ComReply = "left over from before";
    const bool ended = ComReadReply(1);

    const std::size_t cr = line.find(Cr, at);
    const std::size_t available = (cr == std::string_view::npos ? line.size() : cr) - at;
    const std::size_t kept = std::min(available, ComReplyLimit);
    FUZZ_REQUIRE(ComReply == line.substr(at, kept));

    if (cr != std::string_view::npos && available < ComReplyLimit) {
      FUZZ_REQUIRE(ended);
      FUZZ_REQUIRE(ComLastError(1).kind == ComErrorKind::None);
      at = cr + 1;
    } else if (available >= ComReplyLimit) {
      FUZZ_REQUIRE(!ended);
      FUZZ_REQUIRE(ComLastError(1).kind == ComErrorKind::ReplyTooLong);
      at += ComReplyLimit;
    } else {
      FUZZ_REQUIRE(!ended);
      FUZZ_REQUIRE(ComLastError(1).kind == (hangUp ? ComErrorKind::Gone : ComErrorKind::TimedOut));
      at = line.size();
      finished = true;
    }
    FUZZ_REQUIRE(fuzz_port::Consumed() == at);
    CheckDisplay(ComReply);

    // The line goes back as a command: purged first, cut to the text limit, then CR.
    const int purges = fuzz_port::Purges();
    const std::size_t before = fuzz_port::Written().size();
    ComSendCommand(1, ComReply);
    FUZZ_REQUIRE(fuzz_port::Purges() == purges + 1);
    const std::string sent = fuzz_port::Written().substr(before);
    FUZZ_REQUIRE(sent == ComReply.substr(0, ComTextLimit) + Cr);
  }
  ComClose(1);
  return 0;
}
