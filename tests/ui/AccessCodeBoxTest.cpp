// Program with no code in the environment or the store: the window's box asks for it. The
// real dialog on the offscreen platform, typed into and answered with QTest; a real keyring
// (or none) on a D-Bus session of the test's own; kelvarn-sim on COM1 checking what came.
#include <QCheckBox>
#include <QLabel>

#include "device/BootAccessCode.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/FirmwareImage.h"
#include "tests/support/SecretServiceSession.h"
#include "tests/ui/WindowFixture.h"

namespace {

// One way of closing the box after typing.
enum class Close { Enter, ClickOk, Escape, ClickCancel };

struct Try {
  const char* typed;
  bool checkRemember;
  Close close;
};

struct BoxCase {
  const char* name;
  SecretServiceSession::Service store;
  std::vector<Try> tries;  // in order, all in the one box
  const char* status;      // Edit3 afterwards
  bool sent;               // the device received the code
  bool stored;             // the store holds it afterwards
  bool hintShown;          // a try was refused with a hint
};

void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }

const BoxCase Cases[] = {
    {"EnterWithSixDigits",
     SecretServiceSession::Service::Keyring,
     {{StoredCode, false, Close::Enter}},
     "Programming done",
     true,
     false,
     false},
    {"RememberedByOk",
     SecretServiceSession::Service::Keyring,
     {{StoredCode, true, Close::ClickOk}},
     "Programming done",
     true,
     true,
     false},
    {"FiveDigitsThenSix",
     SecretServiceSession::Service::Keyring,
     {{"48016", true, Close::Enter}, {StoredCode, false, Close::Enter}},
     "Programming done",
     true,
     true,
     true},
    {"LettersThenEmptyThenCancel",
     SecretServiceSession::Service::Keyring,
     {{"48o163", false, Close::ClickOk},
      {"", false, Close::ClickOk},
      {StoredCode, true, Close::ClickCancel}},
     "Boot loader access code not set",
     false,
     false,
     true},
    {"Escape",
     SecretServiceSession::Service::Keyring,
     {{StoredCode, false, Close::Escape}},
     "Boot loader access code not set",
     false,
     false,
     false},
    {"NoStoreStillProgramsThisRun",
     SecretServiceSession::Service::None,
     {{StoredCode, true, Close::Enter}},
     "Programming done",
     true,
     false,
     false},
};

class AccessCodeBoxTest : public WindowFixture, public ::testing::WithParamInterface<BoxCase> {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ::unsetenv("KELVARN_BOOT_CODE");
    ForgetThisRun();  // a fresh start of the program
  }
  void TearDown() override {
    ForgetThisRun();
    WindowFixture::TearDown();
  }

  // What the box showed when it came up.
  struct Seen {
    QString title, prompt, rememberCaption, note;
    bool masked = false, rememberEnabled = false, noteVisible = false, okIsDefault = false;
    bool modal = false;
    QStringList buttons;
  };

  static Seen See(QDialog& box) {
    Seen seen;
    seen.title = box.windowTitle();
    for (QLabel* label : box.findChildren<QLabel*>()) {
      if (label->objectName().isEmpty()) seen.prompt = label->text();
    }
    auto* field = box.findChild<QLineEdit*>(QStringLiteral("AccessCodeField"));
    seen.masked = field != nullptr && field->echoMode() == QLineEdit::Password;
    if (auto* remember = box.findChild<QCheckBox*>(QStringLiteral("RememberBox"))) {
      seen.rememberCaption = remember->text();
      seen.rememberEnabled = remember->isEnabled();
    }
    if (auto* note = box.findChild<QLabel*>(QStringLiteral("RememberNote"))) {
      seen.note = note->text();
      seen.noteVisible = note->isVisible();
    }
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
      seen.buttons << button->text().remove(QLatin1Char('&'));
      if (button->text().remove(QLatin1Char('&')) == QStringLiteral("OK")) {
        seen.okIsDefault = button->isDefault();
      }
    }
    seen.modal = box.isModal();
    return seen;
  }

  // Types one try into the box and closes it (or tries to) as the user would.
  static void Answer(QDialog& box, const Try& t) {
    auto* field = box.findChild<QLineEdit*>(QStringLiteral("AccessCodeField"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QString::fromLatin1(t.typed));
    if (t.checkRemember) {
      auto* remember = box.findChild<QCheckBox*>(QStringLiteral("RememberBox"));
      ASSERT_NE(remember, nullptr);
      QTest::mouseClick(remember, Qt::LeftButton, Qt::NoModifier,
                        QPoint(6, remember->height() / 2));
    }
    const auto button = [&box](const char* text) -> QPushButton* {
      for (QPushButton* b : box.findChildren<QPushButton*>()) {
        if (b->text().remove(QLatin1Char('&')) == QLatin1String(text)) return b;
      }
      return nullptr;
    };
    switch (t.close) {
      case Close::Enter:
        QTest::keyClick(field, Qt::Key_Return);
        break;
      case Close::Escape:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
      case Close::ClickOk:
        QTest::mouseClick(button("OK"), Qt::LeftButton);
        break;
      case Close::ClickCancel:
        QTest::mouseClick(button("Cancel"), Qt::LeftButton);
        break;
    }
  }

  void ProgramOnce() {
    form->Edit2->setText(
        QString::fromStdString(files.File("firmware.bin", PatternBytes(3 * FirmwareBlock))));
    Click(form->Button3);
  }

  std::optional<std::string> Stored() {
    std::string code;
    const StoreResult read = ReadStoredCode(code);
    return read.status == StoreStatus::Done ? std::optional<std::string>(code) : std::nullopt;
  }
};

TEST_P(AccessCodeBoxTest, AsksAndProgramsWithTheAnswer) {
  const BoxCase& c = GetParam();
  SecretServiceSession session(c.store);
  SimConfig config = QuickWindowDevice();
  config.bootCode = StoredCode;
  KelvarnSim& sim = OpenPort(1, config);

  Seen seen;
  bool hintShown = false;
  bool stayedOpenAfterRefusal = true;
  bool fieldEmptiedAfterRefusal = true;
  bool lockedWhileAsked = false;
  onAccessCodeBox = [&](QDialog& box) {
    seen = See(box);
    lockedWhileAsked = !form->Button3->isEnabled() && !form->RadioGroup1->isEnabled();
    for (const Try& t : c.tries) {
      Answer(box, t);
      if (!box.isVisible()) break;
      auto* hint = box.findChild<QLabel*>(QStringLiteral("AccessCodeHint"));
      hintShown = hintShown || (hint != nullptr && hint->isVisible() && !hint->text().isEmpty());
      auto* field = box.findChild<QLineEdit*>(QStringLiteral("AccessCodeField"));
      fieldEmptiedAfterRefusal = fieldEmptiedAfterRefusal && field->text().isEmpty();
    }
    stayedOpenAfterRefusal = c.tries.size() == 1 || hintShown;
  };
  ProgramOnce();

  EXPECT_EQ(accessCodeBoxesSeen, 1);
  EXPECT_EQ(seen.title.toStdString(), "Kelvarn Firmware Loader");
  EXPECT_FALSE(seen.prompt.isEmpty());
  EXPECT_TRUE(seen.masked);
  EXPECT_TRUE(seen.modal);
  EXPECT_TRUE(seen.okIsDefault);
  EXPECT_EQ(seen.rememberCaption.toStdString(), "Remember for this user");
  EXPECT_TRUE(seen.buttons.contains(QStringLiteral("OK")) &&
              seen.buttons.contains(QStringLiteral("Cancel")))
      << seen.buttons.join(QLatin1Char(',')).toStdString();
  const bool reachable = c.store == SecretServiceSession::Service::Keyring;
  EXPECT_EQ(seen.rememberEnabled, reachable);
  EXPECT_EQ(seen.noteVisible, !reachable);
  EXPECT_EQ(seen.note.toStdString(),
            reachable ? ""
                      : "Cannot be remembered: the Secret Service: no Secret Service answers in "
                        "this D-Bus session");
  EXPECT_TRUE(lockedWhileAsked);
  EXPECT_EQ(hintShown, c.hintShown);
  EXPECT_TRUE(stayedOpenAfterRefusal);
  EXPECT_TRUE(fieldEmptiedAfterRefusal);

  EXPECT_EQ(FieldText(Field::Edit3), c.status);
  if (c.sent) {
    EXPECT_EQ(sim.Received().rfind(std::string("IV ") + StoredCode + "\r", 0), 0u)
        << sim.Received();
  } else {
    EXPECT_EQ(sim.Received(), "");
  }
  if (reachable) {
    EXPECT_EQ(Stored(), c.stored ? std::optional<std::string>(StoredCode) : std::nullopt);
  }
  // The controls are back, and no box other than this one came up.
  EXPECT_TRUE(form->Button3->isEnabled());
  EXPECT_TRUE(boxes.empty());

  // The next Program in the same run asks again only when nothing was taken.
  onAccessCodeBox = {};
  ProgramOnce();
  EXPECT_EQ(accessCodeBoxesSeen, c.sent ? 1 : 2);
  // The next start of the program: only the store is left.
  ForgetThisRun();
  ProgramOnce();
  EXPECT_EQ(FieldText(Field::Edit3),
            c.stored ? "Programming done" : "Boot loader access code not set");

  for (const Field field : {Field::Edit1, Field::Edit2, Field::Edit3, Field::Edit4}) {
    EXPECT_EQ(FieldText(field).find(StoredCode), std::string::npos);
  }
  EXPECT_EQ(FilesHolding(session.Folder(), StoredCode), std::vector<std::string>());
  EXPECT_EQ(FilesHolding(files.path(), StoredCode), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Answers, AccessCodeBoxTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.name); });

// A Secret Service that holds its name and answers nothing: Program waits for it with the
// window alive (its timers fire, the controls locked), then asks, and tells why the code
// cannot be remembered.
class SilentStoreWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ::unsetenv("KELVARN_BOOT_CODE");
    ForgetThisRun();
  }
  void TearDown() override {
    ForgetThisRun();
    WindowFixture::TearDown();
  }
};

TEST_F(SilentStoreWindowTest, ProgramKeepsTheWindowAliveWhileTheStoreWaits) {
  SecretServiceSession session(SecretServiceSession::Service::Silent);
  KelvarnSim& sim = OpenPort(1, QuickWindowDevice());
  form->Edit2->setText(
      QString::fromStdString(files.File("firmware.bin", PatternBytes(3 * FirmwareBlock))));

  // Counted only while no box is up: before the box, the store's wait is Program's only
  // event pass.
  int ticks = 0;
  bool lockedAtEveryTick = true;
  QTimer alive;
  alive.setInterval(100);
  QObject::connect(&alive, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != nullptr) return;
    ++ticks;
    lockedAtEveryTick = lockedAtEveryTick && !form->Button3->isEnabled() &&
                        !form->RadioGroup1->isEnabled() && !form->Edit2->isEnabled();
  });
  int ticksBeforeBox = -1;
  QString note;
  onAccessCodeBox = [&](QDialog& box) {
    ticksBeforeBox = ticks;
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("RememberNote"))) note = label->text();
  };
  alive.start();
  Click(form->Button3);
  alive.stop();

  EXPECT_EQ(accessCodeBoxesSeen, 1);
  EXPECT_GE(ticksBeforeBox, 1);
  EXPECT_TRUE(lockedAtEveryTick);
  EXPECT_EQ(note.toStdString(),
            "Cannot be remembered: the Secret Service: the Secret Service did not answer in time");
  EXPECT_EQ(FieldText(Field::Edit3), "Boot loader access code not set");
  EXPECT_EQ(sim.Received(), "");
  EXPECT_TRUE(form->Button3->isEnabled());
  EXPECT_GE(session.CallsReceived().size(), 1u);
}

}  // namespace
