// kelvarn-window-driver: a Windows program that starts kelvarn-loader.exe in the same Wine
// prefix and drives its window from outside, as a user's input would arrive: by window
// messages, always with a time limit, so that a window that hangs fails the test instead
// of hanging it.
//
// One command a line on stdin, one result line on stdout (texts as hex):
//   fonts DIR             Wine's own fonts copied into the prefix, where it looks for them
//   dpi N                 the screen's DPI for the loader started next
//   start EXE             the loader, ready: its input idle and its last control there
//   form                  CAPTION L T W H CLIENTW CLIENTH SIZABLE SYSMENU MIN MAX
//   control NAME          CLASS L T W H ENABLED READONLY VISIBLE TEXT (place in Form1's client)
//   screen NAME           X Y: the control's centre on the screen, where a real click goes
//   click NAME            BM_CLICK, waited for; post NAME: BM_CLICK posted (a modal box opens)
//   char NAME CODE        WM_CHAR, waited for;   settext NAME TEXT
//   check NAME            BM_GETCHECK;           bar: LOW HIGH POS
//   tab NAME              the names GetNextDlgTabItem walks from NAME round to it again
//   resize W H            the window's outer size
//   zorder                the controls in the order of the form's child list
//   box MS                TITLE TEXT BUTTONS CENTRE-DX CENTRE-DY, of the loader's #32770
//   answer ok|cancel|enter|escape   presses the box's button or key; ok once it is gone
//   boxitem ID            CLASS ENABLED CHECKED MASKED VISIBLE TEXT of the box's control ID
//                         (a masked field's text is never read)
//   boxchar ID CODE       WM_CHAR into the box's control; boxclick ID: BM_CLICK posted there
//   tooltip NAME          the tip the control shows with the pointer resting on it, or none
//   storedcode status|forget   whether the user's credential store holds an access code
//                         (present, absent), or removes it; never the code itself
//   filedialog MS         TITLE FILTERS CHOSEN NAME, of the loader's open-file dialog
//   filename TEXT         types TEXT into that dialog's name box
//   alive MS              whether the window answers a message within MS
//   hung                  1 when the system takes the window for hung (IsHungAppWindow), else 0
//   mouseclick NAME       a left button pressed and let go at the control's centre (posted,
//                         as a user's click arrives)
//   focus                 the name of the control that has the loader's focus
//   key VK                a key pressed and released at the focused control (posted)
//   close                 WM_CLOSE posted;       exit MS: exited CODE, or running
//   shot form|box PATH    the window as it is on screen, a 24-bit BMP
//   barfill NAME          FILLED WIDTH: the bar's drawn part, from its pixels, no message sent
//   holdfile HEX          opens that file with no sharing and keeps it open
//   quit                  ends the loader if it still runs, then the driver
#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/AccessCodeStore.h"
#include "tests/probe/ProbeCommands.h"
#include "ui/form/Form1Design.h"
#include "ui/win32/ControlIds.h"
#include "serial/WideText.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A click can start a whole programming run.
constexpr UINT OperationLimitMs = 120'000;
constexpr UINT QueryLimitMs = 5'000;

PROCESS_INFORMATION loader{};
HWND form = nullptr;

std::string Hex(const std::string& text) { return ProbeHexEncode(text); }

std::string WindowText(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                           QueryLimitMs, &length)) {
    return "<no answer>";
  }
  return Narrow(std::wstring(text, length));
}

std::string ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return length > 0 ? Narrow(std::wstring(name, static_cast<std::size_t>(length))) : "";
}

HWND Find(std::string_view name) {
  if (form == nullptr) return nullptr;
  for (int i = 0; i < static_cast<int>(ComPortCount); ++i) {
    if (name == PortItemCaption(i)) return GetDlgItem(form, PortItemId(i));
  }
  const auto rows = Form1Controls();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (name == rows[row].name) return GetDlgItem(form, ControlId(row));
  }
  return nullptr;
}

std::string NameOf(HWND control) {
  const int id = GetDlgCtrlID(control);
  if (id >= FirstPortItemId && id < FirstPortItemId + static_cast<int>(ComPortCount)) {
    return PortItemCaption(id - FirstPortItemId);
  }
  const auto rows = Form1Controls();
  const int row = id - FirstControlId;
  if (row >= 0 && row < static_cast<int>(rows.size()))
    return rows[static_cast<std::size_t>(row)].name;
  return "?" + std::to_string(id);
}

bool LoaderRuns() {
  return loader.hProcess != nullptr && WaitForSingleObject(loader.hProcess, 0) == WAIT_TIMEOUT;
}

struct TopLevelSearch {
  DWORD process;
  std::wstring className;
  HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<TopLevelSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  if (process == search->process && search->className == name && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTopLevel(const wchar_t* className) {
  TopLevelSearch search{loader.dwProcessId, className, nullptr};
  EnumWindows(&MatchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

template <typename Ready>
bool WaitFor(milliseconds limit, Ready ready) {
  const auto deadline = Clock::now() + limit;
  while (!ready()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// Without a window manager Wine waits for one whenever a window closes; unmanaged windows
// close at once. Read by the loader's X11 driver when it starts.
bool UnmanagedWindows() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", 0, nullptr, 0,
                      KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const wchar_t value[] = L"N";
  const bool set = RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                  sizeof value) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

// This Wine finds its own fonts (MS Sans Serif, Marlett for the title bar's buttons, Tahoma
// for the boxes) only inside the prefix's Fonts folder; bring them there once.
std::string InstallFonts(std::string_view folder) {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "error GetWindowsDirectory";
  const std::wstring from = Widen(std::string(folder)) + L"\\";
  const std::wstring to = std::wstring(windows) + L"\\Fonts\\";
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW((from + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return "error no-fonts";
  int copied = 0;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Failing because it is there already is fine.
    if (CopyFileW((from + found.cFileName).c_str(), (to + found.cFileName).c_str(), TRUE)) ++copied;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return "ok " + std::to_string(copied);
}

bool dpiChanged = false;

// The screen's DPI as Wine reports it to programs started from now on.
std::string SetDpi(DWORD dpi) {
  dpiChanged = dpiChanged || dpi != DesignDpi;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return "error registry";
  }
  const bool set = RegSetValueExW(key, L"LogPixels", 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set ? "ok" : "error registry";
}

std::string Start(std::string_view exe) {
  if (!UnmanagedWindows()) return "error registry";
  std::wstring command = L"\"" + Widen(std::string(exe)) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &loader)) {
    return "error CreateProcess " + std::to_string(GetLastError());
  }
  const DWORD idle = WaitForInputIdle(loader.hProcess, 30'000);
  if (idle != 0) return "error WaitForInputIdle " + std::to_string(idle);
  // The window is found before its controls exist: wait for the last one made.
  const bool ready = WaitFor(milliseconds(30'000), [] {
    form = FindTopLevel(Form1ClassName);
    const HWND last = Find("Edit4");
    return last != nullptr && IsWindowVisible(last);
  });
  return ready ? "ok" : "error no window";
}

std::string Rect(HWND window, bool inForm) {
  RECT rect{};
  GetWindowRect(window, &rect);
  if (inForm) MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&rect), 2);
  return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
         std::to_string(rect.right - rect.left) + " " + std::to_string(rect.bottom - rect.top);
}

std::string Flag(bool on) { return on ? "1" : "0"; }

std::string FormInfo() {
  RECT client{};
  GetClientRect(form, &client);
  const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
  return Hex(WindowText(form)) + " " + Rect(form, false) + " " + std::to_string(client.right) +
         " " + std::to_string(client.bottom) + " " + Flag(style & WS_THICKFRAME) + " " +
         Flag(style & WS_SYSMENU) + " " + Flag(style & WS_MINIMIZEBOX) + " " +
         Flag(style & WS_MAXIMIZEBOX);
}

std::string ControlInfo(HWND control) {
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  const std::string kind = ClassOf(control);
  const bool readOnly = kind == "Edit" && (style & ES_READONLY) != 0;
  return kind + " " + Rect(control, true) + " " + Flag(IsWindowEnabled(control)) + " " +
         Flag(readOnly) + " " + Flag(IsWindowVisible(control)) + " " + Hex(WindowText(control));
}

std::string Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT limit,
                 DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, limit,
                           result != nullptr ? result : &ignored)) {
    return "timeout";
  }
  return "ok";
}

std::string TabWalk(std::string_view from) {
  const HWND first = Find(from);
  if (first == nullptr) return "error no-control";
  std::string names;
  HWND at = first;
  for (int step = 0; step < 64; ++step) {
    at = GetNextDlgTabItem(form, at, FALSE);
    if (at == nullptr) return names + " <none>";
    names += (names.empty() ? "" : " ") + NameOf(at);
    if (at == first) return names;
  }
  return names + " <endless>";
}

std::string ZOrder() {
  std::string names;
  for (HWND at = GetWindow(form, GW_CHILD); at != nullptr; at = GetWindow(at, GW_HWNDNEXT)) {
    names += (names.empty() ? "" : " ") + NameOf(at);
  }
  return names;
}

BOOL CALLBACK CollectButton(HWND child, LPARAM context) {
  if (ClassOf(child) == "Button") {
    auto* names = reinterpret_cast<std::string*>(context);
    *names += (names->empty() ? "" : ",") + WindowText(child);
  }
  return TRUE;
}

std::string BoxInfo(milliseconds limit) {
  HWND box = nullptr;
  if (!WaitFor(limit, [&] { return (box = FindTopLevel(L"#32770")) != nullptr; })) return "none";
  std::string buttons;
  EnumChildWindows(box, &CollectButton, reinterpret_cast<LPARAM>(&buttons));
  // The box's text is its static control 0xFFFF.
  const HWND text = GetDlgItem(box, 0xFFFF);
  RECT frame{};
  GetWindowRect(box, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const long dx = (frame.left + frame.right) / 2 - (monitor.rcWork.left + monitor.rcWork.right) / 2;
  const long dy = (frame.top + frame.bottom) / 2 - (monitor.rcWork.top + monitor.rcWork.bottom) / 2;
  return Hex(WindowText(box)) + " " + Hex(text != nullptr ? WindowText(text) : "") + " " +
         Hex(buttons) + " " + std::to_string(dx) + " " + std::to_string(dy);
}

std::string BoxItem(HWND box, int id) {
  const HWND item = GetDlgItem(box, id);
  if (item == nullptr) return "none";
  const LONG_PTR style = GetWindowLongPtrW(item, GWL_STYLE);
  const std::string kind = ClassOf(item);
  const bool masked = kind == "Edit" && (style & ES_PASSWORD) != 0;
  DWORD_PTR checked = 0;
  if (kind == "Button" && Send(item, BM_GETCHECK, 0, 0, QueryLimitMs, &checked) != "ok") {
    return "timeout";
  }
  return kind + " " + Flag(IsWindowEnabled(item)) + " " + Flag(checked == BST_CHECKED) + " " +
         Flag(masked) + " " + Flag(IsWindowVisible(item)) + " " +
         Hex(kind == "Edit" ? "" : WindowText(item));
}

// The pointer brought to rest on the control, as a user's hand would, until the loader's
// tip shows; then taken away again so that the next tip is a new one.
std::string Tooltip(HWND control) {
  RECT rect{};
  if (!GetWindowRect(control, &rect)) return "error GetWindowRect";
  const POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  if (!SetCursorPos(centre.x, centre.y)) return "error SetCursorPos";
  POINT inside = centre;
  ScreenToClient(control, &inside);
  // One move, as a hand that comes to rest: each further move starts the tip's delay anew.
  PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(inside.x, inside.y));
  HWND tip = nullptr;
  const bool shown = WaitFor(milliseconds(5000), [&] {
    tip = FindTopLevel(L"tooltips_class32");
    return tip != nullptr;
  });
  const std::string text = shown ? WindowText(tip) : std::string();
  SetCursorPos(0, 0);
  if (shown) WaitFor(milliseconds(2000), [&] { return !IsWindowVisible(tip); });
  return shown ? Hex(text) : "none";
}

// The store as the loader sees it, so that a test starts from a user who never set a code
// and can tell that one was kept, without the code ever crossing to the test.
std::string StoredCode(std::string_view what) {
  StoreResult result;
  if (what == "forget") {
    result = DeleteStoredCode();
    if (result.status == StoreStatus::Done || result.status == StoreStatus::NotFound) return "ok";
  } else {
    std::string code;
    result = ReadStoredCode(code);
    for (char& c : code) c = '\0';
    if (result.status == StoreStatus::Done) return "present";
    if (result.status == StoreStatus::NotFound) return "absent";
  }
  return "error " + Hex(result.reason);
}

// The loader's open-file dialog: its title, its filter list, the chosen filter's index and
// the name box's text.
constexpr int FilterList = 0x470;  // cmb1
constexpr int NameBox = 0x47C;     // cmb13, the name box of the explorer-style dialog
constexpr int OldNameBox = 0x480;  // edt1, the same in the old style

HWND NameBoxOf(HWND dialog) {
  const HWND name = GetDlgItem(dialog, NameBox);
  return name != nullptr ? name : GetDlgItem(dialog, OldNameBox);
}

std::string FileDialogInfo(milliseconds limit) {
  HWND dialog = nullptr;
  const bool shown = WaitFor(limit, [&] {
    dialog = FindTopLevel(L"#32770");
    return dialog != nullptr && GetDlgItem(dialog, FilterList) != nullptr;
  });
  if (!shown) return "none";
  const HWND filters = GetDlgItem(dialog, FilterList);
  DWORD_PTR count = 0;
  DWORD_PTR chosen = 0;
  if (Send(filters, CB_GETCOUNT, 0, 0, QueryLimitMs, &count) != "ok" ||
      Send(filters, CB_GETCURSEL, 0, 0, QueryLimitMs, &chosen) != "ok") {
    return "timeout";
  }
  std::string names;
  for (DWORD_PTR i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    DWORD_PTR length = 0;
    if (Send(filters, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text), QueryLimitMs, &length) !=
        "ok") {
      return "timeout";
    }
    names += (names.empty() ? "" : "|") + Narrow(text);
  }
  const HWND name = NameBoxOf(dialog);
  return Hex(WindowText(dialog)) + " " + Hex(names) + " " +
         std::to_string(static_cast<int>(chosen)) + " " +
         Hex(name != nullptr ? WindowText(name) : "");
}

std::string Answer(std::string_view how) {
  const HWND box = FindTopLevel(L"#32770");
  if (box == nullptr) return "none";
  const HWND ok = GetDlgItem(box, IDOK);
  if (how == "ok" || how == "cancel") {
    const HWND button = how == "ok" ? ok : GetDlgItem(box, IDCANCEL);
    if (button == nullptr) return "no-button";
    PostMessageW(button, BM_CLICK, 0, 0);
  } else {
    const WPARAM key = how == "enter" ? VK_RETURN : VK_ESCAPE;
    // Into the box's own loop, to the control that has the focus there, as a key press is.
    const HWND target = ok != nullptr ? ok : box;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
  }
  return WaitFor(milliseconds(5000), [&] { return !IsWindow(box) || !IsWindowVisible(box); })
             ? "ok"
             : "still-there";
}

// A key pressed and let go, into the loader's queue for the control that has the focus, so
// that its message loop (and the dialog keyboard there) sees it as it sees a real key.
std::string Key(WPARAM key) {
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  if (!GetGUIThreadInfo(loader.dwThreadId, &thread) || thread.hwndFocus == nullptr) {
    return "error no-focus";
  }
  const auto scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
  const LPARAM down = 1 | (scan << 16);
  const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  if (!PostMessageW(thread.hwndFocus, WM_KEYDOWN, key, down) ||
      !PostMessageW(thread.hwndFocus, WM_KEYUP, key, up)) {
    return "error post";
  }
  return "ok";
}

// A click into the control's queue, where the loader's message loop fetches it as it fetches
// one that comes from the mouse.
std::string MouseClick(HWND control) {
  RECT client{};
  if (!GetClientRect(control, &client)) return "error GetClientRect";
  const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
  if (!PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at) ||
      !PostMessageW(control, WM_LBUTTONUP, 0, at)) {
    return "error post";
  }
  return "ok";
}

// The window's pixels from the screen, as a person would see them.
std::string Shot(HWND window, const std::string& path) {
  RECT rect{};
  if (window == nullptr || !GetWindowRect(window, &rect)) return "error no-window";
  // Painted: the window has handled what was queued before, its children too, and the X
  // server has had a moment to show it.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  for (int pass = 0; pass < 3; ++pass) {
    Send(window, WM_NULL, 0, 0, QueryLimitMs);
    std::this_thread::sleep_for(milliseconds(200));
  }
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  const bool copied =
      BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT);
  SelectObject(memory, old);

  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<char> pixels(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
  const int lines = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
                              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied || lines != height) return "error capture";

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  std::ofstream out(std::filesystem::path(Widen(path)), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  return out ? "ok" : "error write";
}

// How far a bar is drawn on screen, read from its pixels alone and sending the loader no
// message, so that it works while the loader is busy: along the middle row inside the frame,
// the run of pixels from the left end that differ from the right end, and that row's length.
std::string BarFill(HWND bar) {
  RECT rect{};
  if (bar == nullptr || !GetWindowRect(bar, &rect)) return "error no-window";
  constexpr int Frame = 2;
  const int y = (rect.top + rect.bottom) / 2;
  const int left = rect.left + Frame;
  const int right = rect.right - 1 - Frame;
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) return "error capture";
  const COLORREF empty = GetPixel(screen, right, y);
  int filled = 0;
  while (left + filled < right && GetPixel(screen, left + filled, y) != empty) ++filled;
  ReleaseDC(nullptr, screen);
  if (empty == CLR_INVALID) return "error capture";
  return std::to_string(filled) + " " + std::to_string(right - left + 1);
}

// A file held open with no sharing, as an editor or a copy in progress may hold it; the
// driver's own handle, so the loader meets it as another program's.
HANDLE heldFile = INVALID_HANDLE_VALUE;

std::string HoldFile(std::string_view hexPath) {
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  heldFile = CreateFileW(Widen(ProbeHexDecode(hexPath)).c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return heldFile != INVALID_HANDLE_VALUE ? "ok" : "error " + std::to_string(GetLastError());
}

std::string Run(std::string_view line) {
  const std::string_view command = ProbeFirstWord(line);
  if (command == "start") return Start(line);
  if (command == "holdfile") return HoldFile(line);
  if (command == "fonts") return InstallFonts(line);
  if (command == "storedcode") return StoredCode(line);
  if (command == "dpi") return SetDpi(static_cast<DWORD>(std::stoul(std::string(line))));
  if (form == nullptr) return "error not-started";
  if (command == "form") return FormInfo();
  if (command == "tab") return TabWalk(line);
  if (command == "resize") {
    std::istringstream size{std::string(line)};
    int width = 0;
    int height = 0;
    size >> width >> height;
    if (!SetWindowPos(form, nullptr, 0, 0, width, height,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
      return "error SetWindowPos";
    }
    return Send(form, WM_NULL, 0, 0, QueryLimitMs);
  }
  if (command == "zorder") return ZOrder();
  if (command == "bar") {
    const HWND bar = Find("ProgressBar1");
    // The range comes back as results: a PBRANGE would not cross into the loader's process.
    DWORD_PTR low = 0;
    DWORD_PTR high = 0;
    DWORD_PTR position = 0;
    if (Send(bar, PBM_GETRANGE, TRUE, 0, QueryLimitMs, &low) != "ok" ||
        Send(bar, PBM_GETRANGE, FALSE, 0, QueryLimitMs, &high) != "ok" ||
        Send(bar, PBM_GETPOS, 0, 0, QueryLimitMs, &position) != "ok") {
      return "timeout";
    }
    return std::to_string(static_cast<int>(low)) + " " + std::to_string(static_cast<int>(high)) +
           " " + std::to_string(static_cast<int>(position));
  }
  if (command == "box") return BoxInfo(milliseconds(std::stoi(std::string(line))));
  if (command == "answer") return Answer(line);
  if (command == "boxitem" || command == "boxchar" || command == "boxclick") {
    const HWND box = FindTopLevel(L"#32770");
    if (box == nullptr) return "none";
    std::istringstream words{std::string(line)};
    int id = 0;
    int code = 0;
    words >> id >> code;
    if (command == "boxitem") return BoxItem(box, id);
    const HWND item = GetDlgItem(box, id);
    if (item == nullptr) return "no-control";
    if (command == "boxclick") return PostMessageW(item, BM_CLICK, 0, 0) ? "ok" : "error post";
    return Send(item, WM_CHAR, static_cast<WPARAM>(code), 1, QueryLimitMs);
  }
  if (command == "filedialog") return FileDialogInfo(milliseconds(std::stoi(std::string(line))));
  if (command == "filename") {
    const HWND dialog = FindTopLevel(L"#32770");
    const HWND name = dialog != nullptr ? NameBoxOf(dialog) : nullptr;
    if (name == nullptr) return "none";
    const std::wstring text = Widen(ProbeHexDecode(line));
    return Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), QueryLimitMs);
  }
  if (command == "alive") {
    const auto began = Clock::now();
    const std::string answered =
        Send(form, WM_NULL, 0, 0, static_cast<UINT>(std::stoi(std::string(line))));
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - began).count();
    return (answered == "ok" ? "yes " : "no ") + std::to_string(took);
  }
  if (command == "hung") return IsHungAppWindow(form) ? "1" : "0";
  if (command == "focus") {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(loader.dwThreadId, &thread)) return "error GetGUIThreadInfo";
    return thread.hwndFocus == nullptr ? "none" : NameOf(thread.hwndFocus);
  }
  if (command == "key") return Key(static_cast<WPARAM>(std::stoi(std::string(line))));
  if (command == "close") return PostMessageW(form, WM_CLOSE, 0, 0) ? "ok" : "error post";
  if (command == "exit") {
    const auto began = Clock::now();
    const DWORD waited =
        WaitForSingleObject(loader.hProcess, static_cast<DWORD>(std::stoi(std::string(line))));
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - began).count();
    DWORD code = 0;
    if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(loader.hProcess, &code)) return "running";
    return "exited " + std::to_string(code) + " " + std::to_string(took);
  }
  if (command == "shot") {
    const std::string_view what = ProbeFirstWord(line);
    return Shot(what == "box" ? FindTopLevel(L"#32770") : form, std::string(line));
  }
  if (command == "barfill") return BarFill(Find(line));

  const std::string_view name = ProbeFirstWord(line);
  const HWND control = Find(name);
  if (control == nullptr) return "error no-control";
  if (command == "control") return ControlInfo(control);
  if (command == "tooltip") return Tooltip(control);
  if (command == "screen") {
    RECT rect{};
    if (!GetWindowRect(control, &rect)) return "error GetWindowRect";
    return std::to_string((rect.left + rect.right) / 2) + " " +
           std::to_string((rect.top + rect.bottom) / 2);
  }
  if (command == "click") return Send(control, BM_CLICK, 0, 0, OperationLimitMs);
  if (command == "mouseclick") return MouseClick(control);
  if (command == "post") return PostMessageW(control, BM_CLICK, 0, 0) ? "ok" : "error post";
  if (command == "check") {
    DWORD_PTR state = 0;
    if (Send(control, BM_GETCHECK, 0, 0, QueryLimitMs, &state) != "ok") return "timeout";
    return std::to_string(state);
  }
  if (command == "char") {
    return Send(control, WM_CHAR, static_cast<WPARAM>(std::stoi(std::string(line))), 1,
                OperationLimitMs);
  }
  if (command == "settext") {
    const std::wstring text = Widen(ProbeHexDecode(line));
    return Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), QueryLimitMs);
  }
  return "error unknown-command";
}

}  // namespace

int main() {
  // Pixels as they are: the DPI a test sets for the loader must not scale the driver's view.
  SetProcessDPIAware();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::string result;
    try {
      result = Run(line);
    } catch (const std::exception& error) {
      result = std::string("error ") + error.what();
    }
    std::cout << result << std::endl;
  }
  if (LoaderRuns()) {
    TerminateProcess(loader.hProcess, 1);
    WaitForSingleObject(loader.hProcess, 5000);
  }
  // The prefix is shared: leave it at the usual DPI.
  if (dpiChanged) SetDpi(DesignDpi);
  return 0;
}
