// An X display of the test's own: Xvfb on a display number it picks itself, so that test
// runs beside other Xvfb users never collide. Ends with the object.
#pragma once

#include <sys/types.h>

#include <string>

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
  pid_t server_ = -1;
  std::string name_;
};
