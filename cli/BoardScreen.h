// The one screen several boards' threads tell their runs to: a line per board redrawn in
// place on a terminal, each board's lines with its port in front in a log, or JSON events,
// one whole line at a time; then the closing table or the summary. Every board's report
// goes through one lock, so no two boards' lines ever mix.
//
// A board that gives no sign of life for the request's limit is ended here as hung; what
// its thread reports later, should its driver's call ever return, is dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "cli/Flash.h"

class BoardScreen {
 public:
  using Clock = std::chrono::steady_clock;

  BoardScreen(const FlashRequest& request, std::ostream& out, std::ostream& err,
              ErrorTerminal terminal);
  ~BoardScreen();
  BoardScreen(const BoardScreen&) = delete;
  BoardScreen& operator=(const BoardScreen&) = delete;

  // What board `index` (in the request's order) reports through, from its own thread.
  RunReport& Report(std::size_t index);

  // Waits until a board reports an end or `until` passes.
  void WaitForNews(Clock::time_point until);
  // Gives up the boards silent for longer than the limit and redraws a live screen. True
  // once every board has ended, by itself or as hung.
  bool Look(Clock::time_point now);
  bool Hung(std::size_t index);
  // The last drawing, then the table or the JSON summary. Every board must have ended;
  // nothing is written after this. The highest status any board had.
  ExitStatus Close();

 private:
  struct Board;
  class BoardReport;

  void Stage(Board& board, ProgramStage stage);
  void Progress(Board& board, int position, int maximum);
  void Identified(Board& board, const std::optional<std::string>& id,
                  const std::optional<std::string>& version);
  void Finished(Board& board, FlashCommand command, const RunResult& result);
  void Alive(Board& board);
  void ShowEnd(Board& board, const RunResult& result);
  void Tenths(Board& board, int upTo);
  void PrefixedLines(std::ostream& stream, const Board& board, const std::string& text);
  std::string BoardLine(const Board& board, Clock::time_point now) const;
  void Draw(bool last, Clock::time_point now);

  const FlashRequest request_;
  std::ostream& out_;
  std::ostream& err_;
  const bool live_;
  const Clock::duration hungAfter_;
  std::size_t portWidth_ = 4;
  std::vector<std::unique_ptr<Board>> boards_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool drawnOnce_ = false;
  Clock::time_point drawn_{};
};
