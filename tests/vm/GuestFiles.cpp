// The guest's files come from scripts/vm-guest, which keeps them in the build tree and
// makes them again only when their inputs change.
#include <filesystem>

#include "testkit/ChildProcess.h"
#include "tests/vm/Guest.h"

namespace {

// scripts/vm-guest's word for "a tool is missing here".
constexpr int ToolMissing = 77;

}  // namespace

GuestFilesResult MakeGuestFiles(const std::string& dir, std::chrono::seconds limit) {
  GuestFilesResult result;
  std::filesystem::create_directories(dir);
  const std::string errors = dir + "/vm-guest.err";
  LaunchPlan plan;
  plan.argv = {"bash", KELVARN_VM_GUEST_SCRIPT, dir, KELVARN_FLASH_PATH, KELVARN_GADGET_PATH};
  plan.errors = errors;
  ChildProcess script(plan);
  const std::optional<ChildExit> exit = script.Wait(limit);
  if (!exit) {
    result.problem = "scripts/vm-guest did not end within " + std::to_string(limit.count()) +
                     " s: " + FileText(errors);
    return result;
  }
  if (exit->status != 0) {
    result.toolMissing = exit->status == ToolMissing;
    result.problem = FileText(errors);
    while (!result.problem.empty() && result.problem.back() == '\n') result.problem.pop_back();
    if (result.problem.empty()) {
      result.problem = "scripts/vm-guest failed with status " + std::to_string(exit->status);
    }
    return result;
  }
  result.files = GuestFiles{dir + "/vmlinuz", dir + "/initramfs.cpio.gz", dir + "/firmware.bin"};
  return result;
}
