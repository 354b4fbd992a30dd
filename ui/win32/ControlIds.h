// How Form1's Win32 controls are found: by the window class and the control IDs. The window
// and the tests that drive it from outside read the same numbers.
#pragma once

#include <cstddef>

// Form1's window class.
inline constexpr wchar_t Form1ClassName[] = L"TForm1";
// A control's ID: this plus its row in Form1Controls().
inline constexpr int FirstControlId = 100;
// RadioGroup1's items: this plus the item's index (0 for COM1).
inline constexpr int FirstPortItemId = 200;
// Timer1's window timer.
inline constexpr unsigned Timer1Id = 1;

inline constexpr int ControlId(std::size_t row) { return FirstControlId + static_cast<int>(row); }
inline constexpr int PortItemId(int index) { return FirstPortItemId + index; }

// The access-code box: a #32770 dialog of the loader. Its line saying what is asked for is
// the static 0xFFFF, as a message box's text is; OK and Cancel are IDOK and IDCANCEL.
inline constexpr int AccessCodeFieldId = 301;
inline constexpr int RememberBoxId = 302;
inline constexpr int RememberNoteId = 303;
inline constexpr int AccessCodeHintId = 304;
inline constexpr int BoxTextId = 0xFFFF;
