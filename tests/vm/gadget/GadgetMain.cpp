// kelvarn-gadget relay TTY LINE UDC | chip NAME FFSDIR LINE [LOG] | low-latency TTY
#include <cstdio>
#include <memory>
#include <string>

#include "tests/vm/gadget/Gadget.h"

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "relay" && argc == 5) return gadget::RelayTty(argv[2], argv[3], argv[4]);
  if (role == "low-latency" && argc == 3) return gadget::ShowLowLatency(argv[2]);
  if (role == "chip" && (argc == 5 || argc == 6)) {
    const std::unique_ptr<gadget::Chip> chip(gadget::MakeChip(argv[2]));
    if (chip) return gadget::ServeChip(*chip, argv[3], argv[4], argc == 6 ? argv[5] : "");
  }
  std::fprintf(stderr,
               "usage: kelvarn-gadget relay TTY LINE UDC\n"
               "       kelvarn-gadget chip ch341|cp210x|pl2303 FFSDIR LINE [LOG]\n"
               "       kelvarn-gadget low-latency TTY\n");
  return 2;
}
