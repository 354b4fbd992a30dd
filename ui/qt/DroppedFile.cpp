#include "ui/qt/DroppedFile.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <string>
#include <vector>

#include "ui/form/FileDrop.h"

namespace {

// Which of them is taken is the window's rule, the same in every window.
std::optional<QString> PathFromUrls(const QList<QUrl>& urls) {
  std::vector<DroppedItem> items;
  for (const QUrl& url : urls) {
    items.push_back(url.isLocalFile() ? DroppedItem(url.toLocalFile().toStdString())
                                      : std::nullopt);
  }
  const std::optional<std::string> path = DroppedFirmwarePath(items);
  if (!path) return std::nullopt;
  return QString::fromStdString(*path);
}

// Terminals and editors drag a file as its path in plain text; other text is no file.
std::optional<QString> PathFromText(const QString& dropped) {
  const QString text = dropped.trimmed();
  if (text.isEmpty() || text.contains(QLatin1Char('\n'))) return std::nullopt;
  if (text.startsWith(QStringLiteral("file:"))) return PathFromUrls({QUrl(text)});
  if (!QDir::isAbsolutePath(text) || !QFileInfo(text).isFile()) return std::nullopt;
  return text;
}

// The file stays where it is: the drop only names it, so the source must never take it
// for a move and delete it.
std::optional<Qt::DropAction> ReferringAction(const QDropEvent& event) {
  for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
    if (event.possibleActions().testFlag(action)) return action;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> DroppedFilePath(const QMimeData& data) {
  std::optional<QString> path;
  if (data.hasUrls()) {
    path = PathFromUrls(data.urls());
  } else if (data.hasText()) {
    path = PathFromText(data.text());
  }
  if (!path) return std::nullopt;
  return QDir::toNativeSeparators(*path);
}

bool TakeFileDrop(QEvent& event, QLineEdit& field) {
  const QEvent::Type type = event.type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;

  auto& drop = static_cast<QDropEvent&>(event);
  const std::optional<Qt::DropAction> action = ReferringAction(drop);
  const std::optional<QString> path = field.isEnabled() && action && drop.mimeData() != nullptr
                                          ? DroppedFilePath(*drop.mimeData())
                                          : std::nullopt;
  if (!path) {
    drop.ignore();
    return true;
  }
  drop.setDropAction(*action);
  drop.accept();
  if (type == QEvent::Drop) field.setText(*path);
  return true;
}
