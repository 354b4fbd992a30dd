// A chip on FunctionFS: its interface and endpoints written to ep0, then three loops: ep0's
// events (the vendor requests among them), the host's bulk data to the line, and the line's
// bytes to the host while the function is enabled. An unplug (the UDC unbound) disables the
// function; the endpoint files stay and wait for the next bind.
#include <endian.h>
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/vm/gadget/Gadget.h"

namespace gadget {
namespace {

using namespace std::chrono_literals;

// The descriptors of one speed: the vendor interface and its endpoints.
std::string SpeedDescriptors(const std::string& endpoints, bool high) {
  usb_interface_descriptor interface {};
  interface.bLength = USB_DT_INTERFACE_SIZE;
  interface.bDescriptorType = USB_DT_INTERFACE;
  interface.bNumEndpoints = static_cast<std::uint8_t>(endpoints.size());
  interface.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
  std::string out(reinterpret_cast<const char*>(&interface), sizeof interface);
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    usb_endpoint_descriptor_no_audio endpoint{};
    endpoint.bLength = USB_DT_ENDPOINT_SIZE;
    endpoint.bDescriptorType = USB_DT_ENDPOINT;
    const bool in = endpoints[i] != 'o';
    endpoint.bEndpointAddress =
        static_cast<std::uint8_t>((i + 1) | (in ? USB_DIR_IN : USB_DIR_OUT));
    if (endpoints[i] == 'n') {
      endpoint.bmAttributes = USB_ENDPOINT_XFER_INT;
      endpoint.wMaxPacketSize = htole16(8);
      endpoint.bInterval = high ? 4 : 1;  // 1 ms either way
    } else {
      endpoint.bmAttributes = USB_ENDPOINT_XFER_BULK;
      endpoint.wMaxPacketSize = htole16(high ? 512 : 64);
    }
    out.append(reinterpret_cast<const char*>(&endpoint), sizeof endpoint);
  }
  return out;
}

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Full and high speed, every control request let through (the drivers' vendor requests go
// to the device, not to the interface).
std::string Descriptors(const std::string& endpoints) {
  const std::string body = SpeedDescriptors(endpoints, false) + SpeedDescriptors(endpoints, true);
  const std::uint32_t count = static_cast<std::uint32_t>(1 + endpoints.size());
  std::string out;
  Append(out, htole32(FUNCTIONFS_DESCRIPTORS_MAGIC_V2));
  Append(out, htole32(static_cast<std::uint32_t>(4 * 5 + body.size())));
  Append(out, htole32(FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_ALL_CTRL_RECIP));
  Append(out, htole32(count));
  Append(out, htole32(count));
  return out + body;
}

// No strings: the gadget's own (maker, product, serial) are set in configfs.
std::string NoStrings() {
  std::string out;
  Append(out, htole32(FUNCTIONFS_STRINGS_MAGIC));
  Append(out, htole32(16U));
  Append(out, htole32(0U));
  Append(out, htole32(0U));
  return out;
}

struct Function {
  Chip& chip;
  int ep0 = -1;
  int toHost = -1;    // bulk in
  int fromHost = -1;  // bulk out
  int line = -1;
  FILE* log = nullptr;
  std::atomic<bool> enabled{false};
};

void Log(Function& f, const char* format, unsigned a, unsigned b, unsigned c, unsigned d,
         unsigned e) {
  if (f.log == nullptr) return;
  std::fprintf(f.log, format, a, b, c, d, e);
  std::fflush(f.log);
}

void AnswerSetup(Function& f, const usb_ctrlrequest& request) {
  Setup setup;
  setup.type = request.bRequestType;
  setup.request = request.bRequest;
  setup.value = le16toh(request.wValue);
  setup.index = le16toh(request.wIndex);
  setup.length = le16toh(request.wLength);
  Log(f, "%02x %02x %04x %04x %u\n", setup.type, setup.request, setup.value, setup.index,
      setup.length);
  if (setup.In()) {
    const Reply reply = f.chip.In(setup);
    // A read in the data stage's wrong direction is FunctionFS's way to stall.
    if (reply.stall) {
      char none = 0;
      static_cast<void>(::read(f.ep0, &none, 0));
      return;
    }
    if (::write(f.ep0, reply.data.data(), reply.data.size()) < 0) {
      std::perror("kelvarn-gadget: ep0 reply");
    }
    return;
  }
  std::string data(setup.length, '\0');
  const ssize_t got = ::read(f.ep0, data.data(), data.size());
  if (got < 0) {
    std::perror("kelvarn-gadget: ep0 data");
    return;
  }
  data.resize(static_cast<std::size_t>(got));
  f.chip.Out(setup, data);
}

void ServeEp0(Function& f) {
  usb_functionfs_event events[4];
  for (;;) {
    const ssize_t got = ::read(f.ep0, events, sizeof events);
    if (got < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(10ms);
      continue;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
      switch (events[i].type) {
        case FUNCTIONFS_SETUP:
          AnswerSetup(f, events[i].u.setup);
          break;
        case FUNCTIONFS_ENABLE:
          f.enabled = true;
          break;
        case FUNCTIONFS_DISABLE:
        case FUNCTIONFS_UNBIND:
          f.enabled = false;
          break;
        default:
          break;
      }
    }
  }
}

// Host to line: a read waits while the function is disabled, and fails when it goes.
void CarryFromHost(Function& f) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t got = ::read(f.fromHost, buffer.data(), buffer.size());
    if (got > 0) {
      if (!WriteAll(f.line, buffer.data(), static_cast<std::size_t>(got))) {
        std::perror("kelvarn-gadget: line write");
      }
    } else if (got < 0 && errno != EINTR) {
      std::this_thread::sleep_for(10ms);
    }
  }
}

// Line to host: what comes while unplugged is lost, as on a cable that is not there.
void CarryToHost(Function& f) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t got = ::read(f.line, buffer.data(), buffer.size());
    if (got <= 0) {
      if (got == 0 || errno != EINTR) std::this_thread::sleep_for(10ms);
      continue;
    }
    if (!f.enabled) continue;
    const std::string bytes =
        f.chip.ToHost(std::string(buffer.data(), static_cast<std::size_t>(got)));
    static_cast<void>(WriteAll(f.toHost, bytes.data(), bytes.size()));
  }
}

int OpenOrSay(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) std::fprintf(stderr, "kelvarn-gadget: %s: %s\n", path.c_str(), std::strerror(errno));
  return fd;
}

}  // namespace

int ServeChip(Chip& chip, const std::string& ffsDir, const std::string& line,
              const std::string& log) {
  Function f{chip};
  f.ep0 = OpenOrSay(ffsDir + "/ep0", O_RDWR);
  f.line = OpenOrSay(line, O_RDWR);
  if (f.ep0 < 0 || f.line < 0) return 1;
  const std::string descriptors = Descriptors(chip.Endpoints());
  const std::string strings = NoStrings();
  if (!WriteAll(f.ep0, descriptors.data(), descriptors.size()) ||
      !WriteAll(f.ep0, strings.data(), strings.size())) {
    std::perror("kelvarn-gadget: ep0 descriptors");
    return 1;
  }
  const std::string endpoints = chip.Endpoints();
  for (std::size_t i = 0; i < endpoints.size(); ++i) {
    const std::string path = ffsDir + "/ep" + std::to_string(i + 1);
    if (endpoints[i] == 'i') f.toHost = OpenOrSay(path, O_RDWR);
    if (endpoints[i] == 'o') f.fromHost = OpenOrSay(path, O_RDWR);
  }
  if (f.toHost < 0 || f.fromHost < 0) return 1;
  if (!log.empty()) f.log = std::fopen(log.c_str(), "ae");  // appended, so that a test may empty it
  std::thread fromHost(CarryFromHost, std::ref(f));
  std::thread toHost(CarryToHost, std::ref(f));
  ServeEp0(f);
  fromHost.join();
  toHost.join();
  return 0;
}

}  // namespace gadget
