// The port list on Windows: the Ports device class through SetupAPI, with each port's
// friendly name and hardware id. Where that class holds no COM port (Wine has none), the
// registry's HARDWARE\DEVICEMAP\SERIALCOMM, which every serial driver fills.
#include <windows.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>

#include "serial/ComName.h"
#include "serial/PortList.h"
#include "serial/WideText.h"

namespace {

// A registry string as stored: it need not end in a NUL.
std::wstring RegistryText(const BYTE* data, DWORD bytes) {
  std::wstring text(reinterpret_cast<const wchar_t*>(data), bytes / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

std::wstring DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  BYTE buffer[2048];
  DWORD type = 0;
  DWORD needed = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type, buffer,
                                         sizeof buffer - sizeof(wchar_t), &needed)) {
    return {};
  }
  if (type != REG_SZ && type != REG_MULTI_SZ) return {};
  // A list of hardware ids: the first, most precise one.
  return RegistryText(buffer, std::min<DWORD>(needed, sizeof buffer - sizeof(wchar_t)));
}

std::wstring PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return {};
  BYTE buffer[256];
  DWORD type = 0;
  DWORD size = sizeof buffer;
  const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, buffer, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return RegistryText(buffer, size);
}

// "USB\VID_0403&PID_6001&REV_0600" carries the ids; other buses give none.
std::optional<UsbIdentity> UsbFromHardwareId(const std::string& id) {
  const auto field = [&id](const char* key) -> std::string {
    const std::size_t at = id.find(key);
    if (at == std::string::npos || id.size() < at + 4 + 4) return {};
    return id.substr(at + 4, 4);
  };
  const std::string vid = field("VID_");
  const std::string pid = field("PID_");
  if (vid.empty() || pid.empty()) return std::nullopt;
  UsbIdentity usb;
  usb.vendorId = vid;
  usb.productId = pid;
  if (const std::size_t at = id.find("MI_"); at != std::string::npos && id.size() >= at + 5) {
    usb.interfaceNumber = id.substr(at + 3, 2);
  }
  return usb;
}

std::vector<PortInfo> FromSetupApi() {
  std::vector<PortInfo> ports;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA info;
  info.cbSize = sizeof info;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
    PortInfo port;
    port.device = Narrow(PortNameOf(set, info).c_str());
    if (!IsComName(port.device)) continue;  // printer ports share the class
    port.driver = Narrow(DeviceProperty(set, info, SPDRP_FRIENDLYNAME).c_str());
    port.hardwareId = Narrow(DeviceProperty(set, info, SPDRP_HARDWAREID).c_str());
    port.usb = UsbFromHardwareId(port.hardwareId);
    ports.push_back(std::move(port));
  }
  SetupDiDestroyDeviceInfoList(set);
  return ports;
}

std::vector<PortInfo> FromSerialComm() {
  std::vector<PortInfo> ports;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameLength = sizeof name / sizeof name[0];
    BYTE data[256];
    DWORD dataSize = sizeof data;
    DWORD type = 0;
    const LONG status =
        RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &dataSize);
    if (status == ERROR_MORE_DATA) continue;  // no port has such a name
    if (status != ERROR_SUCCESS) break;
    if (type != REG_SZ) continue;
    PortInfo port;
    port.device = Narrow(RegistryText(data, dataSize).c_str());
    port.driver = Narrow(name);  // the kernel's device: \Device\Serial0, \Device\VCP0
    if (IsComName(port.device)) ports.push_back(std::move(port));
  }
  RegCloseKey(key);
  return ports;
}

// COM2 before COM10.
bool ComOrder(const PortInfo& a, const PortInfo& b) {
  if (a.device.size() != b.device.size()) return a.device.size() < b.device.size();
  return a.device < b.device;
}

}  // namespace

std::vector<PortInfo> ListPorts(const PortTree& tree) {
  std::vector<PortInfo> ports = FromSetupApi();
  if (ports.empty()) ports = FromSerialComm();
  for (PortInfo& port : ports) {
    std::string upper = port.device;
    for (char& c : upper) c = static_cast<char>(std::towupper(static_cast<unsigned char>(c)));
    for (ComPort n = 1; n <= ComPortCount && port.comEntry == 0; ++n) {
      const std::string entry = tree.comDevice ? tree.comDevice(n) : ComDeviceName(n);
      if (entry == upper || entry == "\\\\.\\" + upper) port.comEntry = n;
    }
  }
  std::sort(ports.begin(), ports.end(), ComOrder);
  return ports;
}
