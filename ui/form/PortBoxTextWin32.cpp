// The port box on Windows: the pick's own text. COMn is a device name there, with nothing
// to map.
#include "ui/form/PortAdvice.h"

std::string PortBoxText(ComPort /*port*/, const PortPick& pick) { return pick.message; }
