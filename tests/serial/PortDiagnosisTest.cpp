// Why a port will not serve, on small trees of /sys, /proc, the group file and udev's data
// that stand for what a host test cannot make real (other users, brltty, ModemManager, an
// FTDI adapter), with real device nodes where one is needed: a pseudo-terminal, a file of
// the mode a case asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "serial/PortDiagnosis.h"
#include "tests/support/BarePty.h"
#include "tests/support/TempFiles.h"

namespace {

namespace fs = std::filesystem;

// The trees one case reads.
class FakeSystem {
 public:
  // Points the roots into one temporary directory and creates the trees empty, so a case adds just
  // the processes, devices and entries it is about.
  FakeSystem() {
    roots.sysRoot = dir.Path("sys");
    roots.devRoot = dir.Path("dev");
    roots.procRoot = dir.Path("proc");
    roots.groupFile = dir.Path("group");
    roots.udevData = dir.Path("udev");
    // The group file stays out of this loop because it is a plain file: a directory of that name
    // would keep the Write below from opening it.
    for (const std::string& root : {roots.sysRoot, roots.devRoot, roots.procRoot, roots.udevData}) {
      fs::create_directories(root);
    }
    fs::create_directories(fs::path(roots.sysRoot) / "devices");
    // A group file with gid 0 alone, for the cases that do not look at groups; GroupsAndMode
    // writes its own line over it.
    Write(roots.groupFile, "root:x:0:\n");
  }

  // Makes the parent directories, then replaces whatever the file held. The text goes in as it is,
  // so a caller adds the newline that sysfs and /proc files end with.
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Gives the process its name, as /proc/812/comm holds "brltty" and a newline. It has no `fd`
  // directory until Opened adds one, so a process made by this alone runs but holds nothing.
  void Process(long pid, const std::string& comm) {
    Write(fs::path(roots.procRoot) / std::to_string(pid) / "comm", comm + "\n");
  }
  // The process has `target` open on descriptor `fd`: /proc's link to it.
  void Opened(long pid, int fd, const std::string& target) {
    // A second call for the same pid finds the directory there and adds to it, as the picocom case
    // does with descriptors 3 and 4. The same descriptor twice would throw, since a symlink is not
    // made over an existing name.
    const fs::path fds = fs::path(roots.procRoot) / std::to_string(pid) / "fd";
    fs::create_directories(fds);
    fs::create_symlink(target, fds / std::to_string(fd));
  }
  // An adapter as the USB bus shows it, with no entry under class/tty: plugged in, yet without a
  // port. The ids are four hex digits in text, as in sysfs.
  void UsbDevice(const std::string& name, const std::string& vendor, const std::string& product) {
    const fs::path device = fs::path(roots.sysRoot) / "bus" / "usb" / "devices" / name;
    Write(device / "idVendor", vendor + "\n");
    Write(device / "idProduct", product + "\n");
    Write(device / "product", "USB Serial\n");
  }
  // A ttyS entry of the serial core with the UART `type` it reports (0: none).
  void LegacyEntry(const std::string& name, const std::string& type) {
    // `device` is a plain directory here where the kernel has a link to the hardware; the entry
    // needs one to look like a port and not like a virtual console.
    const fs::path entry = fs::path(roots.sysRoot) / "class" / "tty" / name;
    fs::create_directories(entry / "device");
    Write(entry / "type", type + "\n");
  }
  // Only names a path in the dev tree and creates nothing, so a device named this way has no node
  // behind it.
  std::string Dev(const std::string& name) const {
    return (fs::path(roots.devRoot) / name).string();
  }

  TempDir dir;
  // Handed to FindPortProblems by each case. GroupsAndMode also sets `identity` in it, to ask on
  // behalf of a user other than the one running the test.
  DiagnosisRoots roots;
};

// Keeps order and repeats, so comparing with an expected list also fails when causes come in
// another order or one is told twice.
std::vector<PortCause> Causes(const std::vector<PortFinding>& findings) {
  std::vector<PortCause> causes;
  for (const PortFinding& finding : findings) causes.push_back(finding.cause);
  return causes;
}

// The causes as text for a failure message, where the bare enum values would say little.
std::string Words(const std::vector<PortFinding>& findings) {
  std::string words;
  for (const PortFinding& finding : findings)
    words += std::string(PortCauseWord(finding.cause)) + " ";
  return words;
}

// Fills in only the kind and the device and leaves the rest at its defaults. With
// ComErrorKind::None it stands for an open that worked, as the case TheOpenWorked uses it.
ComError OpenFailed(ComErrorKind kind, const std::string& device) {
  ComError error;
  error.kind = kind;
  error.device = device;
  return error;
}

// A default error, passed where the port did open: what is found then comes from the processes and
// settings around the port, not from a failure.
const ComError OpenWorked{};

// The driver and the descriptive texts are those of an FTDI adapter whatever ids are passed. The
// identity is filled by position, so the order of UsbIdentity's fields matters here.
PortInfo Adapter(const std::string& device, const std::string& vendor, const std::string& product) {
  PortInfo info;
  info.device = device;
  info.driver = "ftdi_sio";
  info.usb = UsbIdentity{vendor, product, "FTDI", "FT232R USB UART", "A50285BI", "00"};
  return info;
}

// --- permission and relogin: the node's mode against a user who is not root -------------

struct GroupCase {
  const char* name;
  // Permission bits only, in octal: they go to chmod and are compared with the finding's mode.
  unsigned mode;
  std::string groupLine;  // the entry of the node's group (gid 0 here) in the group file
  // 0 is root, for whom the mode bits do not count.
  unsigned long uid;
  unsigned long primaryGroup;
  // The groups the running process has, as opposed to those the group file grants. Where the two
  // differ, a new login is what brings them together.
  std::vector<unsigned long> processGroups;
  ComErrorKind open;
  std::vector<PortCause> expected;
};

// GoogleTest finds this through the argument's namespace and prints the case's name; without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const GroupCase& c, std::ostream* out) { *out << c.name; }

class GroupsAndMode : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupsAndMode, TellPermissionFromRelogin) {
  const GroupCase& c = GetParam();
  FakeSystem system;
  // Replaces the constructor's line, so gid 0 is called dialout here and not root.
  FakeSystem::Write(system.roots.groupFile, c.groupLine + "\n");
  // A file of this process's making: its group is our effective one, which the cases name.
  const std::string node = system.dir.File("ttyUSB0", "");
  // A separate chmod because the umask cuts down the mode a file is created with: under 022, a
  // wanted 0666 would end as 0644.
  ASSERT_EQ(::chmod(node.c_str(), c.mode), 0);
  struct stat made {};
  ASSERT_EQ(::stat(node.c_str(), &made), 0);
  // The test needs an effective group of 0. Under another group the node would not match the
  // cases' group lines, so it stops here and compares nothing.
  ASSERT_EQ(made.st_gid, 0u) << "the cases' group lines name gid 0";
  // Stands in for the identity of the test's own process. The name is "anna" even in the case with
  // uid 0, so there it is the uid that lets the user in.
  system.roots.identity = ProcessIdentity{c.uid, "anna", c.primaryGroup, c.processGroups};

  // No PortInfo is passed: these findings must come from the node, the group file and the identity
  // alone.
  const std::vector<PortFinding> findings =
      FindPortProblems(node, nullptr, OpenFailed(c.open, node), system.roots);
  EXPECT_EQ(Causes(findings), c.expected) << Words(findings);
  // The cases that expect no finding end here; the details below belong to Permission and
  // GroupNotActive alike.
  if (findings.empty()) return;
  const PortFinding& finding = findings.front();
  EXPECT_EQ(finding.device, node);
  // The name from the case's own group line, which shows that the fake group file was read for gid
  // 0.
  EXPECT_EQ(finding.group, "dialout");
  // The node belongs to whoever runs the test, so this expects a run as root.
  EXPECT_EQ(finding.owner, "root");
  // Only the permission bits, such as 0660, without the file type that st_mode carries beside
  // them.
  EXPECT_EQ(finding.mode, c.mode);
  EXPECT_EQ(finding.user, "anna");
}

// Neither this id nor the group below is 0, the node's owner and group, so anna gets at the node
// neither as its owner nor through her own group.
constexpr unsigned long Anna = 4242;
constexpr unsigned long AnnasGroup = 4343;

// Opening a port needs both read and write. With 0660 the group has both, so a member whose
// process lacks gid 0 gets GroupNotActive, whether listed by name or through the primary group,
// and a non-member gets Permission. With 0640 the group can only read, so membership does not help
// and it is Permission again. Where the mode already lets the user in (0666, root, or gid 0 in the
// process), the denial has another reason and nothing is told. The row's name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GroupsAndMode,
                         ::testing::Values(GroupCase{"NotInTheGroupDatabase",
                                                     0660,
                                                     "dialout:x:0:ben",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup},
                                                     ComErrorKind::AccessDenied,
                                                     {PortCause::Permission}},
                                           GroupCase{"AddedButNotLoggedInAgain",
                                                     0660,
                                                     "dialout:x:0:ben,anna",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup},
                                                     ComErrorKind::AccessDenied,
                                                     {PortCause::GroupNotActive}},
                                           GroupCase{"PrimaryGroupNotInTheProcess",
                                                     0660,
                                                     "dialout:x:0:",
                                                     Anna,
                                                     0,
                                                     {AnnasGroup},
                                                     ComErrorKind::AccessDenied,
                                                     {PortCause::GroupNotActive}},
                                           GroupCase{"TheProcessHasTheGroup",
                                                     0660,
                                                     "dialout:x:0:anna",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup, 0},
                                                     ComErrorKind::AccessDenied,
                                                     {}},
                                           GroupCase{"TheGroupMayOnlyRead",
                                                     0640,
                                                     "dialout:x:0:anna",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup, 0},
                                                     ComErrorKind::AccessDenied,
                                                     {PortCause::Permission}},
                                           GroupCase{"EveryoneMay",
                                                     0666,
                                                     "dialout:x:0:",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup},
                                                     ComErrorKind::AccessDenied,
                                                     {}},
                                           GroupCase{"RootMayWhateverTheMode",
                                                     0600,
                                                     "dialout:x:0:",
                                                     0,
                                                     0,
                                                     {0},
                                                     ComErrorKind::AccessDenied,
                                                     {}},
                                           GroupCase{"TheOpenWorked",
                                                     0660,
                                                     "dialout:x:0:ben",
                                                     Anna,
                                                     AnnasGroup,
                                                     {AnnasGroup},
                                                     ComErrorKind::None,
                                                     {}}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- services that take serial adapters --------------------------------------------------

TEST(Brltty, HoldingTheDeviceIsNamedOnceWithItsPid) {
  // brltty fits two descriptions here, a process with the port open and a service that takes this
  // adapter. The expected list has Brltty alone, with no InUse beside it.
  FakeSystem system;
  BarePty pty;
  system.Process(812, "brltty");
  system.Opened(812, 5, pty.Path());
  const PortInfo info = Adapter(pty.Path(), "0403", "6001");

  const std::vector<PortFinding> findings =
      FindPortProblems(pty.Path(), &info, OpenWorked, system.roots);
  // An ASSERT, since the lines below index the list and would read past its end if it were empty.
  ASSERT_EQ(Causes(findings), std::vector<PortCause>{PortCause::Brltty}) << Words(findings);
  ASSERT_TRUE(findings[0].process);
  EXPECT_EQ(findings[0].process->name, "brltty");
  EXPECT_EQ(findings[0].process->pid, 812);
  // True because of the link on descriptor 5; BrlttyClaim below covers a brltty that runs without
  // holding the port.
  EXPECT_TRUE(findings[0].holds);
}

struct ClaimCase {
  const char* name;
  bool brlttyRuns;
  std::string vendor;
  std::string product;
  // In the order they are told: the missing port first, then the service that may be the reason.
  std::vector<PortCause> expected;
};

void PrintTo(const ClaimCase& c, std::ostream* out) { *out << c.name; }

class BrlttyClaim : public ::testing::TestWithParam<ClaimCase> {};

// The port is gone and an adapter of a kind brltty takes is plugged in without a tty.
TEST_P(BrlttyClaim, IsToldBesideTheMissingPort) {
  const ClaimCase& c = GetParam();
  FakeSystem system;
  if (c.brlttyRuns) system.Process(812, "brltty");
  // A process of another name, so that /proc is not empty in the case where brltty does not run.
  system.Process(1, "systemd");
  system.UsbDevice("1-1", c.vendor, c.product);
  // No node and no tty entry is made for this name, which matches the NotFound error passed below.
  const std::string device = system.Dev("ttyUSB0");

  const std::vector<PortFinding> findings =
      FindPortProblems(device, nullptr, OpenFailed(ComErrorKind::NotFound, device), system.roots);
  EXPECT_EQ(Causes(findings), c.expected) << Words(findings);
  // Ends the cases that expect Missing alone, and keeps the index below in range if a finding is
  // absent.
  if (findings.size() < 2) return;
  // No descriptor of brltty's points at the port, so the finding rests on its running and on the
  // adapter's ids.
  EXPECT_FALSE(findings[1].holds);
  ASSERT_TRUE(findings[1].usb);
  // The ids must come back without the newline that their sysfs files end with.
  EXPECT_EQ(findings[1].usb->vendorId, c.vendor);
  EXPECT_EQ(findings[1].usb->productId, c.product);
}

// The last two rows take away one condition each: 067b:2303 with brltty running shows that the ids
// count, and 1a86:7523 without brltty shows that the process must be there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrlttyClaim,
    ::testing::Values(
        ClaimCase{"Ch340", true, "1a86", "7523", {PortCause::Missing, PortCause::Brltty}},
        ClaimCase{"Cp210x", true, "10c4", "ea60", {PortCause::Missing, PortCause::Brltty}},
        ClaimCase{"Ft232", true, "0403", "6001", {PortCause::Missing, PortCause::Brltty}},
        ClaimCase{"AKindItLeavesAlone", true, "067b", "2303", {PortCause::Missing}},
        ClaimCase{"NotRunning", false, "1a86", "7523", {PortCause::Missing}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ModemManagerCase {
  const char* name;
  std::optional<std::string> udevEntry;  // the device's udev data; none: no entry
  // Whether ModemManager has the port open, or merely runs.
  bool holds;
  // False leaves the port without a USB identity.
  bool usb;
  std::vector<PortCause> expected;
};

void PrintTo(const ModemManagerCase& c, std::ostream* out) { *out << c.name; }

class ModemManager : public ::testing::TestWithParam<ModemManagerCase> {};

TEST_P(ModemManager, IsToldUnlessUdevMarksTheDeviceIgnored) {
  const ModemManagerCase& c = GetParam();
  FakeSystem system;
  BarePty pty;
  system.Process(640, "ModemManager");
  if (c.holds) system.Opened(640, 9, pty.Path());
  // No entry and an entry without the mark are separate cases, so with nullopt the file is not
  // created at all. The entry's name comes from the pseudo-terminal, since it has to belong to
  // that very device.
  if (c.udevEntry)
    FakeSystem::Write(fs::path(system.roots.udevData) / pty.UdevEntry(), *c.udevEntry);
  PortInfo info = Adapter(pty.Path(), "0403", "6001");
  // Only the identity goes; the device and driver stay, so the NotAUsbAdapter case differs from
  // NoUdevData in this alone.
  if (!c.usb) info.usb.reset();

  const std::vector<PortFinding> findings =
      FindPortProblems(pty.Path(), &info, OpenWorked, system.roots);
  EXPECT_EQ(Causes(findings), c.expected) << Words(findings);
  if (findings.empty()) return;
  ASSERT_TRUE(findings[0].process);
  EXPECT_EQ(findings[0].process->name, "ModemManager");
  EXPECT_EQ(findings[0].process->pid, 640);
  // The cause is ModemManager either way; this flag is what tells a port already taken from one
  // that may be probed.
  EXPECT_EQ(findings[0].holds, c.holds);
  ASSERT_TRUE(findings[0].usb);
  EXPECT_EQ(findings[0].usb->vendorId, "0403");
}

// Of the two udev entries only ID_MM_DEVICE_IGNORE=1 silences the finding; ID_MM_CANDIDATE=1 does
// not. HoldingItIsToldOnce expects a single finding, so an open descriptor adds no InUse to it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModemManager,
    ::testing::Values(
        ModemManagerCase{"NoUdevData", std::nullopt, false, true, {PortCause::ModemManager}},
        ModemManagerCase{"NotMarked",
                         "E:ID_VENDOR_ID=0403\nE:ID_MM_CANDIDATE=1\n",
                         false,
                         true,
                         {PortCause::ModemManager}},
        ModemManagerCase{
            "MarkedIgnored", "E:ID_VENDOR_ID=0403\nE:ID_MM_DEVICE_IGNORE=1\n", false, true, {}},
        ModemManagerCase{
            "HoldingItIsToldOnce", std::nullopt, true, true, {PortCause::ModemManager}},
        ModemManagerCase{"NotAUsbAdapter", std::nullopt, false, false, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// --- whoever else has it open -------------------------------------------------------------

TEST(InUse, AnotherProcessWithTheDeviceOpenIsNamed) {
  FakeSystem system;
  BarePty pty;
  system.Process(900, "picocom");
  system.Opened(900, 3, pty.Path());
  // A descriptor on another file, which must not lead to a second finding for the same process.
  system.Opened(900, 4, "/dev/null");
  // Our own descriptors are the caller's: a window that holds the port is not told of.
  system.Process(::getpid(), "self");
  system.Opened(::getpid(), 7, pty.Path());

  const std::vector<PortFinding> findings =
      FindPortProblems(pty.Path(), nullptr, OpenWorked, system.roots);
  // Exactly one finding: picocom's. Our own descriptor 7 points at the same device and would show
  // up as a second one if it were counted.
  ASSERT_EQ(Causes(findings), std::vector<PortCause>{PortCause::InUse}) << Words(findings);
  ASSERT_TRUE(findings[0].process);
  EXPECT_EQ(findings[0].process->name, "picocom");
  EXPECT_EQ(findings[0].process->pid, 900);
  EXPECT_TRUE(findings[0].holds);
}

TEST(InUse, BusyWithNobodyToBeSeenIsStillTold) {
  FakeSystem system;
  BarePty pty;
  // The proc tree has no processes, so the Busy error is all there is to go on: InUse is told,
  // with no process named.
  const std::vector<PortFinding> busy = FindPortProblems(
      pty.Path(), nullptr, OpenFailed(ComErrorKind::Busy, pty.Path()), system.roots);
  ASSERT_EQ(Causes(busy), std::vector<PortCause>{PortCause::InUse}) << Words(busy);
  EXPECT_FALSE(busy[0].process);
  // The same port and the same empty proc tree with an open that worked give nothing, so the
  // finding above came from the error alone.
  EXPECT_TRUE(FindPortProblems(pty.Path(), nullptr, OpenWorked, system.roots).empty());
}

// --- the adapter's latency timer -----------------------------------------------------------

struct LatencyCase {
  const char* name;
  std::string file;  // under /sys
  // The file's whole content, newline included.
  std::string value;
  int expectedMs;  // 0: nothing found
};

void PrintTo(const LatencyCase& c, std::ostream* out) { *out << c.name; }

class LatencyTimer : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(LatencyTimer, AboveOneMillisecondIsTold) {
  const LatencyCase& c = GetParam();
  FakeSystem system;
  const fs::path file = fs::path(system.roots.sysRoot) / c.file;
  FakeSystem::Write(file, c.value);
  const std::string device = system.Dev("ttyUSB0");
  const PortInfo info = Adapter(device, "0403", "6001");

  // Checked before the value is looked at, and for each row: where the file lies does not depend
  // on whether its content is low or even a number.
  EXPECT_EQ(LatencyTimerFile(device, system.roots.sysRoot), file.string());
  const std::vector<PortFinding> findings =
      FindPortProblems(device, &info, OpenWorked, system.roots);
  // Covers three contents at once: 1, 0 and text that is no number all lead to no finding.
  if (c.expectedMs == 0) {
    EXPECT_TRUE(findings.empty()) << Words(findings);
    return;
  }
  ASSERT_EQ(Causes(findings), std::vector<PortCause>{PortCause::LatencyTimer}) << Words(findings);
  EXPECT_EQ(findings[0].latencyMs, c.expectedMs);
  // The finding carries the path of the timer file, so that whoever is told knows which setting to
  // change.
  EXPECT_EQ(findings[0].setting, file.string());
  ASSERT_TRUE(findings[0].usb);
  EXPECT_EQ(findings[0].usb->productId, "6001");
}

// The limit lies between the rows 2 and 1: a timer of 2 ms is told with its value, one of 1 ms is
// not. ThroughTheTtyClass has no usb-serial entry, so there the file must be found by way of
// class/tty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LatencyTimer,
    ::testing::Values(
        LatencyCase{"TheDriversDefault", "bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n",
                    16},
        LatencyCase{"ThroughTheTtyClass", "class/tty/ttyUSB0/device/latency_timer", "2\n", 2},
        LatencyCase{"AlreadyLow", "bus/usb-serial/devices/ttyUSB0/latency_timer", "1\n", 0},
        LatencyCase{"Zero", "bus/usb-serial/devices/ttyUSB0/latency_timer", "0\n", 0},
        LatencyCase{"Unreadable", "bus/usb-serial/devices/ttyUSB0/latency_timer", "x\n", 0}),
    [](const auto& row) { return std::string(row.param.name); });

struct LowerCase {
  const char* name;
  std::optional<std::string> before;  // none: no such file
  // What LowerLatencyTimer returns: true only where it wrote a new value.
  bool lowered;
  // The exact bytes afterwards. A written file holds "1" without a newline, while an untouched one
  // keeps "1\n", so the two can be told apart.
  std::string after;
};

void PrintTo(const LowerCase& c, std::ostream* out) { *out << c.name; }

class LowerLatency : public ::testing::TestWithParam<LowerCase> {};

// What the open does to an adapter's timer file, on a file of the test's own.
TEST_P(LowerLatency, WritesOneOnlyWhereTheTimerIsAboveIt) {
  const LowerCase& c = GetParam();
  TempDir dir;
  // Path only names a file and File creates one, so the Absent case gets a path with nothing
  // behind it.
  const std::string file = c.before ? dir.File("latency_timer", *c.before) : dir.Path("none");
  EXPECT_EQ(LowerLatencyTimer(file), c.lowered);
  EXPECT_EQ(FileBytes(file), c.after);
}

// "16\n" and "2" are above 1 and become "1". For 1, 0 and "fast" the file keeps its bytes, so a
// timer is never raised and text that is no number is not overwritten.
INSTANTIATE_TEST_SUITE_P(Cases, LowerLatency,
                         ::testing::Values(LowerCase{"Sixteen", "16\n", true, "1"},
                                           LowerCase{"Two", "2", true, "1"},
                                           LowerCase{"One", "1\n", false, "1\n"},
                                           LowerCase{"Zero", "0\n", false, "0\n"},
                                           LowerCase{"NotANumber", "fast\n", false, "fast\n"},
                                           LowerCase{"Absent", std::nullopt, false, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LowerLatency, AFileWeMayNotWriteIsLeftAsItIs) {
  // A value above 1 that the kernel lets nobody write, root included, as a user meets an
  // adapter's timer file.
  const std::string file = "/proc/sys/kernel/ngroups_max";
  const std::string before = FileBytes(file);
  // Empty content means that the file could not be read, and the comparison below would then prove
  // nothing.
  if (before.empty()) GTEST_SKIP() << file << " cannot be read here";
  // The value alone would call for lowering, so false here means that the failed write was noticed
  // and reported.
  EXPECT_FALSE(LowerLatencyTimer(file));
  EXPECT_EQ(FileBytes(file), before);
  // An empty device name leads to no timer file, even with the machine's real /sys.
  EXPECT_EQ(LatencyTimerFile("", "/sys"), "");
}

// --- missing, and the legacy entry without a UART -------------------------------------------

TEST(Missing, NamesTheDevicesPresent) {
  FakeSystem system;
  // Type 4 is a real UART, which makes ttyS0 the one port to be listed as present.
  system.LegacyEntry("ttyS0", "4");
  const std::string device = system.Dev("ttyUSB3");
  const std::vector<PortFinding> findings =
      FindPortProblems(device, nullptr, OpenFailed(ComErrorKind::NotFound, device), system.roots);
  ASSERT_EQ(Causes(findings), std::vector<PortCause>{PortCause::Missing}) << Words(findings);
  ASSERT_EQ(findings[0].present.size(), 1u);
  EXPECT_EQ(findings[0].present[0].device, system.Dev("ttyS0"));
  // The missing node is told only on account of the NotFound error: with an open that worked, the
  // same path gives no finding.
  EXPECT_TRUE(FindPortProblems(device, nullptr, OpenWorked, system.roots).empty());
}

TEST(NoUart, ALegacyEntryListPortsLeavesOutIsToldInsteadOfMissing) {
  FakeSystem system;
  // Type 0, a slot without a UART. ttyS0 beside it has one and serves as the counterpart below.
  system.LegacyEntry("ttyS3", "0");
  system.LegacyEntry("ttyS0", "4");
  const std::string empty = system.Dev("ttyS3");
  const std::vector<PortFinding> findings =
      FindPortProblems(empty, nullptr, OpenFailed(ComErrorKind::NotFound, empty), system.roots);
  // NoUart takes the place of Missing and does not come beside it, though the open failed with
  // NotFound.
  EXPECT_EQ(Causes(findings), std::vector<PortCause>{PortCause::NoUart}) << Words(findings);

  // One with a UART that fails to open is only missing.
  const std::string uart = system.Dev("ttyS0");
  // The error kind is the same as for ttyS3, so the UART type, 4 against 0, is what makes the
  // difference.
  EXPECT_EQ(Causes(FindPortProblems(uart, nullptr, OpenFailed(ComErrorKind::NotFound, uart),
                                    system.roots)),
            std::vector<PortCause>{PortCause::Missing});
}

}  // namespace
