// Two ways a device's lines can differ from what the loader writes itself, through the real
// window: lines that end in CR LF, and a line that never ends although each of its bytes
// comes in time.
#include "tests/faults/FaultFixture.h"
#include "tests/support/LineEndedLater.h"

namespace {

using LineFaults = FaultFixture;

// The LF after the OK to "$P" came after the last reply and answers nothing; block 0's
// answer is the device's ACK to it.
TEST_F(LineFaults, DeviceEndingItsLinesWithCrLfIsProgrammed) {
  SimConfig config = QuickWindowDevice();
  config.crlf = true;
  KelvarnSim& sim = OpenPort(1, config);
  const std::string bytes = PatternBytes(2 * BlockSize + 44, 3);
  Firmware(bytes);

  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_TRUE(sim.TransferDone());
  EXPECT_EQ(sim.Image(), FilledImage(bytes));
  const std::string wire =
      std::string("IV ") + WindowTestBootCode + "\r$E\r$P\r" + FramesOnTheWire(bytes) + "\x04";
  EXPECT_EQ(sim.Received(), wire);
}

enum class Action { Ident, SendCmd, Program };

struct TrickleCase {
  const char* name;
  Action action;
  SimCommand trickled;  // the command answered by a byte every 100 ms and never a CR
  std::vector<std::string> lines;
};

void PrintTo(const TrickleCase& c, std::ostream* out) { *out << c.name; }

class TrickledLine : public FaultFixture, public ::testing::WithParamInterface<TrickleCase> {};

// Each byte comes well within the read limit, so only the line's own bound in time ends the
// read: the window is held for that long, then says there was no reply. Without the bound it
// would be held for minutes; the CR that comes after a generous wait catches that.
TEST_P(TrickledLine, EndsAsNoReply) {
  const TrickleCase& c = GetParam();
  SimConfig config = QuickWindowDevice();
  config.trickleWithoutCr = {c.trickled};
  KelvarnSim& sim = OpenPort(1, config);
  QPushButton* button = form->Button1;
  if (c.action == Action::SendCmd) {
    form->Edit4->setText(QStringLiteral("HELLO"));
    button = form->Button4;
  } else if (c.action == Action::Program) {
    Firmware(PatternBytes(3 * BlockSize));
    button = form->Button3;
  }

  {
    const LineEndedLater patience(sim, 30s);
    Click(button);
  }

  EXPECT_EQ(FieldText(Field::Edit3), "No reply, Timeout");
  EXPECT_EQ(ComLastError(1).kind, ComErrorKind::ReplyTooSlow);
  if (c.action != Action::SendCmd) EXPECT_EQ(FieldText(Field::Edit1), "");
  EXPECT_EQ(FieldText(Field::Edit4), "");
  EXPECT_EQ(sim.Lines(), c.lines);
  EXPECT_TRUE(boxes.empty());
  ExpectControlsFree();

  sim.Configure(QuickWindowDevice());
  ExpectIdentWorks();
}

INSTANTIATE_TEST_SUITE_P(
    Stages, TrickledLine,
    ::testing::Values(TrickleCase{"Identity", Action::Ident, SimCommand::Id, {"ID"}},
                      TrickleCase{"Version", Action::Ident, SimCommand::Version, {"ID", "IV"}},
                      TrickleCase{"FreeCommand", Action::SendCmd, SimCommand::Other, {"HELLO"}},
                      TrickleCase{"BootStart",
                                  Action::Program,
                                  SimCommand::BootStart,
                                  {std::string("IV ") + WindowTestBootCode}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
