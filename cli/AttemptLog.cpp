// The attempt log's records and its one writer per file.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "cli/AttemptLog.h"
#include "serial/PortList.h"

#ifndef KELVARN_VERSION
#error "the build defines KELVARN_VERSION"
#endif

namespace {

// The USB adapter the opened device is on; null for a device that is none (a pseudo-
// terminal, a UART on the board, a port the list does not know).
JsonValue AdapterOf(const std::vector<PortInfo>& ports, const std::string& device) {
  if (device.empty()) return nullptr;
  for (const PortInfo& port : ports) {
    if (!port.usb || !SameDevice(port.device, device)) continue;
    // The adapter's own names first: what a day's log is counted by.
    JsonValue adapter;
    adapter["vid"] = port.usb->vendorId;
    adapter["pid"] = port.usb->productId;
    adapter["serial"] = TextOrNull(port.usb->serialNumber);
    adapter["by_id"] = TextOrNull(port.stableName);
    adapter["device"] = port.device;
    adapter["driver"] = port.driver;
    return adapter;
  }
  return nullptr;
}

}  // namespace

std::string UtcTimestamp() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

JsonValue AttemptRecord(const AttemptFacts& facts, const std::vector<PortInfo>& ports) {
  JsonValue record;
  record["time"] = UtcTimestamp();
  record["host"] = TextOrNull(HostName());
  record["port"] = facts.port;
  record["adapter"] = AdapterOf(ports, facts.device);
  record["id"] = TextOrNull(facts.id);
  record["version"] = TextOrNull(facts.version);
  record["file"] = TextOrNull(facts.file);
  record["size"] = NumberOrNull(facts.size);
  record["sha256"] = TextOrNull(facts.sha256);
  record["command"] = facts.command;
  record["status"] = facts.status;
  record["ok"] = facts.status == 0;
  record["text"] = facts.text;
  record["bytes"] = facts.bytes;
  record["seconds"] = std::round(facts.seconds * 1000) / 1000;
  record["loader"] = KELVARN_VERSION;
  return record;
}

std::string LogProblemText(const std::string& path, const std::string& why) {
  return "Can not write the log " + path + ": " + why;
}

AttemptLog::~AttemptLog() {
  if (handle_ != -1) CloseLogFile(handle_);
}

bool AttemptLog::Open(const std::string& path, std::string& problem) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (handle_ != -1) CloseLogFile(handle_);
  path_ = path;
  handle_ = OpenLogFile(path, problem);
  return handle_ != -1;
}

bool AttemptLog::Append(const JsonValue& record, std::string& problem) {
  // One line, one write: a reader, or another writer of the file, never meets half of it.
  const std::string line = JsonText(record) + "\n";
  const std::lock_guard<std::mutex> hold(mutex_);
  if (handle_ == -1) {
    problem = "not open";
    return false;
  }
  return WriteLogLine(handle_, line, problem);
}
