// A HeadlessView that keeps the history of what the operations did to it: every status text,
// progress position and lock change, and the event passes, with a hook into each pass for a
// user's input during a wait. For the tests, the probe and the fuzzers (also in the Windows
// build); front ends use HeadlessView itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "device/HeadlessView.h"

class RecordingView : public HeadlessView {
 public:
  void SetText(Field field, const std::string& text) override {
    if (field == Field::Edit3) statusTexts.push_back(text);
    HeadlessView::SetText(field, text);
  }
  void SetProgressPosition(int position) override {
    progressPositions.push_back(position);
    HeadlessView::SetProgressPosition(position);
  }
  void FrameSent() override {
    if (onFrameSent) onFrameSent();
  }
  void ProcessMessages() override {
    ++eventPasses;
    HeadlessView::ProcessMessages();
    if (onEventPass) onEventPass();
  }
  void LockControls(bool lock) override {
    lockChanges.push_back(lock);
    HeadlessView::LockControls(lock);
  }

  std::vector<int> progressPositions;    // every position set, in order
  std::vector<std::string> statusTexts;  // every text the status line was given, in order
  std::vector<bool> lockChanges;
  int eventPasses = 0;
  // Called on every event pass, as a user's input would arrive during a wait.
  std::function<void()> onEventPass;
  // Called whenever a frame or the EOT has gone out, before its answer is read.
  std::function<void()> onFrameSent;
};
