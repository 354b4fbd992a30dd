// The transfer's progress on stderr, which stays free for it and for errors while stdout
// carries the status texts a script reads.
#include "cli/Flash.h"

namespace {

constexpr int BarWidth = 40;

}  // namespace

void ProgressOutput::Show(int position, int maximum) {
  // The final ACK sets the bar back to 0: the whole file is through.
  const bool done = position == 0;
  int percent = 100;
  if (!done) {
    if (maximum <= 0) return;
    const long long scaled = 100LL * position / maximum;
    percent = scaled > 100 ? 100 : static_cast<int>(scaled);
  }
  if (terminal_) {
    Draw(percent);
    if (done) EndLine();
  } else {
    Report(percent);
  }
}

void ProgressOutput::EndLine() {
  if (!lineOpen_) return;
  err_ << '\n' << std::flush;
  lineOpen_ = false;
  drawn_.clear();
}

void ProgressOutput::Draw(int percent) {
  const int filled = percent * BarWidth / 100;
  std::string line = "\r[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(BarWidth - filled), '.');
  line += "] " + std::to_string(percent) + "%";
  // Thousands of blocks move the bar a hundred times at most: write only what changed.
  if (line == drawn_) return;
  err_ << line << std::flush;
  drawn_ = line;
  lineOpen_ = true;
}

void ProgressOutput::Report(int percent) {
  // One line for every tenth passed, so a log always shows the same steps.
  const int tenths = percent / 10;
  while (reportedTenths_ < tenths) {
    ++reportedTenths_;
    err_ << "Progress: " << reportedTenths_ * 10 << "%\n" << std::flush;
  }
}
