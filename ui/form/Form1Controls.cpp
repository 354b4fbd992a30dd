// The form designer's table of Form1.
#include <array>

#include "ui/form/Form1Design.h"

namespace {

constexpr std::array<ControlDesign, 11> Controls{{
    {"RadioGroup1", ControlKind::RadioGroup, "Form1", {8, 8, 65, 233}, "COM Port", true, false, 0},
    {"Button1", ControlKind::Button, "Form1", {88, 16, 75, 25}, "Ident", false, false, 1},
    {"Edit1", ControlKind::Edit, "Form1", {176, 16, 209, 21}, "", true, true, 2},
    {"Button2", ControlKind::Button, "Form1", {88, 56, 75, 25}, "File", false, false, 3},
    {"Edit2", ControlKind::Edit, "Form1", {176, 56, 209, 21}, "", true, false, 5},
    {"Button3", ControlKind::Button, "Form1", {88, 96, 75, 25}, "Program", false, false, 4},
    {"ProgressBar1", ControlKind::ProgressBar, "Form1", {176, 96, 209, 25}, "", true, false, 6},
    {"Button4", ControlKind::Button, "Form1", {88, 136, 75, 25}, "Send Cmd", false, false, 9},
    {"Edit4", ControlKind::Edit, "Form1", {176, 136, 121, 21}, "", true, false, 10},
    {"GroupBox1",
     ControlKind::GroupBox,
     "Form1",
     {88, 176, 297, 57},
     "Status / Reply",
     true,
     false,
     7},
    {"Edit3", ControlKind::Edit, "GroupBox1", {8, 24, 281, 21}, "", true, true, 8},
}};

constexpr std::array<FileFilter, 2> Filters{{
    {"Zip files [*.zip]", "*.zip"},
    {"All files [*.*]", "*.*"},
}};

std::array<const ControlDesign*, Controls.size()> SortByTabOrder() {
  std::array<const ControlDesign*, Controls.size()> order{};
  for (const ControlDesign& control : Controls) {
    order[static_cast<std::size_t>(control.tabOrder)] = &control;
  }
  return order;
}

}  // namespace

std::span<const ControlDesign> Form1Controls() { return Controls; }

const ControlDesign* FindControl(std::string_view name) {
  for (const ControlDesign& control : Controls) {
    if (name == control.name) return &control;
  }
  return nullptr;
}

std::span<const ControlDesign* const> Form1TabOrder() {
  static const auto order = SortByTabOrder();
  return order;
}

const char* FieldControlName(Field field) {
  switch (field) {
    case Field::Edit1:
      return "Edit1";
    case Field::Edit2:
      return "Edit2";
    case Field::Edit3:
      return "Edit3";
    case Field::Edit4:
      return "Edit4";
  }
  return "Edit3";
}

std::string PortItemCaption(int index) { return "COM" + std::to_string(index + 1); }

std::span<const FileFilter> OpenDialogFilters() { return Filters; }

std::string ErrorBoxText(const std::exception& error) { return std::string(error.what()) + "."; }
