// The access-code box's rule: six decimal digits or nothing; what it says when it cannot
// remember.
#include "ui/form/AccessCodeBox.h"

#include <algorithm>
#include <utility>

#include "device/BootAccessCode.h"
#include "ui/form/Form1Design.h"

AccessCodeBox::AccessCodeBox(const AccessCodeQuestion& question) : question_(question) {}

AccessCodeBox::~AccessCodeBox() {
  if (answer_) WipeText(answer_->code);
}

const char* AccessCodeBox::Title() { return ApplicationTitle; }

const char* AccessCodeBox::Prompt() {
  return "Type the boot loader access code of the device (six digits):";
}

const char* AccessCodeBox::RememberCaption() { return "Remember for this user"; }

std::string AccessCodeBox::RememberNote() const {
  if (question_.storeReachable) return {};
  return "Cannot be remembered: " + question_.storeProblem;
}

bool AccessCodeBox::Accept(const std::string& typed, bool remember) {
  if (!IsBootAccessCode(typed)) {
    hint_ = typed.empty() ? "Type the code first: six digits, 0 to 9."
                          : "The access code is six digits, 0 to 9; type it again.";
    return false;
  }
  hint_.clear();
  if (answer_) WipeText(answer_->code);
  answer_ = AccessCodeAnswer{typed, remember && question_.storeReachable};
  return true;
}

std::optional<AccessCodeAnswer> AccessCodeBox::TakeAnswer() { return std::exchange(answer_, {}); }

void WipeText(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}
