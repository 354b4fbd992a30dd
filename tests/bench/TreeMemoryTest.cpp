// The boards' memory figure looks at a whole process tree: a descendant it misses, or a
// process counted twice, would move the 32-board goal either way without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bench/TreeMemory.h"
#include "testkit/ChildProcess.h"

namespace {

using namespace std::chrono_literals;

TEST(TreeMemory, CountsEveryProcessUnderTheRootOnce) {
  // sh, the subshell it forks, the sleep the subshell waits for (a grandchild) and a sleep
  // of its own: four processes, alive for two seconds.
  LaunchPlan plan;
  plan.argv = {"/bin/sh", "-c", "(sleep 2; true) & sleep 2 & wait"};
  ChildProcess tree(plan);
  TreeMemory memory(tree.Pid(), 10ms);
  std::this_thread::sleep_for(1s);
  const TreeMemoryPeak peak = memory.Stop();
  const auto exit = tree.Wait(20s);
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(peak.processes, 4);
  EXPECT_GT(peak.simultaneousKiB, 0);
  EXPECT_GE(peak.sumOfPeaksKiB, peak.simultaneousKiB) << "a peak is never below a look";
}

}  // namespace
