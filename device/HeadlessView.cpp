#include "device/HeadlessView.h"

void HeadlessView::SetText(Field field, const std::string& text) {
  fields[Index(field)] = text;
  if (onText) onText(field, text);
}

void HeadlessView::SetProgressPosition(int position) {
  progressPosition = position;
  if (onProgress) onProgress(position, progressMaximum);
}

void HeadlessView::StartTimer1(int intervalMs) {
  timerEnabled_ = true;
  timerInterval_ = std::chrono::milliseconds(intervalMs);
  timerDue_ = std::chrono::steady_clock::now() + timerInterval_;
}

void HeadlessView::ProcessMessages() {
  // Like a window timer: at most one firing per pass, and it keeps firing until restarted.
  const auto now = std::chrono::steady_clock::now();
  if (timerEnabled_ && now >= timerDue_) {
    timerDue_ = now + timerInterval_;
    if (timerHandler_) timerHandler_();
  }
}

void HeadlessView::LockControls(bool lock) { locked = lock; }
