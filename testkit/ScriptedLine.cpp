#include "testkit/ScriptedLine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "serial/ModeString.h"

namespace {

bool FailWith(ComErrorKind kind, ComError& error) {
  error.kind = kind;
  error.osCode = 0;
  return false;
}

// Any value but the closed marker: no descriptor stands behind it.
constexpr ComHandle ScriptHandle = 1;

}  // namespace

void ScriptedLine::Reset(std::string answers, End end, std::size_t takeAtMost) {
  answers_ = std::move(answers);
  next_ = 0;
  end_ = end;
  takeAtMost_ = takeAtMost;
  failFrom_ = Unlimited;
  writes_.clear();
  wire_.clear();
  purges_ = 0;
}

void ScriptedLine::FailWritesFrom(std::size_t call) { failFrom_ = call; }

const std::vector<ScriptedLine::WriteCall>& ScriptedLine::Writes() const { return writes_; }

const std::string& ScriptedLine::Wire() const { return wire_; }

std::size_t ScriptedLine::AnswersRead() const { return next_; }

int ScriptedLine::Purges() const { return purges_; }

std::unique_ptr<PortPlatform::LineState> ScriptedLine::NewLineState() {
  return std::make_unique<LineState>();
}

ComHandle ScriptedLine::Open(const std::string&, LineState&, ComError&) { return ScriptHandle; }

bool ScriptedLine::ApplyMode(LineState&, ComHandle, const std::string& mode, ComError& error) {
  if (!ParseModeString(mode)) return FailWith(ComErrorKind::BadMode, error);
  return true;
}

bool ScriptedLine::ApplyTimeouts(LineState&, ComHandle, const ComTimeoutValues&, ComError&) {
  return true;
}

bool ScriptedLine::Purge(LineState&, ComHandle, ComError&) {
  ++purges_;
  return true;
}

bool ScriptedLine::ReadByte(LineState&, ComHandle, std::uint8_t& value, ComError& error) {
  if (next_ >= answers_.size()) {
    // Parked for good: nothing here may be touched again, so nothing is waited on.
    while (end_ == End::Never) std::this_thread::sleep_for(std::chrono::hours(24));
    return FailWith(end_ == End::HangUp ? ComErrorKind::Gone : ComErrorKind::TimedOut, error);
  }
  value = static_cast<std::uint8_t>(answers_[next_++]);
  return true;
}

bool ScriptedLine::Write(LineState&, ComHandle, const std::uint8_t* data, std::size_t size,
                         std::size_t& taken, ComError& error) {
  WriteCall call{std::string(reinterpret_cast<const char*>(data), size), 0};
  if (writes_.size() >= failFrom_) {
    writes_.push_back(std::move(call));
    return FailWith(ComErrorKind::Gone, error);
  }
  // Like a tty: a request for nothing takes nothing and succeeds.
  call.taken = std::min(size, takeAtMost_);
  taken = call.taken;
  wire_.append(call.asked, 0, call.taken);
  writes_.push_back(std::move(call));
  return true;
}

bool ScriptedLine::Close(LineState&, ComHandle, ComError&) { return true; }

std::string ScriptedLine::ErrorHint(const ComError&) const { return {}; }
