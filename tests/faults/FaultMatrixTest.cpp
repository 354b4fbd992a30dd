// The fault matrix: every stage of the exchange against every way a device or a cable can
// misbehave there, through the real window. Each row says what the status line must end
// with and how long the operation may take at most (generously: only a hang runs into it).
// Every row then checks that no descriptor is left open, that the loader never says
// "Programming done" unless the device holds the whole image, and that the window still
// works: Ident against a healthy device, on the same port or, after a hang-up, another.
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "tests/faults/FaultFixture.h"

namespace {

enum class Stage {
  Identify,     // Ident; the fault hits the version line, after the identity was shown
  FreeCommand,  // Send Cmd "HELLO"
  BootStart,    // Program, from here on
  Erase,
  Receive,
  FirstBlock,
  MiddleBlock,
  LastBlock,
  Eot,
};

enum class Fault {
  Silence,
  WrongLine,    // a whole line, but not the one expected
  Garbage,      // binary bytes without a line end, then silence
  CrLf,         // the right answer followed by CR LF (after a line: an LF)
  Nul,          // a NUL inside the reply line; a NUL as a block's or EOT's answer
  EndlessLine,  // bytes without end and without CR
  HangUp,       // the device closes the line when this stage is reached
};

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Identify:
      return "Identify";
    case Stage::FreeCommand:
      return "FreeCommand";
    case Stage::BootStart:
      return "BootStart";
    case Stage::Erase:
      return "Erase";
    case Stage::Receive:
      return "Receive";
    case Stage::FirstBlock:
      return "FirstBlock";
    case Stage::MiddleBlock:
      return "MiddleBlock";
    case Stage::LastBlock:
      return "LastBlock";
    case Stage::Eot:
      return "Eot";
  }
  return "?";
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Silence:
      return "Silence";
    case Fault::WrongLine:
      return "WrongLine";
    case Fault::Garbage:
      return "Garbage";
    case Fault::CrLf:
      return "CrLf";
    case Fault::Nul:
      return "Nul";
    case Fault::EndlessLine:
      return "EndlessLine";
    case Fault::HangUp:
      return "HangUp";
  }
  return "?";
}

// Five blocks, the last one short: frames 0 to 4.
const std::string FirmwareBytes = PatternBytes(4 * BlockSize + 88, 7);
constexpr int FirstBlock = 0;
constexpr int MiddleBlock = 2;
constexpr int LastBlock = 4;

// Line noise: control bytes the protocol knows (ACK, NAK, SOH, EOT, CAN), LF, NUL, an escape
// sequence, bytes above 0x7F; never CR, and not ACK first.
const std::string Garbage = std::string("\xFF\x80\x15\x00\x1B[2J\x0A\x01\x04\x18\x06\xFE", 14);
const std::string WrongLine = "ERROR";
const std::string Endless = "NOISE";

SimCommand CommandOf(Stage stage) {
  switch (stage) {
    case Stage::Identify:
      return SimCommand::Version;
    case Stage::FreeCommand:
      return SimCommand::Other;
    case Stage::BootStart:
      return SimCommand::BootStart;
    case Stage::Erase:
      return SimCommand::Erase;
    default:
      return SimCommand::Receive;
  }
}

// The device's own reply to each command stage, for the CR LF rows.
std::string NormalReply(Stage stage) {
  switch (stage) {
    case Stage::Identify:
      return SimConfig{}.version;
    case Stage::FreeCommand:
      return "HELLO";  // the device echoes unknown lines
    default:
      return "OK";
  }
}

std::optional<int> BlockOf(Stage stage) {
  switch (stage) {
    case Stage::FirstBlock:
      return FirstBlock;
    case Stage::MiddleBlock:
      return MiddleBlock;
    case Stage::LastBlock:
      return LastBlock;
    default:
      return std::nullopt;
  }
}

// The fault, by kelvarn-sim's switches.
void Apply(Stage stage, Fault fault, SimConfig& c) {
  const auto raw = [](std::string bytes, bool endless = false, bool hangUp = false) {
    return SimRawAnswer{std::move(bytes), endless, hangUp};
  };
  if (const auto block = BlockOf(stage)) {
    switch (fault) {
      case Fault::Silence:
        c.rawBlockAnswer[*block] = raw("");
        return;
      case Fault::WrongLine:
        c.rawBlockAnswer[*block] = raw(WrongLine + "\r");
        return;
      case Fault::Garbage:
        c.rawBlockAnswer[*block] = raw(Garbage);
        return;
      case Fault::CrLf:
        c.rawBlockAnswer[*block] = raw("\x06\r\n");
        return;
      case Fault::Nul:
        c.faultAtBlock = *block;
        c.faultByte = 0x00;
        return;
      case Fault::EndlessLine:
        c.rawBlockAnswer[*block] = raw(Endless, true);
        return;
      case Fault::HangUp:
        c.hangUpAtBlock = *block;
        return;
    }
  }
  if (stage == Stage::Eot) {
    switch (fault) {
      case Fault::Silence:
        c.eotAnswer.reset();
        return;
      case Fault::WrongLine:
        c.rawEotAnswer = raw(WrongLine + "\r");
        return;
      case Fault::Garbage:
        c.rawEotAnswer = raw(Garbage);
        return;
      case Fault::CrLf:
        c.rawEotAnswer = raw("\x06\r\n");
        return;
      case Fault::Nul:
        c.eotAnswer = 0x00;
        return;
      case Fault::EndlessLine:
        c.rawEotAnswer = raw(Endless, true);
        return;
      case Fault::HangUp:
        c.rawEotAnswer = raw("", false, true);
        return;
    }
  }
  const SimCommand command = CommandOf(stage);
  switch (fault) {
    case Fault::Silence:
      c.unanswered.insert(command);
      return;
    case Fault::WrongLine:
      c.answerWith[command] = WrongLine;
      return;
    case Fault::Garbage:
      c.rawReply[command] = raw(Garbage);
      return;
    case Fault::CrLf:
      c.rawReply[command] = raw(NormalReply(stage) + "\r\n");
      return;
    case Fault::Nul:
      c.nulInReply.insert(command);
      return;
    case Fault::EndlessLine:
      c.streamWithoutCr.insert(command);
      return;
    case Fault::HangUp:
      c.rawReply[command] = raw("", false, true);
      return;
  }
}

struct Row {
  Stage stage;
  Fault fault;
  std::string status;                                  // what Edit3 ends with
  std::chrono::seconds bound;                          // the longest the operation may take
  std::optional<std::string> identity = std::nullopt;  // Ident rows: what Edit1 shows
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << StageName(row.stage) << "/" << FaultName(row.fault);
}

const std::string NoReply = "No reply, Timeout";
const std::string Done = "Programming done";
const std::string Failed = "Programming failed";
const std::string NoBootLoader = "Can not start the boot loader";
const std::string EraseFailed = "Erase failed";

// A line without end is given up ComReplyTimeLimitMs after its first byte (a byte a
// millisecond here, so before ComReplyLimit bytes).
constexpr auto Quick = 30s;
constexpr auto Long = 90s;

const Row Rows[] = {
    // Ident: the version line goes wrong after the identity came.
    {Stage::Identify, Fault::Silence, NoReply, Quick, ""},
    {Stage::Identify, Fault::WrongLine, "OK", Quick, "KELVARN KFL-200, ERROR"},
    {Stage::Identify, Fault::Garbage, NoReply, Quick, ""},
    {Stage::Identify, Fault::CrLf, "OK", Quick, HealthyIdentity},
    {Stage::Identify, Fault::Nul, "OK", Quick, "KELVARN KFL-200, 1."},
    {Stage::Identify, Fault::EndlessLine, NoReply, Long, ""},
    {Stage::Identify, Fault::HangUp, NoReply, Quick, ""},
    // Send Cmd: whatever line comes is shown, up to a NUL.
    {Stage::FreeCommand, Fault::Silence, NoReply, Quick},
    {Stage::FreeCommand, Fault::WrongLine, WrongLine, Quick},
    {Stage::FreeCommand, Fault::Garbage, NoReply, Quick},
    {Stage::FreeCommand, Fault::CrLf, "HELLO", Quick},
    {Stage::FreeCommand, Fault::Nul, "HE", Quick},
    {Stage::FreeCommand, Fault::EndlessLine, NoReply, Long},
    {Stage::FreeCommand, Fault::HangUp, NoReply, Quick},
    // Program. The LF after a good line is purged by the next command, and after "$P" by
    // the transfer before block 0.
    {Stage::BootStart, Fault::Silence, NoReply, Quick},
    {Stage::BootStart, Fault::WrongLine, NoBootLoader, Quick},
    {Stage::BootStart, Fault::Garbage, NoReply, Quick},
    {Stage::BootStart, Fault::CrLf, Done, Quick},
    {Stage::BootStart, Fault::Nul, NoBootLoader, Quick},
    {Stage::BootStart, Fault::EndlessLine, NoReply, Long},
    {Stage::BootStart, Fault::HangUp, NoReply, Quick},
    {Stage::Erase, Fault::Silence, EraseFailed, Quick},
    {Stage::Erase, Fault::WrongLine, EraseFailed, Quick},
    {Stage::Erase, Fault::Garbage, EraseFailed, Quick},
    {Stage::Erase, Fault::CrLf, Done, Quick},
    {Stage::Erase, Fault::Nul, EraseFailed, Quick},
    {Stage::Erase, Fault::EndlessLine, EraseFailed, Long},
    {Stage::Erase, Fault::HangUp, EraseFailed, Quick},
    {Stage::Receive, Fault::Silence, Failed, Quick},
    {Stage::Receive, Fault::WrongLine, Failed, Quick},
    {Stage::Receive, Fault::Garbage, Failed, Quick},
    {Stage::Receive, Fault::CrLf, Done, Quick},
    {Stage::Receive, Fault::Nul, Failed, Quick},
    {Stage::Receive, Fault::EndlessLine, Failed, Long},
    {Stage::Receive, Fault::HangUp, Failed, Quick},
    // A block's answer is one byte: anything but ACK ends the transfer. ACK CR LF passes
    // the block, and its CR then answers the next frame (or the EOT).
    {Stage::FirstBlock, Fault::Silence, Failed, Quick},
    {Stage::FirstBlock, Fault::WrongLine, Failed, Quick},
    {Stage::FirstBlock, Fault::Garbage, Failed, Quick},
    {Stage::FirstBlock, Fault::CrLf, Failed, Quick},
    {Stage::FirstBlock, Fault::Nul, Failed, Quick},
    {Stage::FirstBlock, Fault::EndlessLine, Failed, Quick},
    {Stage::FirstBlock, Fault::HangUp, Failed, Quick},
    {Stage::MiddleBlock, Fault::Silence, Failed, Quick},
    {Stage::MiddleBlock, Fault::WrongLine, Failed, Quick},
    {Stage::MiddleBlock, Fault::Garbage, Failed, Quick},
    {Stage::MiddleBlock, Fault::CrLf, Failed, Quick},
    {Stage::MiddleBlock, Fault::Nul, Failed, Quick},
    {Stage::MiddleBlock, Fault::EndlessLine, Failed, Quick},
    {Stage::MiddleBlock, Fault::HangUp, Failed, Quick},
    {Stage::LastBlock, Fault::Silence, Failed, Quick},
    {Stage::LastBlock, Fault::WrongLine, Failed, Quick},
    {Stage::LastBlock, Fault::Garbage, Failed, Quick},
    {Stage::LastBlock, Fault::CrLf, Failed, Quick},
    {Stage::LastBlock, Fault::Nul, Failed, Quick},
    {Stage::LastBlock, Fault::EndlessLine, Failed, Quick},
    {Stage::LastBlock, Fault::HangUp, Failed, Quick},
    {Stage::Eot, Fault::Silence, Failed, Quick},
    {Stage::Eot, Fault::WrongLine, Failed, Quick},
    {Stage::Eot, Fault::Garbage, Failed, Quick},
    {Stage::Eot, Fault::CrLf, Done, Quick},
    {Stage::Eot, Fault::Nul, Failed, Quick},
    {Stage::Eot, Fault::EndlessLine, Failed, Quick},
    {Stage::Eot, Fault::HangUp, Failed, Quick},
};

class FaultMatrix : public FaultFixture, public ::testing::WithParamInterface<Row> {
 protected:
  // What the user does to reach the stage.
  QPushButton* Start(const Row& row) {
    switch (row.stage) {
      case Stage::Identify:
        return form->Button1;
      case Stage::FreeCommand:
        form->Edit4->setText(QStringLiteral("HELLO"));
        return form->Button4;
      default:
        firmwarePath = Firmware(FirmwareBytes);
        return form->Button3;
    }
  }

  std::string firmwarePath;
};

TEST_P(FaultMatrix, EndsWithItsStatusAndLosesNothing) {
  const Row& row = GetParam();
  SimConfig config = QuickWindowDevice();
  config.streamInterval = 1ms;
  Apply(row.stage, row.fault, config);
  KelvarnSim& sim = OpenPort(1, config);
  QPushButton* button = Start(row);

  const auto took = Timed(button);

  EXPECT_EQ(FieldText(Field::Edit3), row.status);
  EXPECT_LE(took, row.bound) << "the operation took "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                             << " ms";
  if (row.identity) {
    EXPECT_EQ(FieldText(Field::Edit1), *row.identity);
  }
  if (row.stage == Stage::FreeCommand) {
    EXPECT_EQ(FieldText(Field::Edit4), "");
  }
  EXPECT_TRUE(boxes.empty()) << "no box belongs to a device fault";
  ExpectControlsFree();

  // Done only when the device has it all, whatever the device itself thinks.
  if (FieldText(Field::Edit3) == Done) {
    EXPECT_TRUE(sim.TransferDone());
    EXPECT_EQ(sim.Image(), FilledImage(FirmwareBytes));
  }
  // Without its ACK a block ends the transfer, and no EOT may follow it.
  if (BlockOf(row.stage) && row.fault != Fault::CrLf) {
    EXPECT_FALSE(sim.EotReceived());
  }
  if (!firmwarePath.empty()) {
    EXPECT_EQ(DescriptorsOn(firmwarePath), 0) << "the file is still open";
  }

  // The window goes on: on the same line once the device behaves, or on another port after
  // the line was hung up.
  if (row.fault == Fault::HangUp) {
    OpenPort(2);
  } else {
    sim.Configure(QuickWindowDevice());
  }
  ExpectIdentWorks();
  ExpectControlsFree();
  ExpectNoDescriptorLeft();
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(Rows), [](const auto& row) {
  return std::string(StageName(row.param.stage)) + "_" + FaultName(row.param.fault);
});

// The table covers every stage with every fault, once. The stages and faults are those the
// name functions know (the compiler holds them to the enums), so a stage added without rows
// fails here.
template <typename Enum>
std::vector<Enum> EveryValue(const char* (*name)(Enum)) {
  std::vector<Enum> values;
  for (int i = 0; std::string(name(static_cast<Enum>(i))) != "?"; ++i) {
    values.push_back(static_cast<Enum>(i));
  }
  return values;
}

TEST(FaultMatrixTable, HasEveryStageAndFaultOnce) {
  std::map<std::pair<Stage, Fault>, int> seen;
  for (const Row& row : Rows) ++seen[{row.stage, row.fault}];
  const std::vector<Stage> stages = EveryValue(StageName);
  const std::vector<Fault> faults = EveryValue(FaultName);
  EXPECT_EQ(seen.size(), stages.size() * faults.size()) << "a row outside the stages or faults";
  for (const Stage stage : stages) {
    for (const Fault fault : faults) {
      EXPECT_EQ(seen[std::pair(stage, fault)], 1) << StageName(stage) << "/" << FaultName(fault);
    }
  }
}

}  // namespace
