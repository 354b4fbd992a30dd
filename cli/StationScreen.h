// What a station shows: on a terminal that takes cursor moves a line per port redrawn in
// place and the totals under them; elsewhere a plain line per event on stderr; with --json
// one object per line on stdout. Every port's thread tells it through one lock, so no two
// ports' lines ever mix; it also counts the boards done and failed.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Flash.h"

class StationScreen {
 public:
  using Clock = std::chrono::steady_clock;

  StationScreen(const FlashRequest& request, std::ostream& out, std::ostream& err,
                ErrorTerminal terminal);
  ~StationScreen();
  StationScreen(const StationScreen&) = delete;
  StationScreen& operator=(const StationScreen&) = delete;

  // Port `index` (in the request's order) waits for a board; `problem`, when not empty, is
  // why its port does not open, where that is more than no board being in.
  void Waiting(std::size_t index, const std::string& problem);
  // Board number `board` is in on port `index`, and says it is `identity`. Its run reports
  // through the port's report until Ended.
  void Started(std::size_t index, int board, const std::string& identity);
  RunReport& Report(std::size_t index);
  void Ended(std::size_t index, const RunResult& result);
  // A line for the operator, such as what Ctrl-C does.
  void Notice(const std::string& line);
  // Redraws a live screen when something changed since the last drawing.
  void Redraw(Clock::time_point now);
  // The last drawing and the totals; nothing is written after this. 0 when every board
  // succeeded, else the highest status any board had.
  ExitStatus Close();

 private:
  struct Port;
  class PortReport;

  std::string PortLine(const Port& port, Clock::time_point now) const;
  void Draw(bool last, Clock::time_point now);
  void Plain(const Port& port, const std::string& text);
  std::string TotalsText() const;

  const FlashRequest request_;
  std::ostream& out_;
  std::ostream& err_;
  const bool live_;
  std::size_t portWidth_ = 5;
  std::vector<std::unique_ptr<Port>> ports_;
  std::mutex mutex_;
  int done_ = 0;
  int failed_ = 0;
  int highest_ = 0;
  bool changed_ = true;
  std::size_t drawnLines_ = 0;
};
