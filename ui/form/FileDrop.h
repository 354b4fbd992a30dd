// Files dropped on the window, from a file manager or any program that drops files: which
// drops become the path in Edit2. One rule for every window; each toolkit only says what
// the drop carried.
#pragma once

#include <optional>
#include <string>
#include <vector>

// One dropped item: its local path (UTF-8), or nothing when it names no local file (a remote
// URL, say).
using DroppedItem = std::optional<std::string>;

// The path Edit2 takes: the one item, when it is a local path and no folder. Nothing for
// several items, none, a folder or anything not local. The lock of the controls during an
// operation is the caller's to add (Form1Behaviour::FilesDropped).
std::optional<std::string> DroppedFirmwarePath(const std::vector<DroppedItem>& items);
