// An X display of the test's own: Xvfb on a display number it picks itself, so that test
// runs beside other Xvfb users never collide. Ends with the object.
#pragma once

#include <memory>
#include <string>

class ChildProcess;

class XDisplay {
 public:
  // Throws std::runtime_error when Xvfb is missing or does not come up.
  XDisplay();
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // ":N", for DISPLAY.
  const std::string& Name() const { return name_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};
