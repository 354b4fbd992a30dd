/*
 * Runs kelvarn-flash as a child process and turns its output and its end into a FlashResult. The
 * constructor launches it, OutputLine may then read single lines, and Wait collects the output,
 * reaps the child and resets child_. From then on Pid gives -1, while OutputLine and Wait throw
 * std::logic_error.
 */
#include "tests/cli/FlashProcess.h"

#include <unistd.h>

#include <stdexcept>

#include "testkit/ChildProcess.h"

#ifndef KELVARN_FLASH_PATH
#error "the build defines KELVARN_FLASH_PATH"
#endif

FlashProcess::FlashProcess(const std::vector<std::string>& args,
                           const EnvironmentChanges& environment, ErrorOutput errorOutput,
                           const std::vector<std::string>& program,
                           const std::optional<std::string>& input) {
  LaunchPlan plan;
  // An empty program means the native build; under Wine it holds the loader and the exe, so argv
  // becomes loader, exe, then args.
  plan.argv = program;
  if (plan.argv.empty()) plan.argv = {KELVARN_FLASH_PATH};
  plan.argv.insert(plan.argv.end(), args.begin(), args.end());
  for (const auto& [name, value] : environment) {
    // No value removes the variable from the child's environment; an empty string still sets it,
    // to nothing.
    if (value) {
      plan.environment.emplace_back(name, *value);
    } else {
      plan.removed.push_back(name);
    }
  }
  plan.output = ChildStream::Pipe();
  switch (errorOutput) {
    case ErrorOutput::Pipe:
      plan.errors = ChildStream::Pipe();
      break;
    case ErrorOutput::Terminal:
      plan.errors = ChildStream::Terminal();
      break;
    case ErrorOutput::WithOutput:
      plan.errors = ChildStream::SameAsOutput();
      break;
  }
  if (input) plan.input = ChildStream::Pipe();
  child_ = std::make_unique<ChildProcess>(plan);
  if (input) {
    // A few bytes: the pipe takes them whole before the child reads any.
    if (::write(child_->InputFd(), input->data(), input->size()) !=
        static_cast<ssize_t>(input->size())) {
      throw std::runtime_error("kelvarn-flash's standard input did not take the bytes");
    }
    // The child sees end of file only once this end is closed; reading to the end would otherwise
    // block.
    child_->CloseInput();
  }
}

FlashProcess::~FlashProcess() = default;

int FlashProcess::Pid() const { return child_ ? child_->Pid() : -1; }

std::string FlashProcess::OutputLine(std::chrono::milliseconds limit) {
  if (!child_) throw std::logic_error("FlashProcess::OutputLine: the process was waited for");
  std::string line = child_->OutputLine(limit);
  // The Windows runtime ends lines with CR LF, so "Erase OK\r" becomes "Erase OK".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

FlashResult FlashProcess::Wait(std::chrono::milliseconds limit) {
  if (!child_) throw std::logic_error("FlashProcess::Wait: the process was waited for already");
  FlashResult result;
  ChildOutput output = child_->Collect(limit);
  result.out = std::move(output.out);
  result.err = std::move(output.err);
  result.hung = !output.ended;
  // Killed first, or a hung child could outlast the wait below and throw instead of being reported
  // as hung.
  if (result.hung) child_->Kill();
  // The output has ended, so has the child, or it is about to.
  const std::optional<ChildExit> exit = child_->Wait(std::chrono::seconds(30));
  if (!exit) throw std::runtime_error("kelvarn-flash did not end after its output did");
  // After a hang or a signal there is no exit code, so exitStatus keeps its initial value.
  if (!result.hung && !exit->signalled) result.exitStatus = exit->status;
  child_.reset();
  return result;
}

FlashResult RunFlashProcess(const std::vector<std::string>& args,
                            const EnvironmentChanges& environment, ErrorOutput errorOutput,
                            const std::vector<std::string>& program) {
  return FlashProcess(args, environment, errorOutput, program).Wait();
}
