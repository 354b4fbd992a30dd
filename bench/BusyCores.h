// Other work on the machine, made on purpose: processes that only spin, so that a sender's
// figures can be taken while every core has something else to run, in the same run as the
// quiet ones.
#pragma once

#include <sys/types.h>

#include <vector>

class BusyCores {
 public:
  // Starts `count` spinning processes at the bench's own priority; 0 starts none.
  explicit BusyCores(int count);
  // Ends and reaps every one of them.
  ~BusyCores();
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::vector<pid_t> children_;
};
