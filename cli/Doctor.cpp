// doctor: each port's look (the serial module's ExaminePort) in the box's words, for people
// or as one JSON document for scripts.
#include "cli/Flash.h"
#include "cli/Json.h"
#include "device/PortAdvice.h"
#include "device/PortDescription.h"
#include "serial/PortDiagnosis.h"

namespace {

// One port's examination with the advice for its findings, one entry per finding in the same
// order. Both forms of output are written from it, so they tell the same.
struct Look {
  PortExamination examination;
  std::vector<PortAdviceLine> problems;
};

void WriteLines(const Look& look, std::ostream& out) {
  const PortExamination& port = look.examination;
  out << port.port;
  // The device is added only where it differs from the name the user gave; listed ports carry the
  // same text in both.
  if (port.device != port.port) out << " (" << port.device << ")";
  // A port missing from the present devices still gets its line on opening below, as the two are
  // separate answers.
  if (!port.info) {
    out << ": not among the serial devices present\n";
  } else if (const std::string description = PortDescription(*port.info); !description.empty()) {
    out << ": " << description << "\n";
  } else {
    out << "\n";
  }
  if (port.opens) {
    out << "  opens\n";
  } else {
    out << "  does not open: " << OpenErrorText(port.openError, port.findings) << "\n";
  }
  for (const PortAdviceLine& problem : look.problems) {
    out << "  " << problem.cause << ": " << problem.text << "\n";
    out << "    fix: " << problem.fix << "\n";
  }
}

// Every key is written for every port, with null where there is nothing to say, so a script need
// not test whether a key exists.
JsonValue PortJson(const Look& look) {
  const PortExamination& port = look.examination;
  JsonValue json;
  json["port"] = port.port;
  json["device"] = port.device;
  json["description"] = port.info ? TextOrNull(PortDescription(*port.info)) : JsonValue(nullptr);
  json["driver"] = port.info ? TextOrNull(port.info->driver) : JsonValue(nullptr);
  json["opens"] = port.opens;
  // Null exactly when the port opens; otherwise the same text the people's output gives.
  json["error"] =
      port.opens ? JsonValue(nullptr) : JsonValue(OpenErrorText(port.openError, port.findings));
  JsonValue problems = JsonValue::array();
  for (const PortAdviceLine& problem : look.problems) {
    JsonValue entry;
    entry["cause"] = problem.cause;
    entry["text"] = problem.text;
    entry["fix"] = problem.fix;
    problems.push_back(std::move(entry));
  }
  json["problems"] = std::move(problems);
  return json;
}

// Only 1 takes the singular: "0 problems", "1 problem", "2 problems".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

ExitStatus RunDoctor(const FlashRequest& request, std::ostream& out, std::ostream& err) {
  // What each port stands for, all named ports checked before any is looked at.
  std::vector<std::pair<std::string, std::string>> ports;
  // The first bad name ends the command with Usage. As the examinations come in a later loop, no
  // port has been touched by then.
  for (const std::string& text : request.ports) {
    std::string problem;
    const std::optional<PortChoice> choice = ParsePortName(text, problem);
    if (!choice) {
      err << "kelvarn-flash: " << problem << "\n";
      return ExitStatus::Usage;
    }
    // Keeps the user's own text for the output beside the device to examine; a choice without a
    // device stands for its slot, whose name comes from the number.
    ports.emplace_back(text,
                       choice->device.empty() ? ComDeviceName(choice->number) : choice->device);
  }
  // With no port named, every port present is examined under its device name.
  if (request.ports.empty()) {
    for (const PortInfo& info : ListPorts()) ports.emplace_back(info.device, info.device);
  }

  std::vector<Look> looks;
  std::size_t problems = 0;
  std::size_t closed = 0;
  for (const auto& [port, device] : ports) {
    Look look{ExaminePort(port, device), {}};
    for (const PortFinding& finding : look.examination.findings) {
      look.problems.push_back(AdviceFor(finding));
    }
    problems += look.problems.size();
    // Counted apart from the problems, as a port that does not open need not have a finding that
    // explains it.
    if (!look.examination.opens) ++closed;
    looks.push_back(std::move(look));
  }

  // Scripts get a document in every case, with an empty "ports" array when there is no device; the
  // sentence for that case is for people only.
  if (request.json) {
    JsonValue list = JsonValue::array();
    for (const Look& look : looks) list.push_back(PortJson(look));
    JsonValue document;
    document["ports"] = std::move(list);
    out << JsonText(document, 2) << "\n";
  } else if (looks.empty()) {
    out << "No serial devices found.\n";
  } else {
    for (const Look& look : looks) WriteLines(look, out);
    // Both counts must be zero: a closed port without findings would otherwise be reported as
    // open.
    if (problems == 0 && closed == 0) {
      out << Counted(looks.size(), "port", "ports")
          << " examined: " << (looks.size() == 1 ? "it opens" : "all open") << ", nothing found.\n";
    } else {
      out << Counted(looks.size(), "port", "ports")
          << " examined: " << Counted(problems, "problem", "problems") << " found, " << closed
          << " of " << looks.size() << " do not open.\n";
    }
  }

  // A port the user named that will not open fails the command as any other command's would.
  if (!request.ports.empty() && closed != 0) return ExitStatus::PortUnavailable;
  // Ports found by listing end here even when closed, with DeviceFailed, since the user asked for
  // none of them by name. No devices at all leaves both counts at zero and is a success.
  if (problems != 0 || closed != 0) return ExitStatus::DeviceFailed;
  return ExitStatus::Success;
}
