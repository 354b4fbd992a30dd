// A board's child process on Windows: CreateProcessW of this .exe, stdout and stderr on a
// pipe, input from NUL.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli/BoardProcess.h"
#include "serial/WideText.h"

struct BoardProcess::Os {
  // Closed here, so that a constructor that throws leaks neither.
  ~Os() {
    if (output != nullptr) CloseHandle(output);
    if (process != nullptr) CloseHandle(process);
  }
  HANDLE process = nullptr;
  HANDLE output = nullptr;
  bool waited = false;
  BoardExit exit;
};

namespace {

std::runtime_error Failure(const char* what) {
  return std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) +
                            ")");
}

// The child must get every argument as it was given: one that is not UTF-8 is refused rather
// than passed on as a neighbouring name.
std::wstring Wide(const std::string& text) {
  const std::optional<std::wstring> wide = WidenExact(text);
  if (!wide) throw std::runtime_error("an argument is not UTF-8: " + text);
  return *wide;
}

// One argument as the child's runtime splits its command line again: quoted when it holds
// a blank or a quote (or is empty), backslashes doubled only where they precede a quote.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    text.append(backslashes, L'\\');
    backslashes = 0;
    text.push_back(c);
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw Failure("GetModuleFileNameW");
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// A handle of this process, closed on every way out.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A handle the next child inherits; closed here once the child has its own copy.
class Inheritable {
 public:
  explicit Inheritable(HANDLE source) {
    if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      throw Failure("DuplicateHandle");
    }
  }
  ~Inheritable() { CloseHandle(handle_); }
  Inheritable(const Inheritable&) = delete;
  Inheritable& operator=(const Inheritable&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

BoardProcess::BoardProcess(const std::vector<std::string>& args) : os_(std::make_unique<Os>()) {
  const std::wstring program = ThisProgram();
  std::wstring commandLine = Quoted(program);
  for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));

  // Not inheritable as made: a second board's child must not hold the first one's pipe open,
  // or the first pipe would never end.
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&os_->output, &writeEnd, nullptr, 0)) throw Failure("CreatePipe");
  const Handle ownWriteEnd(writeEnd);
  const Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  if (nul.get() == INVALID_HANDLE_VALUE) throw Failure("CreateFileW NUL");
  // None of this process's own standard handles: it may have none.
  const Inheritable output(writeEnd);
  const Inheritable input(nul.get());

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    throw Failure("CreateProcessW");
  }
  CloseHandle(info.hThread);
  os_->process = info.hProcess;
}

BoardProcess::~BoardProcess() {
  if (os_->output != nullptr) {
    CloseHandle(os_->output);
    os_->output = nullptr;
  }
  if (os_->process != nullptr) Wait();
}

bool BoardProcess::Read(std::string& chunk) {
  if (os_->output == nullptr) return false;
  char buffer[4096];
  DWORD got = 0;
  // A broken pipe is the child's end; any other failure ends the reading just the same.
  if (!ReadFile(os_->output, buffer, sizeof buffer, &got, nullptr) || got == 0) {
    CloseHandle(os_->output);
    os_->output = nullptr;
    return false;
  }
  chunk.assign(buffer, got);
  return true;
}

BoardExit BoardProcess::Wait() {
  if (os_->waited) return os_->exit;
  os_->waited = true;
  BoardExit& exit = os_->exit;
  DWORD code = 0;
  if (WaitForSingleObject(os_->process, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(os_->process, &code)) {
    exit.how = "its end could not be told (error " + std::to_string(GetLastError()) + ")";
    return exit;
  }
  // Windows does not tell an exit from an end imposed from outside: a code beyond the
  // statuses a program gives (an exception's 0xC0000005, a kill's choice) is no exit.
  if (code <= 255) {
    exit.exited = true;
    exit.status = static_cast<int>(code);
    exit.how = "exit status " + std::to_string(code);
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "exit code 0x%08lX", static_cast<unsigned long>(code));
    exit.how = text;
  }
  return exit;
}
