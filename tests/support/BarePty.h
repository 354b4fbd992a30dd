// A pseudo-terminal whose slave nobody has open: the master is the test's, the slave a real
// character device for the code under test to find, open or diagnose.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class BarePty {
 public:
  BarePty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      if (master_ >= 0) ::close(master_);
      throw std::runtime_error("no pseudo-terminal");
    }
    path_ = name;
  }
  ~BarePty() { ::close(master_); }
  BarePty(const BarePty&) = delete;
  BarePty& operator=(const BarePty&) = delete;

  const std::string& Path() const { return path_; }
  // udev's name for the slave's database entry: c<major>:<minor>.
  std::string UdevEntry() const {
    struct stat node {};
    if (::stat(path_.c_str(), &node) != 0) return {};
    return "c" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  }

 private:
  int master_ = -1;
  std::string path_;
};
