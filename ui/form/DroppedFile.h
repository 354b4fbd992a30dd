// DroppedFile: a firmware file dropped on the window, from a file manager or any program
// that drags files. What the drag carries decides whether it is taken and which path Edit2
// receives; the toolkit only reads the drag.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a drag carries, as the toolkit reads it. Texts are UTF-8.
struct DragContents {
  // Every URL it names (text/uri-list): its local path, nothing for one that is no local file.
  std::vector<std::optional<std::string>> urls;
  // Its plain text, where it names no URLs.
  std::optional<std::string> text;
  // The toolkit's reading of a "file:" URL given as text: its local path, if it is one.
  std::function<std::optional<std::string>(const std::string& url)> localPathOfUrl;
  // The source lets the file be copied or linked; a drag that can only move is never taken,
  // as the source would then delete the file it dropped.
  bool copyOrLink = false;
};

// The path of the one file the drag names (a URL, or a plain-text line that names an
// existing file by its absolute path), with the platform's separators as the File dialog
// gives them. Nothing for several files, a folder, a remote URL, text that is no path, or a
// drag that can only move.
std::optional<std::string> DroppedFilePath(const DragContents& drag);
