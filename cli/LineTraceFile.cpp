// The trace's lines, as in
//
//       12.4  TX  24 45 0D                        $E.
//      812.9  RX  4F 4B 0D                        OK.
//     1013.0  RX  timed out: no answer on /dev/ttyUSB0
//
// The start command's access code never reaches the lines (the serial module hands over a
// stand-in), and the trace blanks the code the run sent wherever a device sends it back.
#include "cli/LineTraceFile.h"

namespace {

constexpr int HexColumn = 32;  // the printable characters start here when the hex is short

std::string Stamp(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%10.1f", ms);
  return text;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text.push_back(' ');
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

std::string Printable(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
  return text;
}

std::string OsSaid(const ComError& error) {
  std::string text = ComErrorText(error);
  if (error.osCode != 0) text += " (OS error " + std::to_string(error.osCode) + ")";
  return text;
}

}  // namespace

LineTraceFile::LineTraceFile(const std::string& file, const std::string& port, std::ostream& err)
    : opened_(std::chrono::steady_clock::now()) {
  if (file == "-") {
    out_ = &err;
  } else {
    std::string said;
    file_ = OpenTraceFile(file, said);
    if (file_ == nullptr) {
      problem_ = "Can not write the trace " + file + ": " + said;
      return;
    }
  }
  Line("# kelvarn-flash trace of " + port + "; ms since the port was opened, TX out, RX in");
  Flush();
  installed_ = true;
}

LineTraceFile::~LineTraceFile() {
  Finish();
  // A close that fails has nothing left to lose: every line was flushed as it was written.
  if (file_ != nullptr) (void)std::fclose(file_);
}

void LineTraceFile::Finish() {
  if (installed_) {
    installed_ = false;
    EndRun();
    Flush();
  }
  Forget();
}

void LineTraceFile::Forget() {
  WipeSecret(code_);
  holdingTheCode_.reset();
}

void LineTraceFile::Hide(std::string_view secret) {
  if (!holdingTheCode_) holdingTheCode_.emplace();
  WipeSecret(code_);
  code_.assign(secret.data(), secret.size());
}

double LineTraceFile::Now() const {
  const std::chrono::duration<double, std::milli> since =
      std::chrono::steady_clock::now() - opened_;
  return since.count();
}

void LineTraceFile::Opened() {
  EndRun();
  opened_ = std::chrono::steady_clock::now();
  Line(Stamp(0) + "  opened");
}

void LineTraceFile::Begin(Direction direction) {
  if (direction_ == direction) return;
  EndRun();
  direction_ = direction;
  runStart_ = Now();
}

void LineTraceFile::EndRun() {
  if (direction_ == Direction::None) return;
  if (direction_ == Direction::In && !code_.empty()) {
    for (std::size_t at = run_.find(code_); at != std::string::npos; at = run_.find(code_, at)) {
      run_.replace(at, code_.size(), std::string(code_.size(), '*'));
    }
  }
  std::string text = Stamp(runStart_) + (direction_ == Direction::Out ? "  TX  " : "  RX  ");
  std::string hex = Hex(run_);
  if (hex.size() < HexColumn) hex.append(HexColumn - hex.size(), ' ');
  Line(text + hex + "  " + Printable(run_));
  direction_ = Direction::None;
  run_.clear();
}

void LineTraceFile::Line(const std::string& text) {
  pending_ += text;
  pending_ += '\n';
}

void LineTraceFile::Flush() {
  if (pending_.empty()) return;
  if (file_ != nullptr) {
    // A full disk loses the trace, not the run: the trace only watches it.
    (void)std::fwrite(pending_.data(), 1, pending_.size(), file_);
    (void)std::fflush(file_);
  } else {
    *out_ << pending_ << std::flush;
  }
  pending_.clear();
}

void LineTraceFile::Reading() {
  // Written out while the device is being waited for, not between its answer and the next
  // frame; and before every wait, so a run that hangs or is killed leaves its trace up to it.
  if (direction_ == Direction::Out) EndRun();
  Flush();
}

void LineTraceFile::Wrote(std::string_view data, std::string_view shown, const ComError* failure) {
  if (!shown.empty()) {
    EndRun();
    Line(Stamp(Now()) + "  TX  (hidden)  " + std::string(shown));
  } else {
    Begin(Direction::Out);
    run_.append(data.data(), data.size());
  }
  if (failure != nullptr) {
    EndRun();
    Line(Stamp(Now()) + "  TX  write failed: " + OsSaid(*failure));
    Flush();
  }
}

void LineTraceFile::Read(std::uint8_t byte) {
  Begin(Direction::In);
  run_.push_back(static_cast<char>(byte));
}

void LineTraceFile::ReadFailed(const ComError& error) {
  EndRun();
  const char* what = error.kind == ComErrorKind::TimedOut ? "timed out: " : "read failed: ";
  Line(Stamp(Now()) + "  RX  " + what + OsSaid(error));
  Flush();
}
