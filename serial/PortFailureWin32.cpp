// A failed port on Windows: the entries are the system's own COM names, and Windows tells
// nobody which process holds a port.
#include "serial/ComName.h"
#include "serial/PortFailure.h"

namespace {

// list-ports names a port COM12 where it was opened as \\.\COM12.
bool SamePort(const std::string& listed, const std::string& opened) {
  const std::string bare = opened.rfind("\\\\.\\", 0) == 0 ? opened.substr(4) : opened;
  return IsComName(listed) && IsComName(bare) && ComNameNumber(listed) == ComNameNumber(bare);
}

}  // namespace

PortFailure ExaminePortFailure(ComPort port, const ComError& error) {
  PortFailure failure;
  failure.port = port;
  failure.error = error;
  failure.present = ListPorts();
  failure.deviceNamed = error.named;
  const PortInfo* info = nullptr;
  for (const PortInfo& listed : failure.present) {
    if (SamePort(listed.device, error.device)) info = &listed;
  }
  failure.findings = FindPortProblems(error.device, info, error);
  return failure;
}
