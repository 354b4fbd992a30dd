// A stand-in platform for a port: a line whose device answers a script, chosen at run time by
// handing it to a SerialPort (or to a slot of the window's table with ComUsePlatform). No OS
// is touched: reads take the script's bytes and never block (unless the script ends in
// End::Never), writes are kept call by call.
// A purge discards nothing: the script stands for what the device sends from now on, none of
// which has arrived when the purge runs. One line serves one port on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "serial/PortPlatform.h"

class ScriptedLine : public PortPlatform {
 public:
  // What a read meets once the script's answers are used up.
  enum class End {
    Silence,  // the read limit passes (kind TimedOut)
    HangUp,   // the other side has gone (kind Gone)
    Never,    // the read never returns, as from a driver that has stopped answering; the
              // line must then outlive the process
  };

  // One call of Write: the bytes it was asked to write, and how many of them it took (0 for
  // a call that failed).
  struct WriteCall {
    std::string asked;
    std::size_t taken = 0;
  };

  static constexpr std::size_t Unlimited = std::numeric_limits<std::size_t>::max();

  // Starts the line afresh: reads return `answers` in order, then meet `end`. Each write takes
  // at most `takeAtMost` of the bytes it is asked to write, as a driver that takes only part.
  void Reset(std::string answers, End end = End::Silence, std::size_t takeAtMost = Unlimited);
  // The write calls from `call` on (0: the first since Reset) fail, as the OS would refuse.
  void FailWritesFrom(std::size_t call);

  const std::vector<WriteCall>& Writes() const;
  // Every byte the writes took, in order: what the device would receive.
  const std::string& Wire() const;
  // How many of the answers have been read.
  std::size_t AnswersRead() const;
  int Purges() const;

  std::unique_ptr<LineState> NewLineState() override;
  ComHandle Open(const std::string& device, LineState& line, ComError& error) override;
  // The real mode-string parser decides, so a bad mode reaches the open's failure path.
  bool ApplyMode(LineState& line, ComHandle handle, const std::string& mode,
                 ComError& error) override;
  bool ApplyTimeouts(LineState& line, ComHandle handle, const ComTimeoutValues& timeouts,
                     ComError& error) override;
  bool Purge(LineState& line, ComHandle handle, ComError& error) override;
  bool ReadByte(LineState& line, ComHandle handle, std::uint8_t& value, ComError& error) override;
  bool Write(LineState& line, ComHandle handle, const std::uint8_t* data, std::size_t size,
             std::size_t& taken, ComError& error) override;
  bool Close(LineState& line, ComHandle handle, ComError& error) override;
  std::string ErrorHint(const ComError& error) const override;

 private:
  std::string answers_;
  std::size_t next_ = 0;
  End end_ = End::Silence;
  std::size_t takeAtMost_ = Unlimited;
  std::size_t failFrom_ = Unlimited;
  std::vector<WriteCall> writes_;
  std::string wire_;
  int purges_ = 0;
};
