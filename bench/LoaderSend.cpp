// bench-loader-send FILE: the Program button's whole operation, run by the device code the
// window runs, without a window. The port is what COM1 stands for (KELVARN_COM1: the
// simulator's terminal); the access code comes from KELVARN_BOOT_CODE, as for the window.
//
// Exit status: 0 "Programming done", 1 any other outcome (the status line on stderr),
// 2 usage, 3 a file error, 4 the port cannot be opened.
#include <cstdio>
#include <string>

#include "device/Operations.h"
#include "serial/SerialCom.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-loader-send FILE\n");
    return 2;
  }
  SerialPort port(ComDeviceName(1));
  if (!port.Open(PortMode)) {
    std::fprintf(stderr, "bench-loader-send: %s\n", ComErrorText(port.LastError()).c_str());
    return 4;
  }

  OperationEvents quiet;
  ProgramRequest request;
  request.path = argv[1];
  const ProgramResult result = Program(port, request, quiet);
  if (!result.fileError.empty()) {
    std::fprintf(stderr, "bench-loader-send: %s\n", result.fileError.c_str());
    return 3;
  }
  if (!result.ok) {
    std::fprintf(stderr, "bench-loader-send: %s\n", result.statusText.c_str());
    return 1;
  }
  return 0;
}
