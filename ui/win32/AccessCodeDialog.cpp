// The access-code box on Win32: a dialog from a template built in memory, so that the
// system's dialog manager gives it Enter, Esc and Tab, and it is a #32770 window like the
// program's other boxes. What it says and lets through is AccessCodeBox's.
#include <windows.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/win32/ControlIds.h"
#include "ui/win32/Dialogs.h"
#include "serial/WideText.h"

namespace {

// A dialog template: DLGTEMPLATE, its menu, class, title and font, then each item's
// DLGITEMTEMPLATE with class, title and creation data, items DWORD-aligned.
class DialogTemplate {
 public:
  DialogTemplate(DWORD style, short width, short height, int items) {
    DLGTEMPLATE head{};
    head.style = style | DS_SETFONT;
    head.cdit = static_cast<WORD>(items);
    head.cx = width;
    head.cy = height;
    Append(&head, sizeof head);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Word(0);  // a title set later
    Word(8);  // points
    Text(L"MS Shell Dlg");
  }

  void Item(WORD classAtom, int id, DWORD style, short x, short y, short width, short height) {
    Align();
    DLGITEMTEMPLATE item{};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = width;
    item.cy = height;
    item.id = static_cast<WORD>(id);
    Append(&item, sizeof item);
    Word(0xFFFF);
    Word(classAtom);
    Word(0);  // a text set later
    Word(0);  // no creation data
  }

  const DLGTEMPLATE* Data() { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Append(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; i += 2) {
      words_.push_back(static_cast<WORD>(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0)));
    }
  }
  void Word(WORD value) { words_.push_back(value); }
  void Text(const wchar_t* text) {
    for (; *text != L'\0'; ++text) words_.push_back(static_cast<WORD>(*text));
    words_.push_back(0);
  }
  void Align() {
    if (words_.size() % 2 != 0) words_.push_back(0);
  }

  std::vector<WORD> words_;  // WORD-aligned by construction; DWORD-aligned by vector's storage
};

constexpr WORD ButtonClass = 0x0080;
constexpr WORD EditClass = 0x0081;
constexpr WORD StaticClass = 0x0082;

std::string FieldText(HWND dialog) {
  const HWND field = GetDlgItem(dialog, AccessCodeFieldId);
  std::wstring text(64, L'\0');
  const int got = GetWindowTextW(field, text.data(), static_cast<int>(text.size()));
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::string typed = Narrow(text);
  for (wchar_t& c : text) c = L'\0';
  return typed;
}

void EmptyField(HWND dialog) { SetDlgItemTextW(dialog, AccessCodeFieldId, L""); }

void SetItemText(HWND dialog, int id, const std::string& text) {
  SetDlgItemTextW(dialog, id, Widen(text).c_str());
}

INT_PTR CALLBACK AccessCodeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<AccessCodeBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<AccessCodeBox*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, Widen(AccessCodeBox::Title()).c_str());
      SetItemText(dialog, BoxTextId, AccessCodeBox::Prompt());
      SetItemText(dialog, RememberBoxId, AccessCodeBox::RememberCaption());
      SetItemText(dialog, RememberNoteId, box->RememberNote());
      SetDlgItemTextW(dialog, IDOK, L"OK");
      SetDlgItemTextW(dialog, IDCANCEL, L"Cancel");
      EnableWindow(GetDlgItem(dialog, RememberBoxId), box->RememberOffered() ? TRUE : FALSE);
      SetFocus(GetDlgItem(dialog, AccessCodeFieldId));
      return FALSE;  // the focus is set
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        std::string typed = FieldText(dialog);
        const bool remember = IsDlgButtonChecked(dialog, RememberBoxId) == BST_CHECKED;
        const bool accepted = box->Accept(typed, remember);
        WipeText(typed);
        EmptyField(dialog);
        if (accepted) {
          EndDialog(dialog, IDOK);
        } else {
          SetItemText(dialog, AccessCodeHintId, box->Hint());
          SetFocus(GetDlgItem(dialog, AccessCodeFieldId));
        }
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EmptyField(dialog);
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::optional<AccessCodeAnswer> RunAccessCodeDialog(HWND owner, AccessCodeBox& box) {
  // Dialog units: about a quarter of the font's average width, an eighth of its height.
  DialogTemplate form(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 220, 112, 7);
  form.Item(StaticClass, BoxTextId, SS_LEFT, 7, 7, 206, 10);
  form.Item(EditClass, AccessCodeFieldId, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7,
            20, 80, 13);
  form.Item(ButtonClass, RememberBoxId, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 39, 206, 10);
  form.Item(StaticClass, RememberNoteId, SS_LEFT, 7, 51, 206, 18);
  form.Item(StaticClass, AccessCodeHintId, SS_LEFT, 7, 71, 206, 10);
  form.Item(ButtonClass, IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 109, 91, 50, 14);
  form.Item(ButtonClass, IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 163, 91, 50, 14);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form.Data(), owner,
                                                 &AccessCodeProc, reinterpret_cast<LPARAM>(&box));
  if (result == -1 || result == 0) {
    throw std::runtime_error("DialogBoxIndirectParamW (access code) failed (error " +
                             std::to_string(GetLastError()) + ")");
  }
  if (result != IDOK) return std::nullopt;
  return box.TakeAnswer();
}
