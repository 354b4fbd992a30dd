// bench-loader-send FILE: the Program button's whole operation, run by the device code the
// window runs, without a window. COM1 is whatever KELVARN_COM1 names (the simulator's
// terminal); the access code comes from KELVARN_BOOT_CODE, as for the window.
//
// Exit status: 0 "Programming done", 1 any other outcome (the status line on stderr),
// 2 usage, 3 a file error, 4 the port cannot be opened.
#include <cstdio>
#include <string>

#include "device/Device.h"
#include "device/HeadlessView.h"

namespace {
constexpr ComPort Port = 1;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-loader-send FILE\n");
    return 2;
  }
  if (!ComOpen(Port, "115200,n,8,1")) {
    std::fprintf(stderr, "bench-loader-send: %s\n", ComErrorText(ComLastError(Port)).c_str());
    return 4;
  }

  HeadlessView view;
  view.selectedPort = Port - 1;
  view.SetText(Field::Edit2, argv[1]);
  DeviceOps ops(view);
  try {
    ops.Button3Click();
  } catch (const FileError& error) {
    std::fprintf(stderr, "bench-loader-send: %s.\n", error.what());
    return 3;
  }

  const std::string status = view.Text(Field::Edit3);
  if (status != "Programming done") {
    std::fprintf(stderr, "bench-loader-send: %s\n", status.c_str());
    return 1;
  }
  return 0;
}
