// Form1Behaviour during a transfer, when the window's event loop does not run: the bar is
// drawn by hand, while a frame is on the line (FrameSent), at most every BarDrawInterval, and
// once it is full; never where the device code tells it a position, between an ACK and the
// next frame, where every moment drawing is lost to the line. In the same frame time, as
// seldom, the window serves what the system asks of it, still deaf to the user.
#include <algorithm>

#include "ui/form/Form1Behaviour.h"

namespace {
constexpr std::chrono::milliseconds BarDrawInterval{100};
// Far inside the 5 s after which a system takes a window for hung, and seldom enough that
// the line does not notice.
constexpr std::chrono::milliseconds KeepAliveInterval{100};
}  // namespace

void Form1Behaviour::SetProgressMaximum(int maximum) {
  // A new range keeps the position, cut to the range, as the designer's bar does.
  barMaximum_ = std::max(maximum, 0);
  barTold_ = std::clamp(barTold_, 0, barMaximum_);
  window_.SetBarRange(barMaximum_, barTold_);
  barGiven_ = barDrawn_ = barTold_;
}

void Form1Behaviour::SetProgressPosition(int position) {
  barTold_ = std::clamp(position, 0, barMaximum_);
  // Back at 0 the transfer is over and nothing waits for the bar.
  if (barTold_ == 0) {
    DrawBar();
    return;
  }
  window_.HoldBarPosition(barTold_);
  barGiven_ = barTold_;
}

void Form1Behaviour::Progress(int position, int maximum) {
  // The range came with ProgressRange; a position alone is what changes here.
  (void)maximum;
  SetProgressPosition(position);
}

void Form1Behaviour::FrameSent() {
  const auto now = std::chrono::steady_clock::now();
  if (barTold_ != barDrawn_ && (barTold_ == barMaximum_ || now - barDrawnAt_ >= BarDrawInterval)) {
    DrawBar();
  }
  if (now - keptAliveAt_ >= KeepAliveInterval) {
    window_.KeepAliveIgnoringInput();
    keptAliveAt_ = std::chrono::steady_clock::now();
    inputIgnored_ = true;
  }
}

void Form1Behaviour::DrawBar() {
  if (barTold_ == barDrawn_ && barTold_ == barGiven_) return;
  window_.PaintBar(barTold_);
  barGiven_ = barDrawn_ = barTold_;
  barDrawnAt_ = std::chrono::steady_clock::now();
}

void Form1Behaviour::SettleAfterOperation() {
  DrawBar();
  if (!inputIgnored_) return;
  inputIgnored_ = false;
  window_.DiscardIgnoredInput();
}
