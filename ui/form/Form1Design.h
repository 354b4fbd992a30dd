// Form1 as designed, for every front end: the controls with their places and start states,
// the window's texts. Knows no window system, so the Qt window and the Win32 window read the
// same facts.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/SerialCom.h"

inline constexpr char WindowCaption[] = "Kelvarn Firmware Loader v.1.02";
// The application's title: the caption of the standard error box.
inline constexpr char ApplicationTitle[] = "Kelvarn Firmware Loader";
// Where the window's frame goes and how big it is, frame included (pixels at 96 DPI).
inline constexpr int WindowLeft = 537;
inline constexpr int WindowTop = 278;
inline constexpr int WindowOuterWidth = 409;
inline constexpr int WindowOuterHeight = 287;
// The form's font; 8 points are 11 pixels at 96 DPI.
inline constexpr char FormFontFamily[] = "MS Sans Serif";
inline constexpr int FormFontPoints = 8;
inline constexpr int FormFontPixels = 11;
// Positions and sizes in this table are at this many dots per inch.
inline constexpr int DesignDpi = 96;

enum class ControlKind { RadioGroup, Button, Edit, ProgressBar, GroupBox };

struct ControlPlace {
  int left, top, width, height;
};

struct ControlDesign {
  const char* name;
  ControlKind kind;
  const char* parent;  // "Form1", or the control that holds it
  ControlPlace place;  // relative to the parent's client area
  const char* caption;
  bool enabledAtStart;
  bool readOnly;  // edits only
  int tabOrder;   // 0 first
};

// Every control of Form1, parents before the controls they hold.
std::span<const ControlDesign> Form1Controls();
// The row of one control; nullptr for a name the form does not have.
const ControlDesign* FindControl(std::string_view name);
// The controls in keyboard order.
std::span<const ControlDesign* const> Form1TabOrder();

// The window's fields the handlers fill from the operations' results and read their
// arguments from.
enum class Field {
  Edit1,  // identity and version of the device (read-only)
  Edit2,  // path of the firmware file
  Edit3,  // status line and device replies (read-only)
  Edit4,  // free command text
};

// The edit control that holds a field: "Edit1".."Edit4".
const char* FieldControlName(Field field);

// RadioGroup1's items, "COM1" to "COM8", in one column.
std::string PortItemCaption(int index);

// OpenDialog1's filter list, in Windows' notation.
struct FileFilter {
  const char* name;
  const char* patterns;
};
std::span<const FileFilter> OpenDialogFilters();

// The text of the box for an error that ended an operation, under ApplicationTitle: the
// error's own text and a full stop.
std::string ErrorBoxText(const std::exception& error);

// The port box: title and icon the same for every port.
inline constexpr char PortBoxTitle[] = "Error";
