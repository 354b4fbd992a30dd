// Why a port will not serve on Windows: for now only what the failed open itself says.
#include "serial/PortDiagnosis.h"

std::vector<PortFinding> FindPortProblems(const std::string& device, const PortInfo* /*info*/,
                                          const ComError& openError,
                                          const DiagnosisRoots& /*roots*/) {
  std::vector<PortFinding> findings;
  if (openError.kind == ComErrorKind::NotFound) {
    PortFinding finding;
    finding.cause = PortCause::Missing;
    finding.device = device;
    finding.present = ListPorts();
    findings.push_back(std::move(finding));
  }
  return findings;
}
