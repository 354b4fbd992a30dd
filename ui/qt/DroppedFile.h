// A firmware file dropped on the window, from a file manager or any program that drags
// files: what the drop carries decides whether it is taken, and Edit2 receives the path.
#pragma once

#include <QString>
#include <optional>

class QEvent;
class QLineEdit;
class QMimeData;

// The local path of the one file the data names (text/uri-list, or a plain-text line that
// names an existing file), with the platform's separators as the File dialog gives them.
// Nothing for several files, a folder, a remote URL, or text that is no path.
std::optional<QString> DroppedFilePath(const QMimeData& data);

// Takes the drag and drop events meant for `field`: a drag is accepted, and a drop puts
// the path into the field, only for data DroppedFilePath takes and while the field is
// enabled; anything else is refused and leaves the field as it is. Returns whether the
// event was one of these (and is therefore handled).
bool TakeFileDrop(QEvent& event, QLineEdit& field);
