#include "ui/qt/DroppedFile.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <optional>

#include "ui/form/Form1Behaviour.h"

namespace {

// The path's bytes from the URL's escapes: toLocalFile() reads them as UTF-8 and puts U+FFFD
// for a byte that is none, a name the file system does not know.
std::optional<std::string> LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (!url.host().isEmpty()) path.prepend("//" + url.host().toUtf8());
  return path.toStdString();
}

// The file stays where it is: the drop only names it, so it is offered as a copy or a link.
std::optional<Qt::DropAction> ReferringAction(const QDropEvent& event) {
  for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
    if (event.possibleActions().testFlag(action)) return action;
  }
  return std::nullopt;
}

DragContents ContentsOf(const QDropEvent& drop) {
  DragContents drag;
  drag.copyOrLink = ReferringAction(drop).has_value();
  drag.localPathOfUrl = [](const std::string& url) {
    return LocalPath(QUrl(QString::fromStdString(url)));
  };
  const QMimeData* data = drop.mimeData();
  if (data == nullptr) return drag;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) drag.urls.push_back(LocalPath(url));
  } else if (data->hasText()) {
    drag.text = data->text().toUtf8().toStdString();
  }
  return drag;
}

}  // namespace

bool TakeFileDrop(QEvent& event, Form1Behaviour& form) {
  const QEvent::Type type = event.type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;

  auto& drop = static_cast<QDropEvent&>(event);
  const DragContents drag = ContentsOf(drop);
  const bool taken = type == QEvent::Drop ? form.FileDropped(drag) : form.TakesDrop(drag);
  if (!taken) {
    drop.ignore();
    return true;
  }
  drop.setDropAction(*ReferringAction(drop));
  drop.accept();
  return true;
}
