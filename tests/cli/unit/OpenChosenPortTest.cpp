// Opening the port a PORT argument names: each board's thread opens its own port object, so
// a path must never pass through the COM table that every thread shares (a board would open
// another board's device), and a path the user typed needs no COM entry's setting.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Flash.h"
#include "serial/SerialPort.h"

namespace {

TEST(OpenChosenPort, APathLeavesTheComTableAlone) {
  std::string problem;
  const std::optional<PortChoice> choice = ParsePortName("/nonexistent/tty-a", problem);
  ASSERT_TRUE(choice) << problem;
  const std::string before = ComDeviceName(choice->number);

  SerialPort port("");
  std::ostringstream err;
  EXPECT_FALSE(OpenChosenPort(*choice, port, err));

  EXPECT_EQ(ComDeviceName(choice->number), before);
  EXPECT_EQ(port.Device(), "/nonexistent/tty-a");
  EXPECT_NE(err.str().find("no such device: /nonexistent/tty-a"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("KELVARN_COM"), std::string::npos) << err.str();
}

}  // namespace
