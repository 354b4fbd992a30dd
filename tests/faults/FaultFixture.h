// The window with a kelvarn-sim on COM1, for tests that make something go wrong and then
// check that nothing was lost: no descriptor left open, nothing reported done that is not,
// and the window still usable.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/FirmwareImage.h"
#include "tests/support/TempFiles.h"
#include "tests/ui/WindowFixture.h"

using namespace std::chrono_literals;
using FaultClock = std::chrono::steady_clock;

inline constexpr const char* HealthyIdentity = "KELVARN KFL-200, 1.02";

// What this process's descriptors are open on, sorted, leaving out what libraries open on
// their own the first time they need it (fonts and their caches, the event loop's wake-up).
inline std::vector<std::string> OurDescriptors() {
  std::vector<std::string> targets;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.starts_with("/usr/") || target.starts_with("/var/cache/") ||
        target.starts_with("/etc/") || target.starts_with("anon_inode:") ||
        target.starts_with("/proc/")) {
      continue;  // the listing itself is the one on /proc
    }
    targets.push_back(target);
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

inline std::string Listed(const std::vector<std::string>& texts) {
  std::string lines;
  for (const std::string& text : texts) lines += "  " + text + "\n";
  return lines;
}

class FaultFixture : public WindowFixture {
 public:
  // A path in the test's own folder.
  std::string Scratch(const std::string& name) const { return files.Path(name); }
  using WindowFixture::AttachDevice;

 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // Waits that end by their limit should not make the tests slow.
    form->EraseLimitMs = 1500;
    form->ReceiveLimitMs = 1500;
    descriptorsBefore_ = OurDescriptors();
  }

  // Everything this process opened for the test is closed again once the ports are closed
  // and the devices gone.
  void ExpectNoDescriptorLeft() {
    for (ComPort port = 1; port <= ComPortCount; ++port) ComClose(port);
    devices.clear();
    const std::vector<std::string> after = OurDescriptors();
    EXPECT_EQ(after, descriptorsBefore_) << "descriptors before:\n"
                                         << Listed(descriptorsBefore_) << "after:\n"
                                         << Listed(after);
  }

  // Runs one button's handler to its end (the click returns with it) and says how long it took.
  FaultClock::duration Timed(QPushButton* button) {
    const auto start = FaultClock::now();
    Click(button);
    return FaultClock::now() - start;
  }

  std::string Firmware(const std::string& bytes, const std::string& name = "firmware.zip") {
    const std::string path = files.File(name, bytes);
    form->Edit2->setText(QString::fromStdString(path));
    return path;
  }

  // Nothing holds the window: the controls an operation locks are free again.
  void ExpectControlsFree() {
    EXPECT_TRUE(form->RadioGroup1->isEnabled());
    EXPECT_TRUE(form->Edit2->isEnabled());
    EXPECT_TRUE(form->Edit4->isEnabled());
    for (QPushButton* button : CommandButtons()) {
      EXPECT_EQ(button->isEnabled(), form->SelectedPort() >= 0) << button->text().toStdString();
    }
  }

  // Ident on the open port against a healthy device. The identity may trail bytes of an
  // endless answer that were already on their way when the command went out.
  void ExpectIdentWorks() {
    Click(form->Button1);
    EXPECT_EQ(FieldText(Field::Edit3), "OK");
    EXPECT_TRUE(FieldText(Field::Edit1).ends_with(HealthyIdentity)) << FieldText(Field::Edit1);
  }

 private:
  std::vector<std::string> descriptorsBefore_;
};
