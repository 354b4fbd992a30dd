// A DeviceView without a window: the fields are strings, Timer1 is a deadline checked on
// every ProcessMessages. Serves front ends without a display (also in the Windows build);
// the tests keep a history of it with testkit/RecordingView.h.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "device/DeviceView.h"

class HeadlessView : public DeviceView {
 public:
  int SelectedPort() const override { return selectedPort; }
  std::string Text(Field field) const override { return fields[Index(field)]; }
  void SetText(Field field, const std::string& text) override;
  void SetProgressMaximum(int maximum) override { progressMaximum = maximum; }
  void SetProgressPosition(int position) override;
  void StartTimer1(int intervalMs) override;
  void SetTimer1Handler(std::function<void()> handler) override {
    timerHandler_ = std::move(handler);
  }
  void ProcessMessages() override;
  bool Closing() const override { return closing; }
  void LockControls(bool locked) override;
  void StageEntered(ProgramStage stage) override {
    if (onStage) onStage(stage);
  }
  // No one to ask: Cancel, as DeviceView's default. The question is kept, so that the
  // command line's advice rests on the store's answer of this run instead of asking again.
  std::optional<AccessCodeAnswer> AskAccessCode(const AccessCodeQuestion& question) override {
    accessCodeAsked = question;
    return std::nullopt;
  }

  int selectedPort = -1;
  std::array<std::string, 4> fields;
  int progressMaximum = 100;
  int progressPosition = 0;
  bool locked = false;
  bool closing = false;
  std::optional<AccessCodeQuestion> accessCodeAsked;  // the last time Program asked
  // Called whenever a field changes (a front end prints the status line from here).
  std::function<void(Field, const std::string&)> onText;
  // Called whenever the progress position changes.
  std::function<void(int position, int maximum)> onProgress;
  // Called whenever the Program sequence enters a stage, after its text is shown.
  std::function<void(ProgramStage)> onStage;

 private:
  static std::size_t Index(Field field) { return static_cast<std::size_t>(field); }

  std::function<void()> timerHandler_;
  bool timerEnabled_ = false;
  std::chrono::milliseconds timerInterval_{0};
  std::chrono::steady_clock::time_point timerDue_{};
};
