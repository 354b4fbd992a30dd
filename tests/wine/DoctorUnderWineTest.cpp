// kelvarn-flash.exe doctor under Wine, on kelvarn-sim behind the prefix's COM links and the
// FTDI driver's keys in its registry: each case's lines, its one JSON document read strictly,
// and its exit status.
#include <nlohmann/json.hpp>

#include "tests/wine/DiagnosisFixture.h"

namespace {

const std::string FtdiSetting =
    std::string(FtdiTree) + "\\" + FtdiDevice + "\\0000\\Device Parameters";

struct DoctorCase {
  const char* name;
  std::string port;
  // An adapter's keys for the port, if any.
  std::optional<AdapterKeys::Values> keys;
  bool device;  // kelvarn-sim behind the port
  int status;
  bool opens;
  std::vector<std::string> causes;
  std::vector<std::string> lines;  // lines the text output has, whole
};

void PrintTo(const DoctorCase& c, std::ostream* out) { *out << c.name; }

class DoctorUnderWine : public DiagnosisUnderWine,
                        public ::testing::WithParamInterface<DoctorCase> {
 protected:
  // The device behind the case's port: COM1..COM8 through the pinned links, past them a
  // DOS device of its own.
  void Attach(const DoctorCase& c, const KelvarnSim& sim) {
    const int number = std::stoi(c.port.substr(3));
    if (number <= ComPortCount) {
      runner->AttachPort(static_cast<ComPort>(number), sim.SlavePath());
    } else {
      AttachAbove("com" + std::to_string(number), sim);
    }
  }
};

TEST_P(DoctorUnderWine, SaysWhatIsWrongAndTheFix) {
  const DoctorCase& c = GetParam();
  std::unique_ptr<AdapterKeys> keys;
  if (c.keys) keys = std::make_unique<AdapterKeys>(*c.keys);
  KelvarnSim sim;
  if (c.device) Attach(c, sim);

  const FlashResult lines = runner->Run({"doctor", "--port", c.port}, {});
  EXPECT_EQ(lines.exitStatus, c.status) << lines.out << lines.err;
  EXPECT_EQ(lines.err, "");
  for (const std::string& line : c.lines) {
    EXPECT_NE(("\n" + lines.out).find("\n" + line + "\n"), std::string::npos)
        << "no line \"" << line << "\" in:\n"
        << lines.out;
  }

  const FlashResult json = runner->Run({"doctor", "--json", "--port", c.port}, {});
  EXPECT_EQ(json.exitStatus, c.status) << json.err;
  nlohmann::json document;
  ASSERT_NO_THROW(document = nlohmann::json::parse(json.out)) << json.out;
  ASSERT_EQ(document.at("ports").size(), 1U) << json.out;
  const nlohmann::json& port = document["ports"][0];
  EXPECT_EQ(port.at("port"), c.port);
  EXPECT_EQ(port.at("opens"), c.opens) << json.out;
  EXPECT_EQ(port.at("error").is_null(), c.opens) << json.out;
  std::vector<std::string> causes;
  for (const nlohmann::json& problem : port.at("problems")) {
    causes.push_back(problem.at("cause"));
    EXPECT_FALSE(problem.at("text").get<std::string>().empty()) << json.out;
    EXPECT_FALSE(problem.at("fix").get<std::string>().empty()) << json.out;
    // The same words as the text output's.
    EXPECT_NE(lines.out.find(problem.at("fix").get<std::string>()), std::string::npos) << json.out;
  }
  EXPECT_EQ(causes, c.causes) << json.out;
}

const char* const LatencyFix =
    "    fix: Device Manager > Ports (COM & LPT) > the entry that ends in (COM3) > Properties > "
    "Port Settings > Advanced > Latency Timer (msec): 1";

INSTANTIATE_TEST_SUITE_P(
    Ports, DoctorUnderWine,
    ::testing::Values(
        DoctorCase{"CleanPort", "COM2", std::nullopt, true, 0, true, {}, {"  opens"}},
        DoctorCase{"MissingPort",
                   "COM5",
                   std::nullopt,
                   false,
                   4,
                   false,
                   {"missing"},
                   {"    fix: plug the adapter in, or give its port this number: Device Manager "
                    "> Ports (COM & LPT) > the adapter's entry > Properties > Port Settings > "
                    "Advanced > COM Port Number: COM5"}},
        DoctorCase{"FtdiTimerAtSixteen",
                   "COM3",
                   Keys("COM3", "16"),
                   true,
                   1,
                   true,
                   {"latency-timer"},
                   {"  opens",
                    "  latency-timer: COM3: the FTDI adapter's latency timer is 16 ms, which "
                    "every reply waits for (" +
                        FtdiSetting + ")",
                    LatencyFix}},
        DoctorCase{"FtdiTimerAtOne", "COM3", Keys("COM3", "1"), true, 0, true, {}, {"  opens"}},
        DoctorCase{"PortAboveCom8",
                   "COM12",
                   std::nullopt,
                   true,
                   1,
                   true,
                   {"above-com8"},
                   {"  above-com8: COM12 is above COM8: the window offers COM1 to COM8 only",
                    "    fix: Device Manager > Ports (COM & LPT) > the entry that ends in "
                    "(COM12) > Properties > Port Settings > Advanced > COM Port Number: one of "
                    "COM1 to COM8 that is free"}},
        // In the Ports class, as the system lists an adapter: list-ports' name for it.
        DoctorCase{
            "ListedFtdiAdapter",
            "COM3",
            Listed(Keys("COM3", "16", "USB Serial Port (COM3)")),
            true,
            1,
            true,
            {"latency-timer"},
            {"COM3: USB Serial Port (COM3), USB 0403:6001, FTDIBUS\\COMPORT&VID_0403&PID_6001",
             "    fix: Device Manager > Ports (COM & LPT) > USB Serial Port (COM3) > "
             "Properties > Port Settings > Advanced > Latency Timer (msec): 1"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The missing port's other ways: kelvarn-flash ident's open failure names the ports present,
// and the doctor's missing finding does too, never the port itself.
TEST_F(DiagnosisUnderWine, DoctorOfMissingPortNamesThePortsPresent) {
  KelvarnSim sim;
  runner->AttachPort(2, sim.SlavePath());
  const FlashResult doctor = runner->Run({"doctor", "--port", "COM5"}, {});
  EXPECT_EQ(doctor.exitStatus, 4) << doctor.out;
  const std::string missing = "  missing: COM5 is not present; present: ";
  const std::size_t at = doctor.out.find(missing);
  ASSERT_NE(at, std::string::npos) << doctor.out;
  const std::string present = doctor.out.substr(at, doctor.out.find('\n', at) - at);
  EXPECT_NE(present.find("COM2 ("), std::string::npos) << present;
  EXPECT_EQ(present.find("COM5 ("), std::string::npos) << present;
}

}  // namespace
