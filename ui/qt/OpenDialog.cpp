// The open-file dialog with the memory of the last confirmed choice.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <filesystem>
#include <system_error>
#include <utility>

#include "ui/qt/Dialogs.h"

namespace {

// Qt's own file dialog reads its last folder and history from the user's Qt settings and
// writes them back when it is destroyed. The program keeps nothing between runs, so the
// settings go to a folder inside the null device, which cannot be made: reads find
// nothing there, writes fail quietly.
void KeepNoDialogSettings() {
  static const bool done = [] {
    const QString nowhere = QProcess::nullDevice() + QStringLiteral("/kelvarn-loader");
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, nowhere);
      QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
    return true;
  }();
  static_cast<void>(done);
}

// The filter of the list that the dialog reports as chosen. With the patterns hidden it
// reports the shown name only, which would not select anything the next time.
QString ChosenFilter(const QStringList& filters, const QString& reported) {
  for (const QString& filter : filters) {
    if (filter == reported || filter.section(QStringLiteral(" ("), 0, 0) == reported) return filter;
  }
  return filters.isEmpty() ? QString() : filters.first();
}

// Qt's dialog names files by QString, in which a byte that is no UTF-8 has become U+FFFD,
// and the file system then knows no such name. Each part that holds one is looked up among
// its folder's entries: the one entry that shows the same gives its bytes.
std::string FileSystemName(const QString& shown) {
  namespace fs = std::filesystem;
  const QStringList parts = shown.split(QLatin1Char('/'));
  std::string path = parts.first().toStdString();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString& part = parts[i];
    std::string name = part.toStdString();
    if (part.contains(QChar::ReplacementCharacter)) {
      std::optional<std::string> found;
      int matches = 0;
      std::error_code error;
      for (fs::directory_iterator entry(path.empty() ? "/" : path, error), end;
           !error && entry != end; entry.increment(error)) {
        const std::string bytes = entry->path().filename().string();
        if (QFile::decodeName(QByteArray::fromStdString(bytes)) == part) {
          found = bytes;
          ++matches;
        }
      }
      if (matches == 1) name = *found;
    }
    path += '/' + name;
  }
  return path;
}

}  // namespace

std::string TOpenDialog::FileSystemName() const { return ::FileSystemName(fileName_); }

TOpenDialog::TOpenDialog(QStringList filters) : filters_(std::move(filters)) {
  KeepNoDialogSettings();
  if (!filters_.isEmpty()) filter_ = filters_.first();
}

bool TOpenDialog::Execute(QWidget* parent) {
  // A fresh dialog each time: what the user did in a cancelled one must not carry over.
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  // Qt's own dialog, the same on every desktop; it is also the one tests can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // The Program button checks that the file exists; the dialog takes any name.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(filters_);
  dialog.selectNameFilter(filter_);
  if (fileName_.isEmpty()) {
    dialog.setDirectory(QDir::currentPath());
  } else {
    dialog.selectFile(fileName_);
  }

  if (RunModal(dialog) != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  fileName_ = QDir::toNativeSeparators(chosen.first());
  filter_ = ChosenFilter(filters_, dialog.selectedNameFilter());
  return true;
}
