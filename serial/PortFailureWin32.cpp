// A failed port on Windows: the entries are the system's own COM names, and Windows tells
// nobody which process holds a port.
#include <algorithm>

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
  std::optional<PortInfo> info;
  for (const PortInfo& listed : failure.present) {
    if (SamePort(listed.device, error.device)) info = listed;
  }
  // Wine lists every COM name it maps, a device behind it or not: one that proved to have
  // none is not there to use.
  if (error.kind == ComErrorKind::NotFound || error.kind == ComErrorKind::NotSerial) {
    failure.present.erase(std::remove_if(failure.present.begin(), failure.present.end(),
                                         [&error](const PortInfo& listed) {
                                           return SamePort(listed.device, error.device);
                                         }),
                          failure.present.end());
  }
  failure.findings = FindPortProblems(error.device, info ? &*info : nullptr, error);
  return failure;
}
