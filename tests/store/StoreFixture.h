// What the access-code tests share: codes no program of ours holds, and the check that the
// digits reached no file a program wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFiles.h"

// The digits a test gives as the access code. None of them is anybody's code: each test
// picks its own so that one left behind by another shows up as a wrong code, not a pass.
inline constexpr const char* StoredCode = "480163";
inline constexpr const char* OtherCode = "715392";

// The files under `folder` whose bytes contain `digits`, as paths for a failure message.
inline std::vector<std::string> FilesHolding(const std::filesystem::path& folder,
                                             const std::string& digits) {
  std::vector<std::string> holding;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    if (FileBytes(it->path().string()).find(digits) != std::string::npos) {
      holding.push_back(it->path().string());
    }
  }
  return holding;
}
