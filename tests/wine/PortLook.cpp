// kelvarn-port-look PORT [busy]: what the Windows build finds out about one COM port,
// as its examination and the words of each finding, a "name value" line each, for the tests
// on the Unix side to read. PORT is COMn; past COM8 it is opened as \\.\COMn, as kelvarn-flash
// does. With busy the port is not opened: its open is taken to have failed as one another
// program holds (a sharing violation), which Wine's own open of a held port never does.
#include <windows.h>

#include <cstdio>
#include <string>

#include "device/PortAdvice.h"
#include "serial/ComName.h"

namespace {

void Say(const char* name, const std::string& value) {
  std::printf("%s %s\n", name, value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string failure = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 || ComNameNumber(argv[1]) == 0 || (argc == 3 && failure != "busy")) {
    std::fprintf(stderr, "usage: kelvarn-port-look COMn [busy]\n");
    return 2;
  }
  const std::string port = argv[1];
  const bool pastTable = ComNameNumber(port) > static_cast<int>(ComPortCount);
  const std::string device = pastTable ? "\\\\.\\" + port : port;
  PortExamination look;
  if (failure.empty()) {
    look = ExaminePort(port, device);
  } else {
    look.openError.kind = ComErrorKind::Busy;
    look.openError.osCode = ERROR_SHARING_VIOLATION;
    look.openError.device = device;
    look.findings = FindPortProblems(device, nullptr, look.openError);
  }
  Say("opens", look.opens ? "yes" : "no");
  if (!look.opens) Say("error", ComErrorText(look.openError));
  for (const PortFinding& finding : look.findings) {
    const PortAdviceLine advice = AdviceFor(finding);
    Say("cause", advice.cause);
    Say("device", finding.device);
    Say("latency", std::to_string(finding.latencyMs));
    Say("setting", finding.setting);
    Say("usb", finding.usb ? finding.usb->vendorId + ":" + finding.usb->productId : "");
    Say("number", std::to_string(finding.comNumber));
    Say("text", advice.text);
    Say("fix", advice.fix);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
