// The Windows packages, in the harness's Wine prefix: the portable zip runs as unpacked;
// the installer installs silently for one user or for all, puts kelvarn-flash on the PATH
// when asked, upgrades in place, and its uninstaller leaves neither a file nor an entry.
// The packages are the build tree's, or a release's (KELVARN_WINDOWS_PACKAGES); for a signed
// release KELVARN_SIGNING_CA names the CA that every program they carry must verify against.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>

#include "testkit/Probe.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string PackageName = std::string("kelvarn-loader-") + KELVARN_VERSION + "-win64";
constexpr const char* DisplayName = "Kelvarn Firmware Loader";

fs::path Packages() {
  const char* release = std::getenv("KELVARN_WINDOWS_PACKAGES");
  if (release != nullptr && *release != '\0') return release;
  return fs::path(WindowsBuildDir()) / "packages";
}

// Each program carries an Authenticode signature that verifies against the CA; nothing to
// check for unsigned packages.
void ExpectSigned(const fs::path& folder, std::initializer_list<const char*> programs) {
  const char* ca = std::getenv("KELVARN_SIGNING_CA");
  if (ca == nullptr || *ca == '\0') return;
  for (const char* program : programs) {
    const fs::path file = folder / program;
    const std::string command = std::string("osslsigncode verify -CAfile '") + ca + "' -in '" +
                                file.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << file << " does not verify against " << ca;
  }
}

fs::path Package(const std::string& extension) {
  const fs::path package = Packages() / (PackageName + extension);
  if (!fs::exists(package)) {
    ADD_FAILURE() << "no " << package << ": make the packages first (scripts/build)";
  }
  return package;
}

// The key as `reg export` writes it, its UTF-16 made plain (every name and value here is
// ASCII); empty when the key is not there.
std::string RegistryText(const std::string& key) {
  TempDir scratch;
  const std::string file = scratch.Path("key.reg");
  if (RunWineProgram({"reg", "export", key, WineWindowsPath(file), "/y"}) != 0) return {};
  std::string text;
  for (char c : FileBytes(file)) {
    if (c != '\0') text.push_back(c);
  }
  return text;
}

// The PATH value in an exported Environment key: an expandable string, which reg export
// writes as hex(2) bytes of UTF-16 over continued lines.
std::string PathValue(const std::string& exported) {
  // Value names keep the case they were first written in ("PATH" in Wine's own).
  std::string lower = exported;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string start = "\"path\"=hex(2):";
  const auto at = lower.find(start);
  if (at == std::string::npos) return {};
  std::string value;
  std::string hex;
  for (std::size_t i = at + start.size(); i < exported.size(); ++i) {
    const char c = exported[i];
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      hex.push_back(c);
      if (hex.size() == 2) {
        const char byte = static_cast<char>(std::stoi(hex, nullptr, 16));
        if (byte != '\0') value.push_back(byte);
        hex.clear();
      }
    } else if (c == '\n' && (i < 2 || exported[i - 2] != '\\')) {
      break;  // a line not ended by a backslash ends the value
    }
  }
  return value;
}

// An installer of the same tree that calls itself an older version.
std::string OlderInstaller(const TempDir& scratch) {
  const std::string command = std::string("'") + KELVARN_CPACK + "' --config '" +
                              WindowsBuildDir() + "/CPackConfig.cmake' -G NSIS -B '" +
                              scratch.path().string() +
                              "' -D CPACK_PACKAGE_VERSION=1.01 -D "
                              "CPACK_PACKAGE_FILE_NAME=kelvarn-loader-1.01-win64 >/dev/null";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cpack failed: " << command;
  return (scratch.path() / "kelvarn-loader-1.01-win64.exe").string();
}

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

class InstallerUnderWine : public ::testing::TestWithParam<ModeCase> {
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

  std::string PathKey() const {
    return std::string(GetParam().root) == "HKCU"
               ? "HKCU\\Environment"
               : "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  }

  static std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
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

TEST_P(InstallerUnderWine, InstallsUpgradesInPlaceAndUninstallsWithoutATrace) {
  const std::string installer = WineWindowsPath(Package(".exe").string());
  TempDir scratch;
  const std::string older = WineWindowsPath(OlderInstaller(scratch));
  ASSERT_EQ(RegistryText(UninstallKey()), "") << "an earlier install is still in the prefix";

  // An older version first, into a folder of the test's choice, on the PATH.
  ASSERT_EQ(RunWineProgram({older, "/S", GetParam().option, "/PATH", "/D=" + WindowsFolder()}), 0);
  EXPECT_NE(RegistryText(UninstallKey()).find("\"DisplayVersion\"=\"1.01\""), std::string::npos);
  EXPECT_TRUE(FlashOnPath());

  // This version over it: the same folder, found again; the PATH kept as chosen, once.
  fs::remove(folder_ / "README.txt");
  ASSERT_EQ(RunWineProgram({installer, "/S", GetParam().option}), 0);
  EXPECT_TRUE(fs::exists(folder_ / "bin" / "kelvarn-flash.exe"));
  EXPECT_TRUE(fs::exists(folder_ / "README.txt"));
  EXPECT_TRUE(fs::exists(folder_ / "licences" / "LICENCES.txt"));
  EXPECT_EQ(RunWineProgram({WindowsFolder() + "\\bin\\kelvarn-flash.exe", "--version"}), 0);
  const std::string entry = RegistryText(UninstallKey());
  EXPECT_NE(entry.find(std::string("\"DisplayVersion\"=\"") + KELVARN_VERSION + "\""),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\"QuietUninstallString\""), std::string::npos) << entry;
  const std::string bin = WindowsFolder() + "\\bin";
  const std::string path = PathValue(RegistryText(PathKey()));
  EXPECT_EQ(Occurrences(path, bin), 1U) << path;
  EXPECT_TRUE(FlashOnPath());
  EXPECT_TRUE(fs::exists(folder_ / "bin" / "kelvarn-loader.exe"));
  EXPECT_TRUE(StartMenuEntryExists());
  ExpectSigned(folder_, {"bin/kelvarn-loader.exe", "bin/kelvarn-flash.exe", "Uninstall.exe"});

  Uninstall();
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_EQ(RegistryText(UninstallKey()), "");
  EXPECT_EQ(RegistryText(std::string(GetParam().root) + "\\Software\\Kelvarn"), "");
  EXPECT_EQ(Occurrences(PathValue(RegistryText(PathKey())), bin), 0U);
  EXPECT_FALSE(FlashOnPath());
  EXPECT_FALSE(StartMenuEntryExists());
}

INSTANTIATE_TEST_SUITE_P(Modes, InstallerUnderWine,
                         ::testing::Values(ModeCase{"CurrentUser", "/CurrentUser", "HKCU"},
                                           ModeCase{"AllUsers", "/AllUsers", "HKLM"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(PortableZipUnderWine, RunsAsUnpackedWithReadmeAndLicences) {
  TempDir unpacked;
  const std::string command = std::string("cd '") + unpacked.path().string() + "' && '" +
                              KELVARN_CMAKE + "' -E tar xf '" + Package(".zip").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const fs::path top = unpacked.path() / PackageName;
  EXPECT_TRUE(fs::exists(top / "README.txt"));
  EXPECT_TRUE(fs::exists(top / "bin" / "kelvarn-loader.exe"));
  ExpectSigned(top, {"bin/kelvarn-loader.exe", "bin/kelvarn-flash.exe"});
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
  EXPECT_EQ(
      RunWineProgram({WineWindowsPath((top / "bin" / "kelvarn-flash.exe").string()), "--version"}),
      0);
}

}  // namespace
