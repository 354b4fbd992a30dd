// The three chips' answers on ep0, written from what each kernel driver asks at probe, at
// open and while a port is set. Anything else that wants data gets zeros of the length
// asked, as an idle register would read.
#include "tests/vm/gadget/Gadget.h"

namespace gadget {
namespace {

constexpr std::uint8_t VendorIn = 0xC0;
constexpr std::uint8_t InterfaceIn = 0xC1;
constexpr std::uint8_t ClassInterfaceIn = 0xA1;

std::string Sized(std::string value, const Setup& setup) {
  value.resize(setup.length, '\0');
  return value;
}

// CH340: version 0x31 (one line-control register, packets sent without waiting for 32
// bytes), the break register present, every modem input low.
class Ch341 : public Chip {
 public:
  std::string Endpoints() const override { return "ion"; }
  Reply In(const Setup& setup) override {
    if (setup.type != VendorIn) return {true, ""};
    if (setup.request == 0x5F) return {false, Sized(std::string("\x31\x00", 2), setup)};
    // The status register reads inverted: all ones is no CTS, DSR, RI or DCD.
    if (setup.request == 0x95 && setup.value == 0x0706) {
      return {false, Sized(std::string("\xFF\xEE", 2), setup)};
    }
    return {false, Sized("", setup)};
  }
  void Out(const Setup&, const std::string&) override {}
};

// CP2102: part number 2, the line settings and flow block read back as last written.
class Cp210x : public Chip {
 public:
  std::string Endpoints() const override { return "io"; }
  Reply In(const Setup& setup) override {
    if (setup.type == VendorIn && setup.request == 0xFF) {
      // Only the part number is known; a CP2102 has no other vendor blocks.
      if (setup.value == 0x370B) return {false, Sized(std::string(1, '\x02'), setup)};
      return {true, ""};
    }
    if (setup.type != InterfaceIn) return {true, ""};
    switch (setup.request) {
      case 0x04:  // GET_LINE_CTL
        return {false, Sized(lineControl_, setup)};
      case 0x08:  // GET_MDMSTS
        return {false, Sized(std::string(1, static_cast<char>(modemLines_)), setup)};
      case 0x14:  // GET_FLOW
        return {false, Sized(flow_, setup)};
      case 0x1D:  // GET_BAUDRATE
        return {false, Sized(baud_, setup)};
      default:  // GET_COMM_STATUS among them: nothing queued, no errors
        return {false, Sized("", setup)};
    }
  }
  void Out(const Setup& setup, const std::string& data) override {
    switch (setup.request) {
      case 0x03:
        lineControl_ =
            std::string{static_cast<char>(setup.value), static_cast<char>(setup.value >> 8)};
        break;
      case 0x07:  // SET_MHS: the write-enable bits say which of DTR and RTS change
        if ((setup.value & 0x0100) != 0) modemLines_ = (modemLines_ & ~1) | (setup.value & 1);
        if ((setup.value & 0x0200) != 0) modemLines_ = (modemLines_ & ~2) | (setup.value & 2);
        break;
      case 0x13:
        flow_ = data;
        break;
      case 0x15:
        escape_ = static_cast<char>(setup.value);
        break;  // EMBED_EVENTS; 0 is off
      case 0x1E:
        baud_ = data;
        break;
      default:
        break;
    }
  }
  std::string ToHost(const std::string& bytes) override {
    if (escape_ == '\0') return bytes;
    std::string out;
    for (char c : bytes) {
      out += c;
      if (c == escape_) out += '\0';  // the escape followed by 0 is the byte itself
    }
    return out;
  }

 private:
  std::string lineControl_ = std::string("\x00\x08", 2);
  std::string flow_ = std::string(16, '\0');
  std::string baud_ = std::string("\x80\x25\x00\x00", 4);
  int modemLines_ = 0;
  char escape_ = '\0';
};

// PL2303TA: bcdDevice 3.00 under USB 2.0 with the HX status register readable; the line
// coding reads back as last set.
class Pl2303 : public Chip {
 public:
  std::string Endpoints() const override { return "noi"; }
  Reply In(const Setup& setup) override {
    if (setup.type == VendorIn && setup.request == 0x01) return {false, Sized("", setup)};
    if (setup.type == ClassInterfaceIn && setup.request == 0x21)
      return {false, Sized(line_, setup)};
    return {true, ""};
  }
  void Out(const Setup& setup, const std::string& data) override {
    if (setup.request == 0x20 && data.size() == 7) line_ = data;
  }

 private:
  std::string line_ = std::string("\x80\x25\x00\x00\x00\x00\x08", 7);  // 9600 8N1
};

}  // namespace

Chip* MakeChip(const std::string& name) {
  if (name == "ch341") return new Ch341;
  if (name == "cp210x") return new Cp210x;
  if (name == "pl2303") return new Pl2303;
  return nullptr;
}

}  // namespace gadget
