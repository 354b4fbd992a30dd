// kelvarn-gadget: the device side of the guest's USB serial ports, run inside the guest.
// Each port's far end is a virtio-console port whose host end is a kelvarn-sim:
//
//   kelvarn-flash ── /dev/ttyACM0 ── cdc_acm ── dummy_hcd ── acm function ── /dev/ttyGS0
//                                                                 relay <──> virtio port
//   kelvarn-flash ── /dev/ttyUSBn ── ch341 ─┐
//                                   cp210x ─┼─ dummy_hcd ── FunctionFS ── chip <──> virtio port
//                                   pl2303 ─┘      (ep0: the chip's vendor requests)
//
// The bytes are carried as they are, both ways. Nothing here may end on a bad turn of the
// other side: the guest's init would die with it.
#pragma once

#include <cstdint>
#include <string>

namespace gadget {

// The setup packet of a control request, as FunctionFS hands it over.
struct Setup {
  std::uint8_t type = 0;  // bmRequestType
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  bool In() const { return (type & 0x80) != 0; }
};

// What a chip answers to a request that wants data back; a stall refuses it.
struct Reply {
  bool stall = false;
  std::string data;
};

// One chip's behaviour: its USB identity, its endpoints and its answers on ep0.
class Chip {
 public:
  virtual ~Chip() = default;
  // The interface's endpoints in the order FunctionFS numbers them (ep1, ep2, ...).
  virtual std::string Endpoints() const = 0;  // 'i' bulk in, 'o' bulk out, 'n' interrupt in
  virtual Reply In(const Setup& setup) = 0;
  // A request that brings data (or none); the chip takes what it understands.
  virtual void Out(const Setup& setup, const std::string& data) = 0;
  // The bytes towards the host as the chip puts them on the bus (cp210x escapes its
  // event character once the driver asks for events).
  virtual std::string ToHost(const std::string& bytes) { return bytes; }
};

// ch341, cp210x or pl2303; nothing for another name.
Chip* MakeChip(const std::string& name);

// Writes every byte, retrying on EINTR and partial writes; false on an error.
bool WriteAll(int fd, const char* data, std::size_t size);

// Plays the chip on a mounted FunctionFS instance until killed.
int ServeChip(Chip& chip, const std::string& ffsDir, const std::string& line,
              const std::string& log);
// Carries a gadget tty (the acm function's) to the line while the UDC is configured.
int RelayTty(const std::string& tty, const std::string& line, const std::string& udc);
// Prints "low_latency" or "-low_latency": the flag the tty's driver reports back.
int ShowLowLatency(const std::string& tty);

}  // namespace gadget
