// The transfer's progress on stderr, which stays free for it and for errors while stdout
// carries the status texts a script reads.
#include <algorithm>
#include <cstdio>

#include "cli/Flash.h"
#include "device/Protocol.h"

std::string ProgressBar(int percent, int width) {
  const int filled = percent * width / 100;
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  return bar + "] " + std::to_string(percent) + "%";
}

std::string TimeLeft(int done, int total, double elapsed) {
  if (done <= 0 || elapsed <= 0 || total <= done) return {};
  const double seconds = (total - done) * elapsed / done;
  // Rounded up: "0:00 left" while blocks are still to go would read as finished.
  const long long whole = static_cast<long long>(seconds) + 1;
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld left", whole / 60, whole % 60);
  }
  return text;
}

int LiveTransfer::Percent() const {
  if (total <= 0) return 0;
  return static_cast<int>(std::min<long long>(100, 100 * block / total));
}

std::string LiveTransfer::Shown(int barWidth, std::chrono::steady_clock::time_point now) const {
  std::string line = ProgressBar(Percent(), barWidth);
  const double elapsed = std::chrono::duration<double>(now - start).count();
  if (block > 0 && elapsed > 0) {
    const double rate = static_cast<double>(block) * BlockSize / 1024 / elapsed;
    line += "  " + Fixed(rate, "%.1f KiB/s");
    const std::string left = TimeLeft(static_cast<int>(block), static_cast<int>(total), elapsed);
    if (!left.empty()) line += "  " + left;
  }
  return line;
}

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
    std::string left;
    const auto now = std::chrono::steady_clock::now();
    if (!done && firstPosition_ < 0) {
      // The first acknowledged block starts the clock: the rate is that of the blocks alone.
      firstPosition_ = position;
      started_ = now;
    } else if (!done) {
      const std::chrono::duration<double> elapsed = now - started_;
      left = TimeLeft(position - firstPosition_, maximum - firstPosition_, elapsed.count());
    }
    Draw(percent, left);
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

void ProgressOutput::Draw(int percent, const std::string& left) {
  std::string line = "\r" + ProgressBar(percent);
  if (!left.empty()) line += "  " + left;
  // Thousands of blocks move the bar a hundred times at most: write only what changed.
  if (line == drawn_) return;
  // A shorter line would leave the end of the longer one standing: blank it first.
  if (line.size() < drawn_.size()) err_ << '\r' << std::string(drawn_.size() - 1, ' ');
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
