// Why a COM port will not serve on Windows, from what an ordinary user may read: the open's
// error, list-ports, and the FTDI driver's keys under the registry's Enum tree. Windows does
// not say which process holds a port, so an in-use finding has no holder.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "serial/ComName.h"
#include "serial/PortDiagnosis.h"
#include "serial/WideText.h"

namespace {

// Where the FTDI driver keeps each adapter: <device>\<instance>\Device Parameters.
constexpr const wchar_t* FtdiTree = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
constexpr const char* FtdiTreeShown = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";
// The longest key name the registry allows, and its NUL.
constexpr DWORD KeyNameRoom = 256;

// An open key, closed on every way out.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const std::wstring& path) {
    if (parent == nullptr) return;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY get() const { return key_; }

  // The names of the subkeys; a name that will not read ends the list where it stands.
  std::vector<std::wstring> Subkeys() const {
    std::vector<std::wstring> names;
    if (key_ == nullptr) return names;
    for (DWORD index = 0;; ++index) {
      wchar_t name[KeyNameRoom];
      DWORD length = KeyNameRoom;
      if (RegEnumKeyExW(key_, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      names.emplace_back(name, length);
    }
    return names;
  }

  // A REG_SZ value as stored, which need not end in a NUL; none for any other kind.
  std::optional<std::wstring> Text(const wchar_t* name) const {
    if (key_ == nullptr) return std::nullopt;
    wchar_t buffer[512];
    DWORD type = 0;
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    std::wstring text(buffer, size / sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
  }

  std::optional<DWORD> Number(const wchar_t* name) const {
    if (key_ == nullptr) return std::nullopt;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      return std::nullopt;
    }
    return value;
  }

 private:
  HKEY key_ = nullptr;
};

// COM names are ASCII; other bytes stay as they are.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "\\.\COM12" and "com12" are COM12; a name that is no COM port stays as it is.
std::string ComNameOf(const std::string& device) {
  const std::string bare = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
  return IsComName(bare) ? Upper(bare) : device;
}

// "VID_0403+PID_6001+A1B2C3D4A": the adapter's ids, for a port list-ports knows no USB of.
UsbIdentity UsbFromFtdiKey(const std::string& key) {
  UsbIdentity usb;
  const auto field = [&key](const char* name) -> std::string {
    const std::size_t at = key.find(name);
    if (at == std::string::npos || key.size() < at + 4 + 4) return {};
    return key.substr(at + 4, 4);
  };
  usb.vendorId = field("VID_");
  usb.productId = field("PID_");
  return usb;
}

struct FtdiPort {
  std::string setting;       // the Device Parameters key, as a user finds it in regedit
  std::string deviceKey;     // VID_0403+PID_6001+<serial>
  std::string friendlyName;  // the instance's name in Device Manager; may be empty
  std::optional<DWORD> latency;
};

// The FTDI adapter whose Device Parameters give it `comName`, if any.
std::optional<FtdiPort> FindFtdiPort(const std::string& comName) {
  const RegistryKey tree(HKEY_LOCAL_MACHINE, FtdiTree);
  for (const std::wstring& device : tree.Subkeys()) {
    const RegistryKey adapter(tree.get(), device);
    for (const std::wstring& instance : adapter.Subkeys()) {
      const RegistryKey entry(adapter.get(), instance);
      const RegistryKey parameters(entry.get(), L"Device Parameters");
      const std::optional<std::wstring> name = parameters.Text(L"PortName");
      if (!name || Upper(Narrow(*name)) != comName) continue;
      FtdiPort port;
      port.deviceKey = Narrow(device);
      port.setting = std::string(FtdiTreeShown) + "\\" + port.deviceKey + "\\" + Narrow(instance) +
                     "\\Device Parameters";
      port.friendlyName = Narrow(entry.Text(L"FriendlyName").value_or(std::wstring()));
      port.latency = parameters.Number(L"LatencyTimer");
      return port;
    }
  }
  return std::nullopt;
}

// The name Device Manager lists the port under: SetupAPI's, where list-ports had it (its
// hardware id says so), else the FTDI instance's own.
std::string FriendlyName(const PortInfo* info, const std::optional<FtdiPort>& ftdi) {
  if (info != nullptr && !info->hardwareId.empty() && !info->driver.empty()) return info->driver;
  return ftdi ? ftdi->friendlyName : std::string();
}

// What can be said of a port that is not there: the ports that are. Wine lists every COM
// name it maps, whether a device is behind it or not, so the port itself is left out.
PortFinding MissingFinding(PortFinding finding) {
  finding.cause = PortCause::Missing;
  for (PortInfo& listed : ListPorts()) {
    if (ComNameNumber(listed.device) != ComNameNumber(finding.device)) {
      finding.present.push_back(std::move(listed));
    }
  }
  return finding;
}

// list-ports' entry of `comName`: a caller that opened \\.\COM12 may not have matched its
// COM12 to it.
std::optional<PortInfo> ListedEntry(const std::string& comName) {
  const int number = ComNameNumber(comName);
  if (number == 0) return std::nullopt;
  for (PortInfo& port : ListPorts()) {
    if (ComNameNumber(port.device) == number) return std::move(port);
  }
  return std::nullopt;
}

}  // namespace

std::vector<PortFinding> FindPortProblems(const std::string& device, const PortInfo* info,
                                          const ComError& openError,
                                          const DiagnosisRoots& /*roots*/) {
  PortFinding base;
  base.device = ComNameOf(device);
  const ComErrorKind kind = openError.kind;
  // Nothing else is said of a port that is not there: the keys of an unplugged adapter stay
  // behind in the registry. Wine's COM device whose Unix device is gone answers as no serial
  // line: either way the entry names no port to use.
  if (kind == ComErrorKind::NotFound || kind == ComErrorKind::NotSerial) {
    return {MissingFinding(base)};
  }
  const std::optional<PortInfo> listed =
      info == nullptr ? ListedEntry(base.device) : std::optional<PortInfo>(*info);
  const std::optional<FtdiPort> ftdi = FindFtdiPort(base.device);
  base.friendlyName = FriendlyName(listed ? &*listed : nullptr, ftdi);
  if (listed && listed->usb) base.usb = listed->usb;
  if (!base.usb && ftdi) base.usb = UsbFromFtdiKey(ftdi->deviceKey);

  std::vector<PortFinding> findings;
  // Access denied is what the open of a port another program has says, as a sharing
  // violation does.
  if (kind == ComErrorKind::Busy || kind == ComErrorKind::AccessDenied) {
    PortFinding inUse = base;
    inUse.cause = PortCause::InUse;
    findings.push_back(std::move(inUse));
  }
  // Each reply's last bytes wait in the adapter for the timer: 16 ms a line by default.
  if (ftdi && ftdi->latency && *ftdi->latency > 1) {
    PortFinding latency = base;
    latency.cause = PortCause::LatencyTimer;
    latency.latencyMs = static_cast<int>(std::min<DWORD>(*ftdi->latency, INT_MAX));
    latency.setting = ftdi->setting;
    findings.push_back(std::move(latency));
  }
  if (const int number = ComNameNumber(base.device); number > static_cast<int>(ComPortCount)) {
    PortFinding above = base;
    above.cause = PortCause::AboveCom8;
    above.comNumber = number;
    findings.push_back(std::move(above));
  }
  return findings;
}
