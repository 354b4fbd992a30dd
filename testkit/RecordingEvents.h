// OperationEvents that keep the history of what an operation told its front end: every stage
// with its text, the bar's range and positions, frames, the keep-alive passes (with a hook into
// each, as a user's input during a wait), the access-code questions. Closing is asked for by
// setting `closing`. For the tests, the probe and the fuzzers (also in the Windows build).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/Operations.h"

class RecordingEvents : public OperationEvents {
 public:
  void StageEntered(ProgramStage stage, const std::string& statusText) override {
    stages.push_back(stage);
    stageTexts.push_back(statusText);
    if (onStage) onStage(stage, statusText);
  }
  void ProgressRange(int maximum) override { progressMaximum = maximum; }
  void Progress(int position, int maximum) override {
    progressPositions.push_back(position);
    progressMaximum = maximum;
  }
  void FrameSent() override {
    ++framesSent;
    if (onFrameSent) onFrameSent();
  }
  void KeepAlive() override {
    ++eventPasses;
    if (onEventPass) onEventPass();
  }
  bool ClosingAsked() override { return closing; }
  void StartTimer(int ms) override {
    timerStarts.push_back(ms);
    OperationEvents::StartTimer(ms);
  }
  std::optional<AccessCodeAnswer> AskAccessCode(const AccessCodeQuestion& question) override {
    questions.push_back(question);
    if (answer) return answer(question);
    return std::nullopt;
  }
  void AccessCodeNotRemembered(const std::string& reason) override {
    notRemembered.push_back(reason);
  }
  void Identified(const std::optional<std::string>& id,
                  const std::optional<std::string>& version) override {
    identified.emplace_back(id, version);
  }

  std::vector<ProgramStage> stages;     // every stage entered, in order
  std::vector<std::string> stageTexts;  // the status text of each
  int progressMaximum = 100;            // the bar's range as last told
  std::vector<int> progressPositions;   // every position told, in order
  int framesSent = 0;                   // frames and EOTs
  int eventPasses = 0;                  // KeepAlive calls
  std::vector<int> timerStarts;         // every time limit armed, in ms
  std::vector<AccessCodeQuestion> questions;
  std::vector<std::string> notRemembered;
  // Every Identified: the answers to ID and IV.
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> identified;
  bool closing = false;
  // Called on every keep-alive pass, as a user's input would arrive during a wait.
  std::function<void()> onEventPass;
  // Called whenever a frame or the EOT has gone out, before its answer is read.
  std::function<void()> onFrameSent;
  std::function<void(ProgramStage, const std::string&)> onStage;
  // The user's answer to the access-code box; unset: Cancel.
  std::function<std::optional<AccessCodeAnswer>(const AccessCodeQuestion&)> answer;
};
