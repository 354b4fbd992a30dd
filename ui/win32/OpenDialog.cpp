// OpenDialog1 on the system's open-file dialog.
#include <windows.h>

#include <commdlg.h>

#include <stdexcept>
#include <vector>

#include "ui/form/Form1Design.h"
#include "ui/win32/Dialogs.h"
#include "serial/WideText.h"

namespace {

// Room for any path the system's dialog can return.
constexpr std::size_t PathRoom = 32'768;

}  // namespace

TOpenDialog::TOpenDialog() {
  for (const FileFilter& filter : OpenDialogFilters()) {
    filters_ += Widen(filter.name);
    filters_ += L'\0';
    filters_ += Widen(filter.patterns);
    filters_ += L'\0';
  }
  filters_ += L'\0';
}

bool TOpenDialog::Execute(HWND owner) {
  std::vector<wchar_t> path(PathRoom, L'\0');
  fileName_.copy(path.data(), std::min(fileName_.size(), PathRoom - 1));

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters_.c_str();
  dialog.nFilterIndex = filterIndex_;
  dialog.lpstrFile = path.data();
  dialog.nMaxFile = static_cast<DWORD>(path.size());
  // Any name goes (Program checks it); the working folder stays where it was.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (GetOpenFileNameW(&dialog)) {
    fileName_ = path.data();
    filterIndex_ = dialog.nFilterIndex;
    return true;
  }
  // Zero: the user cancelled. Anything else is the dialog's own failure.
  if (const DWORD failure = CommDlgExtendedError(); failure != 0) {
    throw std::runtime_error("The file dialog could not open (error " + std::to_string(failure) +
                             ")");
  }
  return false;
}
