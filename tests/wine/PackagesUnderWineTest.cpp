// The Windows packages, in the harness's Wine prefix: the portable zip runs as unpacked;
// the installer installs silently for one user or for all, puts kelvarn-flash on the PATH
// when asked, upgrades in place, and its uninstaller leaves neither a file nor an entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/Probe.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PackageName = std::string("kelvarn-loader-") + KELVARN_VERSION + "-win64";
constexpr const char* DisplayName = "Kelvarn Firmware Loader";

fs::path Packages() { return fs::path(WindowsBuildDir()) / "packages"; }

fs::path Package(const std::string& extension) {
  const fs::path package = Packages() / (PackageName + extension);
  if (!fs::exists(package)) {
    ADD_FAILURE() << "no " << package << ": make the packages first (scripts/build)";
  }
  return package;
}

// The key exists: reg answers 0, or 1 when it is not there.
bool KeyExists(const std::string& key) { return RunWineProgram({"reg", "query", key}) == 0; }

// Whether a new program finds kelvarn-flash by its name alone.
bool FlashOnPath() { return RunWineProgram({"cmd", "/c", "kelvarn-flash --version"}) == 0; }

// A start-menu entry of ours, for any user of the prefix or all.
bool StartMenuEntryExists() {
  const fs::path drive = fs::path(WinePrefixPath()) / "drive_c";
  const fs::path programs = fs::path("Microsoft") / "Windows" / "Start Menu" / "Programs";
  const std::string link = std::string(DisplayName) + ".lnk";
  if (fs::exists(drive / "ProgramData" / programs / link)) return true;
  std::error_code ignored;
  for (const auto& user : fs::directory_iterator(drive / "users", ignored)) {
    if (fs::exists(user.path() / "AppData" / "Roaming" / programs / link)) return true;
  }
  return false;
}

struct ModeCase {
  const char* name;
  const char* option;  // the installer's and uninstaller's switch
  const char* root;    // where its entries go
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class InstallerTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    folderName_ = "kelvarn-install-test-" + std::to_string(::getpid());
    folder_ = fs::path(WinePrefixPath()) / "drive_c" / folderName_;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void TearDown() override {
    // A failed test must not leave its install to the next one.
    if (fs::exists(folder_ / "Uninstall.exe")) Uninstall();
  }

  std::string WindowsFolder() const { return "C:\\" + folderName_; }
  std::string UninstallKey() const {
    return std::string(GetParam().root) +
           "\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KelvarnFirmwareLoader";
  }

  void Uninstall() {
    RunWineProgram({WindowsFolder() + "\\Uninstall.exe", "/S", GetParam().option});
    // The uninstaller runs on from a copy of itself, so that it can remove its own file.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (fs::exists(folder_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
  }

  std::string folderName_;
  fs::path folder_;
};

TEST_P(InstallerTest, InstallsUpgradesInPlaceAndUninstallsWithoutATrace) {
  const std::string installer = WineWindowsPath(Package(".exe").string());
  const bool withWindow = fs::exists(Packages() / "_CPack_Packages" / "win64" / "ZIP" /
                                     PackageName / "bin" / "kelvarn-loader.exe");
  ASSERT_FALSE(KeyExists(UninstallKey())) << "an earlier install is still in the prefix";

  ASSERT_EQ(RunWineProgram({installer, "/S", GetParam().option, "/PATH",
                            "/D=" + WindowsFolder()}),
            0);
  EXPECT_TRUE(fs::exists(folder_ / "bin" / "kelvarn-flash.exe"));
  EXPECT_TRUE(fs::exists(folder_ / "README.txt"));
  EXPECT_TRUE(fs::exists(folder_ / "licences" / "LICENCES.txt"));
  EXPECT_EQ(RunWineProgram({WindowsFolder() + "\\bin\\kelvarn-flash.exe", "--version"}), 0);
  EXPECT_TRUE(KeyExists(UninstallKey()));
  EXPECT_TRUE(FlashOnPath());
  EXPECT_EQ(StartMenuEntryExists(), withWindow);

  // Again, as a newer version would come: into the same folder, the PATH kept as chosen.
  fs::remove(folder_ / "README.txt");
  ASSERT_EQ(RunWineProgram({installer, "/S", GetParam().option}), 0);
  EXPECT_TRUE(fs::exists(folder_ / "README.txt"));
  EXPECT_TRUE(FlashOnPath());

  Uninstall();
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(KeyExists(UninstallKey()));
  EXPECT_FALSE(KeyExists(std::string(GetParam().root) + "\\Software\\Kelvarn"));
  EXPECT_FALSE(FlashOnPath());
  EXPECT_FALSE(StartMenuEntryExists());
}

INSTANTIATE_TEST_SUITE_P(Modes, InstallerTest,
                         ::testing::Values(ModeCase{"CurrentUser", "/CurrentUser", "HKCU"},
                                           ModeCase{"AllUsers", "/AllUsers", "HKLM"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PortableZip, RunsAsUnpackedWithReadmeAndLicences) {
  TempDir unpacked;
  const std::string command = std::string("cd '") + unpacked.path().string() + "' && '" +
                              KELVARN_CMAKE + "' -E tar xf '" + Package(".zip").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const fs::path top = unpacked.path() / PackageName;
  EXPECT_TRUE(fs::exists(top / "README.txt"));
  for (const char* licence : {"LICENCES.txt", "CLI11.txt", "GCC-runtime.txt", "mingw-w64.txt"}) {
    EXPECT_TRUE(fs::exists(top / "licences" / licence)) << licence;
  }
  // Plain text a Windows editor shows as lines: every line ends in CR LF.
  const std::string readme = FileBytes((top / "README.txt").string());
  EXPECT_NE(readme.find("kelvarn-flash --port COM1 ident"), std::string::npos);
  std::size_t lines = 0;
  std::size_t crlfs = 0;
  for (std::size_t i = 0; i < readme.size(); ++i) {
    if (readme[i] != '\n') continue;
    ++lines;
    if (i > 0 && readme[i - 1] == '\r') ++crlfs;
  }
  EXPECT_GT(lines, 10U);
  EXPECT_EQ(crlfs, lines);
  EXPECT_EQ(RunWineProgram({WineWindowsPath((top / "bin" / "kelvarn-flash.exe").string()),
                            "--version"}),
            0);
}

}  // namespace
