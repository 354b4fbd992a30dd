// A file dragged onto the window or onto Edit2: one local file sets Edit2 as the File
// button would; anything else is refused and leaves Edit2 as it was. The drags are
// synthetic events carrying what a file manager, a browser or an editor would carry.
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include "tests/support/FirmwareImage.h"
#include "tests/ui/WindowFixture.h"

namespace {

constexpr const char* Before = "/earlier/firmware.zip";

// The files a case can name.
struct DropFiles {
  explicit DropFiles(const TempDir& dir)
      : firmware(QString::fromStdString(dir.File("firmware.zip", "PK"))),
        other(QString::fromStdString(dir.File("other.bin", "x"))),
        spaced(QString::fromStdString(dir.File("Firmware 2 \xC3\xA4#1.zip", "PK"))),
        folder(QString::fromStdString(dir.Path("folder"))) {
    std::filesystem::create_directory(folder.toStdString());
  }
  QString firmware;
  QString other;
  QString spaced;  // space, non-ASCII letter and '#': escaped in a URL
  QString folder;
};

// Where the drag is let go: the window, Edit2, or a control that takes no drops itself, from
// which the drag goes on to the window.
enum class Target { Window, Edit2, StatusLine, ProgramButton };

struct DropCase {
  const char* name;
  Target target;
  std::function<void(QMimeData&, const DropFiles&)> fill;
  Qt::DropActions actions;
  // The file whose path Edit2 then shows; nothing: refused, Edit2 unchanged.
  std::function<QString(const DropFiles&)> taken;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

QList<QUrl> Local(std::initializer_list<QString> paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  return urls;
}

const auto Firmware = [](const DropFiles& f) { return f.firmware; };
const Qt::DropActions FileManager = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

const DropCase Cases[] = {
    {"OneFileOnEdit2", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, FileManager,
     Firmware},
    {"OneFileOnWindow", Target::Window,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, FileManager,
     Firmware},
    {"FileNameEscapedInTheUrl", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.spaced})); }, FileManager,
     [](const DropFiles& f) { return f.spaced; }},
    {"OneFileOnTheStatusLine", Target::StatusLine,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, FileManager,
     Firmware},
    {"OneFileOnAButton", Target::ProgramButton,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, FileManager,
     Firmware},
    {"UrlListWithItsTextToo", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) {
       d.setUrls(Local({f.firmware}));
       d.setText(QStringLiteral("firmware.zip"));
     },
     FileManager, Firmware},
    {"CopyOnly", Target::Window,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, Qt::CopyAction,
     Firmware},
    {"LinkOnly", Target::Window,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, Qt::LinkAction,
     Firmware},
    {"PathAsPlainText", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setText(f.firmware + QStringLiteral("\n")); },
     Qt::CopyAction | Qt::MoveAction, Firmware},
    {"FileUrlAsPlainText", Target::Window,
     [](QMimeData& d, const DropFiles& f) { d.setText(QUrl::fromLocalFile(f.spaced).toString()); },
     Qt::CopyAction, [](const DropFiles& f) { return f.spaced; }},

    {"TwoFilesOnEdit2", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) {
       d.setUrls(Local({f.firmware, f.other}));
     },
     FileManager, nullptr},
    {"TwoFilesOnWindow", Target::Window,
     [](QMimeData& d, const DropFiles& f) {
       d.setUrls(Local({f.firmware, f.other}));
     },
     FileManager, nullptr},
    {"TwoFilesOnAButton", Target::ProgramButton,
     [](QMimeData& d, const DropFiles& f) {
       d.setUrls(Local({f.firmware, f.other}));
     },
     FileManager, nullptr},
    {"WebAddress", Target::Edit2,
     [](QMimeData& d, const DropFiles&) {
       d.setUrls({QUrl(QStringLiteral("https://example.invalid/firmware.zip"))});
     },
     FileManager, nullptr},
    {"FileOnAnotherMachine", Target::Window,
     [](QMimeData& d, const DropFiles&) {
       d.setUrls({QUrl(QStringLiteral("sftp://host.invalid/srv/firmware.zip"))});
     },
     FileManager, nullptr},
    {"Folder", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.folder})); }, FileManager, nullptr},
    {"EmptyUrlList", Target::Window,
     [](QMimeData& d, const DropFiles&) { d.setData(QStringLiteral("text/uri-list"), "\r\n"); },
     FileManager, nullptr},
    {"WordsOnEdit2", Target::Edit2,
     [](QMimeData& d, const DropFiles&) { d.setText(QStringLiteral("new firmware")); },
     Qt::CopyAction | Qt::MoveAction, nullptr},
    {"WordsOnWindow", Target::Window,
     [](QMimeData& d, const DropFiles&) { d.setText(QStringLiteral("new firmware")); },
     Qt::CopyAction | Qt::MoveAction, nullptr},
    {"RelativePathAsText", Target::Edit2,
     [](QMimeData& d, const DropFiles&) { d.setText(QStringLiteral("firmware.zip")); },
     Qt::CopyAction, nullptr},
    {"MissingFileAsText", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setText(f.folder + QStringLiteral("/none.zip")); },
     Qt::CopyAction, nullptr},
    {"FolderAsText", Target::Window, [](QMimeData& d, const DropFiles& f) { d.setText(f.folder); },
     Qt::CopyAction, nullptr},
    {"TwoPathsAsText", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) {
       d.setText(f.firmware + QStringLiteral("\n") + f.other);
     },
     Qt::CopyAction, nullptr},
    {"ImageData", Target::Window,
     [](QMimeData& d, const DropFiles&) { d.setData(QStringLiteral("image/png"), "\x89PNG"); },
     FileManager, nullptr},
    // Taking a move would have the source delete the file it dropped.
    {"MoveOnly", Target::Edit2,
     [](QMimeData& d, const DropFiles& f) { d.setUrls(Local({f.firmware})); }, Qt::MoveAction,
     nullptr},
};

// A drag that enters, moves and drops, as the window system delivers it: Qt hands the
// drop only to the widget the drag entered.
struct Outcome {
  bool enterAccepted = false;
  bool moveAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;
};

Outcome Drag(QWidget* target, const QMimeData& data, Qt::DropActions actions) {
  const QPoint at = target->rect().center();
  Outcome outcome;
  QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  enter.ignore();
  QApplication::sendEvent(target, &enter);
  outcome.enterAccepted = enter.isAccepted();
  QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
  move.ignore();
  QApplication::sendEvent(target, &move);
  outcome.moveAccepted = move.isAccepted();
  QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
  drop.ignore();
  QApplication::sendEvent(target, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.dropAction = drop.dropAction();
  return outcome;
}

class FileDropTest : public WindowFixture, public ::testing::WithParamInterface<DropCase> {
 protected:
  QWidget* TargetWidget(Target target) const {
    switch (target) {
      case Target::Edit2:
        return form->Edit2;
      case Target::StatusLine:
        return form->Edit3;
      case Target::ProgramButton:
        return form->Button3;
      case Target::Window:
        break;
    }
    return form.get();
  }
};

TEST_P(FileDropTest, OneLocalFileIsTakenAnythingElseLeavesEdit2) {
  const DropCase& c = GetParam();
  const DropFiles dropFiles(files);
  form->Edit2->setText(QString::fromUtf8(Before));
  QMimeData data;
  c.fill(data, dropFiles);

  const Outcome outcome = Drag(TargetWidget(c.target), data, c.actions);

  if (c.taken) {
    EXPECT_TRUE(outcome.enterAccepted);
    EXPECT_TRUE(outcome.moveAccepted);
    EXPECT_TRUE(outcome.dropAccepted);
    EXPECT_TRUE(outcome.dropAction == Qt::CopyAction || outcome.dropAction == Qt::LinkAction)
        << "the source is told " << outcome.dropAction;
    EXPECT_EQ(form->Edit2->text(), QDir::toNativeSeparators(c.taken(dropFiles)));
  } else {
    EXPECT_FALSE(outcome.enterAccepted);
    EXPECT_FALSE(outcome.moveAccepted);
    EXPECT_FALSE(outcome.dropAccepted);
    EXPECT_EQ(form->Edit2->text(), QString::fromUtf8(Before));
  }
}

INSTANTIATE_TEST_SUITE_P(Drops, FileDropTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.name); });

using FileDropWhileLocked = WindowFixture;

// While a programming run holds the controls, the file it sends stays the one shown.
TEST_F(FileDropWhileLocked, IsRefusedUntilTheControlsAreFree) {
  const QString firmware = QString::fromStdString(files.File("firmware.zip", "PK"));
  form->Edit2->setText(QString::fromUtf8(Before));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(firmware)});

  form->LockControls(true);
  for (QWidget* target : {static_cast<QWidget*>(form->Edit2), static_cast<QWidget*>(form.get())}) {
    const Outcome outcome = Drag(target, data, Qt::CopyAction);
    EXPECT_FALSE(outcome.enterAccepted) << target->objectName().toStdString();
    EXPECT_FALSE(outcome.dropAccepted) << target->objectName().toStdString();
  }
  EXPECT_EQ(form->Edit2->text(), QString::fromUtf8(Before));

  form->LockControls(false);
  EXPECT_TRUE(Drag(form.get(), data, Qt::CopyAction).dropAccepted);
  EXPECT_EQ(form->Edit2->text(), firmware);
}

using FileDropOfAName = WindowFixture;

// A name that is no UTF-8 (a Latin-1 letter, byte 0xE9): the field can only show a stand-in
// for it, but what is programmed is the file dropped, byte for byte.
TEST_F(FileDropOfAName, NotInUtf8IsProgrammedByItsBytes) {
  KelvarnSim& sim = OpenPort(1);
  const std::string bytes = PatternBytes(300);
  const QByteArray path = QByteArray::fromStdString(files.File("caf\xE9.bin", bytes));
  QMimeData data;
  // As a file manager sends it: the name's bytes escaped in the URL.
  data.setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");

  ASSERT_TRUE(Drag(form->Edit2, data, FileManager).dropAccepted);
  EXPECT_EQ(form->Edit2->text(), QFile::decodeName(path));
  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  EXPECT_EQ(sim.Image(), FilledImage(bytes));
}

// Typed over, the field holds the typed text, whatever it showed before.
TEST_F(FileDropOfAName, EditedAfterTheDropIsTheTextTyped) {
  OpenPort(1);
  const QByteArray path = QByteArray::fromStdString(files.File("caf\xE9.bin", "x"));
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"), "file://" + path.toPercentEncoding("/") + "\r\n");
  ASSERT_TRUE(Drag(form->Edit2, data, FileManager).dropAccepted);
  EXPECT_EQ(FieldText(Field::Edit2), path.toStdString());

  form->Edit2->setText(form->Edit2->text() + QStringLiteral("x"));

  EXPECT_EQ(FieldText(Field::Edit2), form->Edit2->text().toStdString());
}

}  // namespace
