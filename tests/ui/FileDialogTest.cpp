// The File button and OpenDialog1: its first state, the memory of a confirmed choice, and
// a cancel that changes nothing.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSettings>

#include "tests/support/FirmwareImage.h"
#include "tests/ui/WindowFixture.h"

namespace {

// What the dialog showed when it came up.
struct DialogState {
  QString objectName;
  // The starting values of the two modes, native and filterIndex are the opposite of what the
  // first test expects or outside the valid range, so a state that Read never filled fails the
  // checks instead of passing by chance.
  QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
  bool native = true;
  QStringList shownFilters;  // as the list shows them
  int filterIndex = -1;
  QString nameFilter;         // the chosen filter as the dialog reports it
  QStringList modelPatterns;  // what the filter lets through
  QString nameBox;
  QString directory;
  QStringList selectedFiles;
  QString acceptLabel;
};

class FileDialogTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    OpenPort(1);  // the File button is enabled with a port open
  }

  // These helpers find the parts by the object names Qt gives them in its own widget dialog. A
  // native dialog has no such children, and the lookup then returns null.
  static QComboBox* FilterList(QFileDialog& dialog) {
    return dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  }
  static QLineEdit* NameBox(QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  }
  static QFileSystemModel* Model(QFileDialog& dialog) {
    return dialog.findChild<QFileSystemModel*>();
  }

  // Takes a snapshot by value, so it outlives the dialog. Parts that are not found leave their
  // fields at the defaults, which the tests then report as a mismatch rather than a crash.
  static DialogState Read(QFileDialog& dialog) {
    DialogState state;
    state.objectName = dialog.objectName();
    state.fileMode = dialog.fileMode();
    state.acceptMode = dialog.acceptMode();
    state.native = !dialog.testOption(QFileDialog::DontUseNativeDialog);
    if (QComboBox* list = FilterList(dialog)) {
      for (int i = 0; i < list->count(); ++i) state.shownFilters << list->itemText(i);
      state.filterIndex = list->currentIndex();
    }
    state.nameFilter = dialog.selectedNameFilter();
    if (QFileSystemModel* model = Model(dialog)) state.modelPatterns = model->nameFilters();
    if (QLineEdit* name = NameBox(dialog)) state.nameBox = name->text();
    state.directory = dialog.directory().absolutePath();
    state.selectedFiles = dialog.selectedFiles();
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
      // Qt creates the Open button in AcceptOpen mode only; in save mode the label stays empty.
      if (QPushButton* open = buttons->button(QDialogButtonBox::Open))
        state.acceptLabel = open->text();
    }
    return state;
  }

  // Clicks File; `during` runs with the dialog on screen and must close it.
  DialogState OpenDialog(const std::function<void(QFileDialog&)>& during) {
    DialogState state;
    // The count is compared afterwards because a click that brings up no dialog would otherwise
    // just return a default state.
    const int before = fileDialogsSeen;
    onFileDialog = [&](QFileDialog& dialog) {
      // Read comes before `during`, so the returned state is how the dialog came up, without the
      // changes that `during` makes.
      state = Read(dialog);
      during(dialog);
    };
    Click(form->Button2);
    // The handler refers to this call's locals and must not outlast them.
    onFileDialog = nullptr;
    EXPECT_EQ(fileDialogsSeen, before + 1) << "no file dialog came up";
    return state;
  }

  // Escape rejects a QDialog. The signature fits OpenDialog's parameter, so tests that only look
  // at the dialog pass Cancel itself.
  static void Cancel(QFileDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }

  // The user picks the filter list's next entry.
  static void NextFilter(QFileDialog& dialog) { QTest::keyClick(FilterList(dialog), Qt::Key_Down); }
};

TEST_F(FileDialogTest, FirstOpeningShowsTheFirstFilterAndAnEmptyName) {
  const DialogState state = OpenDialog(Cancel);

  EXPECT_EQ(state.objectName, "OpenDialog1");
  EXPECT_FALSE(state.native);
  EXPECT_EQ(state.acceptMode, QFileDialog::AcceptOpen);
  EXPECT_EQ(state.fileMode, QFileDialog::AnyFile);  // the named file need not exist
  EXPECT_EQ(state.acceptLabel, "&Open");
  EXPECT_EQ(state.shownFilters, (QStringList{"Zip files [*.zip]", "All files [*.*]"}));
  EXPECT_EQ(state.filterIndex, 0);
  EXPECT_EQ(state.modelPatterns, QStringList{"*.zip"});
  EXPECT_TRUE(state.nameBox.isEmpty());
  // With nothing remembered yet, the dialog starts in the working directory of the process.
  EXPECT_EQ(state.directory, QDir::current().absolutePath());
  EXPECT_EQ(FieldText(Field::Edit2), "");
}

TEST_F(FileDialogTest, ConfirmedChoiceGoesToEdit2AndIsRememberedForTheNextOpening) {
  const std::string path = files.Path("firmware.bin");  // need not exist
  OpenDialog([&](QFileDialog& dialog) {
    NextFilter(dialog);
    ConfirmFile(dialog, QString::fromStdString(path));
  });
  EXPECT_EQ(FieldText(Field::Edit2), path);

  // The second opening is cancelled at once and serves only to read what the first one left
  // behind: the filter, the folder and the name.
  const DialogState again = OpenDialog(Cancel);
  EXPECT_EQ(again.filterIndex, 1);
  EXPECT_EQ(again.nameFilter, "All files [*.*]");
  // The pattern *.* reaches the model as a plain *, so names without a dot are listed too.
  EXPECT_EQ(again.modelPatterns, QStringList{"*"});
  EXPECT_EQ(again.directory.toStdString(), files.path().string());
  EXPECT_EQ(again.nameBox, "firmware.bin");
  EXPECT_EQ(again.selectedFiles, QStringList{QString::fromStdString(path)});
  EXPECT_EQ(FieldText(Field::Edit2), path);
}

TEST_F(FileDialogTest, CancelKeepsEdit2AndTheRememberedChoice) {
  const std::string chosen = files.File("chosen.zip", "PK");
  OpenDialog([&](QFileDialog& dialog) { ConfirmFile(dialog, QString::fromStdString(chosen)); });
  // Text typed into Edit2 is kept apart from the dialog's memory: the third opening below still
  // selects chosen.zip, not this text.
  form->Edit2->setText("typed by hand");

  // The user changes everything, then cancels.
  OpenDialog([&](QFileDialog& dialog) {
    NextFilter(dialog);
    NameBox(dialog)->setText(QString::fromStdString(files.Path("other.bin")));
    Cancel(dialog);
  });
  EXPECT_EQ(FieldText(Field::Edit2), "typed by hand");

  const DialogState third = OpenDialog(Cancel);
  // The cancelled dialog had moved to index 1; index 0 is the filter in force when chosen.zip was
  // confirmed.
  EXPECT_EQ(third.filterIndex, 0);
  EXPECT_EQ(third.selectedFiles, QStringList{QString::fromStdString(chosen)});
  EXPECT_EQ(FieldText(Field::Edit2), "typed by hand");
}

TEST_F(FileDialogTest, CancelBeforeAnyChoiceKeepsTheFirstState) {
  OpenDialog([&](QFileDialog& dialog) {
    NextFilter(dialog);
    NameBox(dialog)->setText("half typed");
    Cancel(dialog);
  });
  const DialogState again = OpenDialog(Cancel);
  EXPECT_EQ(again.filterIndex, 0);
  EXPECT_TRUE(again.nameBox.isEmpty());
  EXPECT_EQ(FieldText(Field::Edit2), "");
}

TEST_F(FileDialogTest, FiltersShowTheirFilesOnly) {
  files.File("image.zip", "PK");
  files.File("image.bin", "\x01\x02");
  std::vector<std::string> listed[2];
  OpenDialog([&](QFileDialog& dialog) {
    dialog.setDirectory(QString::fromStdString(files.path().string()));
    // The first pass lists under the zip filter, and the NextFilter at its end sets up the second
    // pass under all files. The same key after the second pass finds no further entry.
    for (auto& names : listed) {
      QFileSystemModel* model = Model(dialog);
      const QModelIndex folder = model->index(QString::fromStdString(files.path().string()));
      // The model reads the folder in the background.
      const bool loaded = WaitFor([&] { return model->rowCount(folder) > 0; });
      EXPECT_TRUE(loaded);
      // A row count above zero does not mean the listing is complete, and in the second pass it
      // may still come from the first filter. The extra wait lets the remaining rows arrive.
      QTest::qWait(100);
      for (int row = 0; row < model->rowCount(folder); ++row) {
        names.push_back(model->index(row, 0, folder).data().toString().toStdString());
      }
      // Sorted so that the comparison does not depend on the model's row order.
      std::sort(names.begin(), names.end());
      NextFilter(dialog);
    }
    Cancel(dialog);
  });
  EXPECT_EQ(listed[0], std::vector<std::string>{"image.zip"});
  EXPECT_EQ(listed[1], (std::vector<std::string>{"image.bin", "image.zip"}));
}

TEST_F(FileDialogTest, AFolderIsEnteredNotChosen) {
  std::filesystem::create_directory(files.path() / "sub");
  bool stayedOpen = false;
  OpenDialog([&](QFileDialog& dialog) {
    auto* name = NameBox(dialog);
    name->setText(QString::fromStdString((files.path() / "sub").string()));
    QTest::keyClick(name, Qt::Key_Return);
    // Must be read before Cancel, which hides the dialog in either case.
    stayedOpen = dialog.isVisible();
    Cancel(dialog);
  });
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(FieldText(Field::Edit2), "");
}

TEST_F(FileDialogTest, LeavesNoSettingsBehind) {
  // Qt's dialog would write its last folder and history to the user's Qt settings file.
  const QString settingsFile = QSettings(QSettings::UserScope, "QtProject").fileName();
  // The file may already exist on the machine running the test, so its existence is compared
  // before and after rather than required to be false.
  const bool existedBefore = QFileInfo::exists(settingsFile);
  OpenDialog([&](QFileDialog& dialog) {
    ConfirmFile(dialog, QString::fromStdString(files.Path("a.zip")));
  });
  // Gives work queued while the dialog closed a chance to run before the checks.
  QCoreApplication::processEvents();
  EXPECT_EQ(QFileInfo::exists(settingsFile), existedBefore) << settingsFile.toStdString();
  // The existence check cannot notice a write into a file that was there before; a group found
  // inside it would show one.
  EXPECT_TRUE(QSettings(QSettings::UserScope, "QtProject").childGroups().isEmpty());
}

TEST_F(FileDialogTest, PathWithNonAsciiNameReachesTheOperationsAsUtf8) {
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, \x9F
  // and the e would be read as the single escape \x9Fe.
  const std::string path = files.Path(
      "Gr\xC3\xBC\xC3\x9F"
      "e.bin");
  OpenDialog([&](QFileDialog& dialog) { ConfirmFile(dialog, QString::fromStdString(path)); });
  EXPECT_EQ(FieldText(Field::Edit2), path);
}

// A name that is no UTF-8 (a Latin-1 letter, byte 0xE9) shows with a stand-in in the dialog's
// list, and so in its answer; what is programmed is the file of that name, byte for byte.
TEST_F(FileDialogTest, NameNotInUtf8IsProgrammedByItsBytes) {
  const std::string bytes = PatternBytes(300);
  const QByteArray path = QByteArray::fromStdString(files.File("caf\xE9.bin", bytes));
  const QString shown = QFile::decodeName(path);
  // Makes sure the decoded name has really lost the byte. Encoding it again would give EF BF BD in
  // place of E9 and so name another file, which is why the text alone cannot lead to the right
  // one.
  ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));
  OpenDialog([&](QFileDialog& dialog) {
    // The name ends in .bin, which the zip filter would not list.
    NextFilter(dialog);
    ConfirmFile(dialog, shown);
  });
  // Compares the widget's own text, which is what the user sees, not the path used for
  // programming.
  EXPECT_EQ(form->Edit2->text(), shown);

  Click(form->Button3);

  EXPECT_EQ(FieldText(Field::Edit3), "Programming done");
  // Port 1 was opened in SetUp. The 300 bytes are not compared directly, since the device's image
  // is longer: the programming test in DeviceViewTest expects 84 bytes of 0xFF after them, 384 in
  // all.
  EXPECT_EQ(devices.at(1)->sim().Image(), FilledImage(bytes));
}

}  // namespace
