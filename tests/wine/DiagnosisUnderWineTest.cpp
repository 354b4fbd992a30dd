// Why a COM port will not serve, as the Windows build finds it under Wine: kelvarn-port-look.exe
// prints the examination of one port, and the test reads it. The FTDI driver's keys are
// written into the prefix's registry as the driver writes them, and taken out again; the
// devices are kelvarn-sim on pseudo-terminals behind the prefix's COM links.
//
// A port held by another program cannot be had under Wine, which lets a second program open
// a port another holds (tests/wine's PortTest pins that down): its open's failure is given.
#include "tests/wine/DiagnosisFixture.h"

namespace {

TEST_F(DiagnosisUnderWine, MissingPortNamesThePortsPresentButNotItself) {
  KelvarnSim sim;
  runner->AttachPort(2, sim.SlavePath());
  const Look look = LookAt("COM5");
  EXPECT_EQ(look.opens, "no") << look.raw;
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  const Finding& missing = look.findings[0];
  EXPECT_EQ(missing.at("cause"), "missing");
  EXPECT_EQ(missing.at("device"), "COM5");
  const std::string& text = missing.at("text");
  EXPECT_EQ(text.rfind("COM5 is not present; present: ", 0), 0U) << text;
  EXPECT_NE(text.find("COM2 ("), std::string::npos) << text;
  EXPECT_EQ(text.find("COM5 ("), std::string::npos) << text;
  EXPECT_EQ(missing.at("fix"),
            "plug the adapter in, or give its port this number: Device Manager > Ports (COM & "
            "LPT) > the adapter's entry > Properties > Port Settings > Advanced > COM Port "
            "Number: COM5");
}

// The registry's keys against a device on COM3; each row says what the doctor finds there.
struct LatencyCase {
  const char* name;
  AdapterKeys::Values keys;
  bool found;
  std::string latency;
  std::string entry;  // the Device Manager entry the fix names
};

void PrintTo(const LatencyCase& c, std::ostream* out) { *out << c.name; }

class LatencyUnderWine : public DiagnosisUnderWine,
                         public ::testing::WithParamInterface<LatencyCase> {};

TEST_P(LatencyUnderWine, ReadFromTheAdapterKeysOfTheSamePort) {
  const LatencyCase& c = GetParam();
  const AdapterKeys keys(c.keys);
  KelvarnSim sim;
  runner->AttachPort(3, sim.SlavePath());
  const Look look = LookAt("COM3");
  EXPECT_EQ(look.opens, "yes") << look.raw;
  if (!c.found) {
    EXPECT_TRUE(look.findings.empty()) << look.raw;
    return;
  }
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  const Finding& latency = look.findings[0];
  const std::string setting =
      std::string(FtdiTree) + "\\" + FtdiDevice + "\\0000\\Device Parameters";
  EXPECT_EQ(latency.at("cause"), "latency-timer");
  EXPECT_EQ(latency.at("device"), "COM3");
  EXPECT_EQ(latency.at("latency"), c.latency);
  EXPECT_EQ(latency.at("setting"), setting);
  EXPECT_EQ(latency.at("usb"), "0403:6001");
  EXPECT_EQ(latency.at("text"), "COM3: the FTDI adapter's latency timer is " + c.latency +
                                    " ms, which every reply waits for (" + setting + ")");
  EXPECT_EQ(latency.at("fix"), "Device Manager > Ports (COM & LPT) > " + c.entry +
                                   " > Properties > Port Settings > Advanced > Latency Timer "
                                   "(msec): 1");
}

const std::string UnnamedEntry = "the entry that ends in (COM3)";

INSTANTIATE_TEST_SUITE_P(
    Keys, LatencyUnderWine,
    ::testing::Values(
        LatencyCase{"DefaultSixteen", Keys("COM3", "16"), true, "16", UnnamedEntry},
        LatencyCase{"AtOneNothing", Keys("COM3", "1"), false, "", ""},
        LatencyCase{"TwoIsTooMuch", Keys("COM3", "2"), true, "2", UnnamedEntry},
        LatencyCase{"PortNameInOtherCase", Keys("com3", "16"), true, "16", UnnamedEntry},
        LatencyCase{"AnotherPortsAdapter", Keys("COM4", "16"), false, "", ""},
        LatencyCase{"NoLatencyValue", Keys("COM3", ""), false, "", ""},
        LatencyCase{"LatencyNotADword", Keys("COM3", "16", "", "REG_SZ"), false, "", ""},
        LatencyCase{"FriendlyNameOfTheInstance", Keys("COM3", "16", "USB Serial Port (COM3)"), true,
                    "16", "USB Serial Port (COM3)"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DiagnosisUnderWine, PortAboveCom8IsOneTheWindowCannotPick) {
  KelvarnSim sim;
  AttachAbove("com12", sim);
  const Look look = LookAt("COM12");
  EXPECT_EQ(look.opens, "yes") << look.raw;
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  const Finding& above = look.findings[0];
  EXPECT_EQ(above.at("cause"), "above-com8");
  EXPECT_EQ(above.at("number"), "12");
  EXPECT_EQ(above.at("text"), "COM12 is above COM8: the window offers COM1 to COM8 only");
  EXPECT_EQ(above.at("fix"),
            "Device Manager > Ports (COM & LPT) > the entry that ends in (COM12) > Properties > "
            "Port Settings > Advanced > COM Port Number: one of COM1 to COM8 that is free");
}

// An FTDI adapter past COM8 with its timer left at 16: both are said, each with its fix.
TEST_F(DiagnosisUnderWine, AdapterAboveCom8WithItsTimerTellsBoth) {
  const AdapterKeys keys(Keys("COM12", "16", "USB Serial Port (COM12)"));
  KelvarnSim sim;
  AttachAbove("com12", sim);
  const Look look = LookAt("COM12");
  ASSERT_EQ(look.findings.size(), 2U) << look.raw;
  EXPECT_EQ(look.findings[0].at("cause"), "latency-timer");
  EXPECT_EQ(look.findings[1].at("cause"), "above-com8");
  EXPECT_NE(look.findings[1].at("fix").find("> USB Serial Port (COM12) > Properties"),
            std::string::npos)
      << look.raw;
}

// Another driver's adapter past COM8, in the Ports class: the name to look for is the one
// list-ports has for COM12, though the port was opened as \\.\COM12.
TEST_F(DiagnosisUnderWine, ListedAdapterAboveCom8IsNamedAsListed) {
  AdapterKeys::Values values = Listed(Keys("COM12", "", "USB Serial Device (COM12)"));
  values.device = "USB\\VID_2341&PID_0043";
  values.hardwareId = "USB\\VID_2341&PID_0043&REV_0001";
  const AdapterKeys keys(values);
  KelvarnSim sim;
  AttachAbove("com12", sim);
  const Look look = LookAt("COM12");
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  EXPECT_EQ(look.findings[0].at("cause"), "above-com8");
  EXPECT_EQ(look.findings[0].at("usb"), "2341:0043");
  EXPECT_EQ(look.findings[0].at("fix"),
            "Device Manager > Ports (COM & LPT) > USB Serial Device (COM12) > Properties > Port "
            "Settings > Advanced > COM Port Number: one of COM1 to COM8 that is free");
}

// The keys of an adapter that is not plugged in stay in the registry: a missing port says
// only that it is missing.
TEST_F(DiagnosisUnderWine, MissingAdapterSaysNothingOfItsTimer) {
  const AdapterKeys keys(Keys("COM3", "16"));
  const Look look = LookAt("COM3");
  EXPECT_EQ(look.opens, "no") << look.raw;
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  EXPECT_EQ(look.findings[0].at("cause"), "missing");
}

TEST_F(DiagnosisUnderWine, HeldPortSaysWhatUsuallyHoldsOne) {
  const Look look = LookAt("COM4", "busy");
  ASSERT_EQ(look.findings.size(), 1U) << look.raw;
  const Finding& inUse = look.findings[0];
  EXPECT_EQ(inUse.at("cause"), "in-use");
  EXPECT_EQ(inUse.at("text"),
            "COM4 is in use by another program (Windows does not say which); usually a serial "
            "terminal (PuTTY, Tera Term), the board maker's tool or another copy of this loader "
            "has it open");
  EXPECT_EQ(inUse.at("fix"), "close the program that has COM4 open, then try again");
}

// A held FTDI adapter past COM8: each of its problems, in the order they are mended.
TEST_F(DiagnosisUnderWine, HeldAdapterAboveCom8TellsAll) {
  const AdapterKeys keys(Keys("COM12", "16"));
  const Look look = LookAt("COM12", "busy");
  ASSERT_EQ(look.findings.size(), 3U) << look.raw;
  EXPECT_EQ(look.findings[0].at("cause"), "in-use");
  EXPECT_EQ(look.findings[1].at("cause"), "latency-timer");
  EXPECT_EQ(look.findings[2].at("cause"), "above-com8");
  for (const Finding& finding : look.findings) EXPECT_EQ(finding.at("device"), "COM12");
}

TEST_F(DiagnosisUnderWine, CleanPortHasNothingToSay) {
  KelvarnSim sim;
  runner->AttachPort(2, sim.SlavePath());
  const Look look = LookAt("COM2");
  EXPECT_EQ(look.opens, "yes") << look.raw;
  EXPECT_TRUE(look.findings.empty()) << look.raw;
}

// kelvarn-flash.exe's port-open failure: status 4, the ports there are instead, never the
// port that proved empty (Wine lists every COM name it maps).
struct OpenFailureCase {
  const char* name;
  std::string port;
  std::string firstLines;  // what stderr starts with
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class OpenFailureUnderWine : public DiagnosisUnderWine,
                             public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureUnderWine, NamesThePortsPresent) {
  const OpenFailureCase& c = GetParam();
  KelvarnSim sim;
  runner->AttachPort(2, sim.SlavePath());
  const FlashResult flash = runner->Run({"--port", c.port, "ident"}, {});
  EXPECT_EQ(flash.exitStatus, 4) << flash.err;
  EXPECT_EQ(flash.out, "");
  EXPECT_EQ(flash.err.rfind(c.firstLines, 0), 0U) << flash.err;
  const std::string reason = flash.err.substr(flash.err.find('\n') + 1);
  EXPECT_NE(reason.find("present: "), std::string::npos) << flash.err;
  EXPECT_NE(reason.find("COM2 ("), std::string::npos) << flash.err;
  EXPECT_EQ(reason.find(c.port + " ("), std::string::npos) << flash.err;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, OpenFailureUnderWine,
    ::testing::Values(OpenFailureCase{"EntryWithoutDevice", "COM5", "COM5 is not available\nCOM5 "},
                      OpenFailureCase{"PortPastTheTable", "COM12",
                                      "COM12 is not available\nno such device"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
