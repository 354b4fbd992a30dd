// The port advice on Linux: an entry is a device path the user maps with a setting.
#include "device/PortAdvice.h"
#include "device/PortAdvicePlatform.h"

std::string MappingAdvice(const PortFailure& failure) {
  if (failure.setting.empty()) return {};
  // The stable name keeps the entry right when the adapter comes back under another number.
  const PortInfo& first = failure.present.front();
  const std::string path = first.stableName.empty() ? first.device : first.stableName;
  return "; to use one as COM" + std::to_string(failure.port) + ", start with " + failure.setting +
         "=" + path;
}

std::string UsualHolders(const std::string& device) {
  if (device.find("ttyACM") != std::string::npos) {
    return "; ModemManager probes a new ttyACM device for some seconds, or a serial terminal "
           "has it open";
  }
  return "; usually a serial terminal (screen, minicom, picocom) has it open";
}

namespace {

std::string Octal(unsigned mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char>('0' + ((mode >> shift) & 07));
  return digits;
}

std::string ProcessText(const PortFinding& finding) {
  return finding.process ? PortHolderText(*finding.process) : "a process";
}

std::string UserText(const PortFinding& finding) {
  return finding.user.empty() ? "this user" : "user " + finding.user;
}

std::string AdapterText(const UsbIdentity& usb) {
  std::string text = "the adapter " + usb.vendorId + ":" + usb.productId;
  if (!usb.product.empty()) text += " (" + usb.product + ")";
  return text;
}

// The rule that keeps ModemManager off one adapter, by its ids.
std::string IgnoreRule(const PortFinding& finding) {
  const std::string vendor = finding.usb ? finding.usb->vendorId : "<vid>";
  const std::string product = finding.usb ? finding.usb->productId : "<pid>";
  return "echo 'ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product +
         "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee /etc/udev/rules.d/"
         "99-kelvarn-modemmanager.rules && sudo udevadm control --reload, then replug the "
         "adapter";
}

PortAdviceLine Permission(const PortFinding& finding) {
  const std::string node = finding.device + " belongs to " + finding.owner + ":" + finding.group +
                           " with mode " + Octal(finding.mode);
  const bool groupMay = ((finding.mode >> 3) & 06) == 06;
  if (!groupMay) {
    return {"", node + ": only " + finding.owner + " may read and write it",
            "sudo chgrp dialout " + finding.device + " && sudo chmod 0660 " + finding.device +
                " (until it is plugged in again; for good, a udev rule with GROUP=\"dialout\", "
                "MODE=\"0660\")"};
  }
  const std::string user = finding.user.empty() ? "$USER" : finding.user;
  return {"", node + ", and " + UserText(finding) + " is not in group " + finding.group,
          "sudo usermod -aG " + finding.group + " " + user + ", then log out and in again"};
}

}  // namespace

PortAdviceLine AdviceFor(const PortFinding& finding) {
  PortAdviceLine line;
  const std::string& device = finding.device;
  switch (finding.cause) {
    case PortCause::Missing: {
      if (finding.present.empty()) {
        line = {"", device + " is not there, nor any other serial device",
                "plug the adapter in (kelvarn-flash list-ports shows what is there)"};
        break;
      }
      const PortInfo& first = finding.present.front();
      const std::string path = first.stableName.empty() ? first.device : first.stableName;
      line = {"", device + " is not there; present: " + PresentList(finding.present),
              "plug the adapter in, or use a device that is there: --port " + path +
                  " (the window: KELVARN_COMn=" + path + ")"};
      break;
    }
    case PortCause::Permission:
      line = Permission(finding);
      break;
    case PortCause::GroupNotActive:
      line = {"",
              UserText(finding) + " was added to group " + finding.group + ", which may use " +
                  device + ", but has not logged in again since",
              "log out and in again (or start a shell with the group now: newgrp " + finding.group +
                  ")"};
      break;
    case PortCause::Brltty: {
      std::string text = ProcessText(finding) + ", the braille display daemon, ";
      if (finding.holds) {
        text += "has " + device + " open";
      } else {
        text += "runs and " + (finding.usb ? AdapterText(*finding.usb) : "a USB serial adapter") +
                " has no serial device: brltty took it for a braille display";
      }
      line = {"", text,
              "sudo systemctl mask brltty-udev.service brltty.service, then unplug and replug "
              "the adapter (or remove the brltty package)"};
      break;
    }
    case PortCause::ModemManager: {
      std::string text = ProcessText(finding) + " runs and probes " + device +
                         ", which udev does not mark ID_MM_DEVICE_IGNORE";
      if (finding.holds) text += "; it has the port open now";
      if (device.find("ttyACM") != std::string::npos) {
        text += "; it disturbs the first exchange with a ttyACM device";
      }
      line = {"", text, IgnoreRule(finding)};
      break;
    }
    case PortCause::InUse:
      if (finding.process) {
        line = {"", device + " is open in " + PortHolderText(*finding.process),
                "close it there, or end that program (kill " +
                    std::to_string(finding.process->pid) + ")"};
      } else {
        line = {"", device + " is open in a program this user may not look at",
                "close the program that has it (sudo fuser -v " + device + " names it)"};
      }
      break;
    case PortCause::LatencyTimer:
      line = {"",
              "the FTDI adapter's latency timer on " + device + " is " +
                  std::to_string(finding.latencyMs) + " ms: every answer waits that long",
              "echo 1 | sudo tee " + finding.setting +
                  " (for good, a udev rule with ATTR{latency_timer}=\"1\")"};
      break;
    case PortCause::NoUart:
      line = {"", device + " is a legacy port entry with no UART behind it",
              "use the port the board is on (kelvarn-flash list-ports shows them)"};
      break;
    case PortCause::AboveCom8:
      line = {"", device + " is past COM8, the last port the window offers",
              "give the port a number of COM1 to COM8"};
      break;
  }
  line.cause = PortCauseWord(finding.cause);
  return line;
}
