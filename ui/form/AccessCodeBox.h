// AccessCodeBox: what the box asking for the boot-loader access code says and lets through,
// the same in every window. A window draws it (a line saying what is asked for, a masked
// field, "Remember for this user", the reason when that cannot be offered, a hint line, OK
// and Cancel) and hands OK's field and check box to Accept; the box closes only when Accept
// says so.
#pragma once

#include <optional>
#include <string>

#include "device/Operations.h"

class AccessCodeBox {
 public:
  explicit AccessCodeBox(const AccessCodeQuestion& question);
  ~AccessCodeBox();
  AccessCodeBox(const AccessCodeBox&) = delete;
  AccessCodeBox& operator=(const AccessCodeBox&) = delete;

  static const char* Title();
  static const char* Prompt();
  static const char* RememberCaption();

  // "Remember for this user" can be checked: the store answered.
  bool RememberOffered() const { return question_.storeReachable; }
  // Why it is greyed out, for the line under it; empty when it is offered.
  std::string RememberNote() const;

  // OK with what the field holds and the check box's state. True when the box may close:
  // six digits were typed. Otherwise Hint() says what to type, and the window empties its
  // field for the next try.
  bool Accept(const std::string& typed, bool remember);
  // Empty until an OK was refused.
  const std::string& Hint() const { return hint_; }

  // The accepted answer, once: the box keeps no copy of the code afterwards.
  std::optional<AccessCodeAnswer> TakeAnswer();

 private:
  AccessCodeQuestion question_;
  std::string hint_;
  std::optional<AccessCodeAnswer> answer_;
};

// Overwrites a text that held the code before it is let go.
void WipeText(std::string& text);
