// kelvarn-flash-starter: a Windows program that starts another (kelvarn-flash.exe) the way a
// service, a scheduler or a console would, with the standard handles chosen, and says on
// its own stdout what became of it:
//
//   kelvarn-flash-starter.exe [--stdin none|nul] [--stdout none|nul|pipe|console]
//       [--stderr none|nul|pipe|console] [--console CODEPAGE] -- PROGRAM ARGS...
//
// --console: a console of our own in that output code page, which the program shares.
// Output lines: "out TEXT" and "err TEXT" for what came on the pipes,
// "codepage BEFORE AFTER", and last "status CODE" (hex); "starter: ..." when it failed.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Our own stdout, kept from the start: a console of our own would take its place.
HANDLE Report = nullptr;

void Say(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(Report, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int Fail(const char* what) {
  Say(std::string("starter: ") + what + " failed (error " + std::to_string(GetLastError()) + ")");
  return 2;
}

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

struct Stream {
  std::wstring kind;        // none, nul, pipe, console
  HANDLE child = nullptr;   // what the program gets
  HANDLE reader = nullptr;  // pipe: our end
  std::string text;
};

bool Open(Stream& stream, bool input) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (stream.kind == L"none") return true;
  if (stream.kind == L"nul" || stream.kind == L"console") {
    const wchar_t* name = stream.kind == L"nul" ? L"NUL" : (input ? L"CONIN$" : L"CONOUT$");
    stream.child =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    return stream.child != INVALID_HANDLE_VALUE;
  }
  if (stream.kind == L"pipe" && !input) {
    if (!CreatePipe(&stream.reader, &stream.child, &inherit, 0)) return false;
    return SetHandleInformation(stream.reader, HANDLE_FLAG_INHERIT, 0) != 0;
  }
  return false;
}

void Drain(Stream& stream) {
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(stream.reader, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    stream.text.append(buffer, got);
  }
}

void PrintLines(const char* tag, const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Say(tag + (" " + line));
    start = end + 1;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Report = GetStdHandle(STD_OUTPUT_HANDLE);
  std::map<std::wstring, std::wstring> options = {
      {L"--stdin", L"nul"}, {L"--stdout", L"pipe"}, {L"--stderr", L"pipe"}};
  int first = 1;
  for (; first + 1 < argc && std::wstring(argv[first]) != L"--"; first += 2) {
    options[argv[first]] = argv[first + 1];
  }
  if (first >= argc || std::wstring(argv[first]) != L"--" || first + 1 >= argc) {
    Say("starter: usage: [--OPTION VALUE]... -- PROGRAM ARGS...");
    return 2;
  }
  const std::wstring program = argv[first + 1];
  std::wstring commandLine = Quoted(program);
  for (int i = first + 2; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);

  const bool console = options.count(L"--console") != 0;
  UINT before = 0;
  if (console) {
    const auto codePage =
        static_cast<UINT>(std::wcstoul(options[L"--console"].c_str(), nullptr, 10));
    // The console we were started in, if any; else one of our own.
    if (!SetConsoleOutputCP(codePage)) {
      if (!AllocConsole()) return Fail("AllocConsole");
      if (!SetConsoleOutputCP(codePage)) return Fail("SetConsoleOutputCP");
    }
    before = GetConsoleOutputCP();
  }

  Stream in;
  in.kind = options[L"--stdin"];
  Stream out;
  out.kind = options[L"--stdout"];
  Stream err;
  err.kind = options[L"--stderr"];
  if (!Open(in, true)) return Fail("the program's stdin");
  if (!Open(out, false)) return Fail("the program's stdout");
  if (!Open(err, false)) return Fail("the program's stderr");

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.child;
  startup.hStdOutput = out.child;
  startup.hStdError = err.child;
  PROCESS_INFORMATION info = {};
  // Without a console of ours it gets none, as a service's program has none.
  const DWORD flags = console ? 0 : DETACHED_PROCESS;
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      nullptr, &startup, &info)) {
    return Fail("CreateProcessW");
  }
  CloseHandle(info.hThread);
  for (Stream* stream : {&in, &out, &err}) {
    if (stream->child != nullptr) CloseHandle(stream->child);
  }

  std::vector<std::thread> readers;
  for (Stream* stream : {&out, &err}) {
    if (stream->reader != nullptr) readers.emplace_back([stream] { Drain(*stream); });
  }
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0) {
    return Fail("WaitForSingleObject");
  }
  for (std::thread& reader : readers) reader.join();
  DWORD status = 0;
  if (!GetExitCodeProcess(info.hProcess, &status)) return Fail("GetExitCodeProcess");
  CloseHandle(info.hProcess);

  PrintLines("out", out.text);
  PrintLines("err", err.text);
  if (console) {
    Say("codepage " + std::to_string(before) + " " + std::to_string(GetConsoleOutputCP()));
  }
  char code[16];
  std::snprintf(code, sizeof code, "%lx", static_cast<unsigned long>(status));
  Say(std::string("status ") + code);
  return 0;
}
