// A failed port on Windows: the entries are the system's own COM names, and Windows tells
// nobody which process holds a port.
#include "serial/PortFailure.h"

PortFailure ExaminePortFailure(ComPort port, const ComError& error) {
  PortFailure failure;
  failure.port = port;
  failure.error = error;
  failure.present = ListPorts();
  failure.deviceNamed = error.named;
  return failure;
}
