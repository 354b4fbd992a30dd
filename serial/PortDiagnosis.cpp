// What both platforms' diagnoses share: the causes' words for scripts, and the doctor's one
// open of the port before its look.
#include "serial/PortDiagnosis.h"

#include "serial/SerialPort.h"

const char* PortCauseWord(PortCause cause) {
  switch (cause) {
    case PortCause::Missing:
      return "missing";
    case PortCause::Permission:
      return "permission";
    case PortCause::GroupNotActive:
      return "relogin";
    case PortCause::Brltty:
      return "brltty";
    case PortCause::ModemManager:
      return "modemmanager";
    case PortCause::InUse:
      return "in-use";
    case PortCause::LatencyTimer:
      return "latency-timer";
    case PortCause::NoUart:
      return "no-uart";
    case PortCause::AboveCom8:
      return "above-com8";
  }
  return "unknown";
}

PortExamination ExaminePort(const std::string& port, const std::string& device) {
  PortExamination examination;
  examination.port = port;
  examination.device = device;
  for (const PortInfo& info : ListPorts()) {
    // A udev link names the same entry as the device itself, and so does the \\.\ form in
    // which a COM port above COM9 is opened.
    if (info.device == device || (!info.stableName.empty() && info.stableName == device) ||
        device == "\\\\.\\" + info.device) {
      examination.info = info;
    }
  }
  // The mode matters not: whether the port opens at all is the question.
  SerialPort line(device);
  // A COM entry's device was chosen by its mapping: a missing one is told how to map another.
  line.SetDevice(device, port == device);
  examination.opens = line.Open("115200,n,8,1");
  if (!examination.opens) examination.openError = line.LastError();
  line.Close();
  examination.findings = FindPortProblems(device, examination.info ? &*examination.info : nullptr,
                                          examination.openError);
  return examination;
}
