// Which drops become Edit2's path, the rule both windows follow; the windows' own tests drop
// real files through their toolkits.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TempFiles.h"
#include "ui/form/FileDrop.h"

namespace {

TEST(FileDropRuleTest, OneLocalFileAndNothingElse) {
  TempDir dir;
  const std::string file = dir.File("firmware.zip", "PK");
  const std::string other = dir.File("other.bin", "x");
  const std::string unicode = dir.File("Firmware \xC3\xA4 2.zip", "PK");
  const std::string folder = dir.Path("folder");
  std::filesystem::create_directory(folder);

  const struct {
    const char* name;
    std::vector<DroppedItem> items;
    std::optional<std::string> taken;
  } cases[] = {
      {"one file", {file}, file},
      {"one file named in UTF-8", {unicode}, unicode},
      // Program tells of it, as of a typed path.
      {"one file that is gone", {dir.Path("gone.zip")}, dir.Path("gone.zip")},
      {"two files", {file, other}, std::nullopt},
      {"nothing", {}, std::nullopt},
      {"a folder", {folder}, std::nullopt},
      {"not local", {std::nullopt}, std::nullopt},
      {"a file and a remote one", {file, std::nullopt}, std::nullopt},
      {"an empty name", {std::string()}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DroppedFirmwarePath(c.items), c.taken) << c.name;
}

}  // namespace
