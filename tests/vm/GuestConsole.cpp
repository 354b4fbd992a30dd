// The guest's console on QEMU's standard streams. QEMU's console UART stops taking what
// the guest writes while nobody reads its output, so one thread does nothing but read.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "tests/vm/Guest.h"

namespace {

constexpr const char* AnswerMark = "@@kv ";

}  // namespace

GuestConsole::GuestConsole(int toGuest, int fromGuest)
    : toGuest_(toGuest), fromGuest_(fromGuest), reader_([this] { Read(); }) {}

GuestConsole::~GuestConsole() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_.join();
}

void GuestConsole::Read() {
  char buffer[4096];
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Short polls, so that the destructor is never kept waiting on a silent guest.
    pollfd waiting{fromGuest_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    ssize_t got = 0;
    if (ready > 0) {
      got = ::read(fromGuest_, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    }
    std::lock_guard lock(mutex_);
    if (ready < 0 || (ready > 0 && got <= 0)) {
      ended_ = true;
      grown_.notify_all();
      return;
    }
    if (got > 0) {
      log_.append(buffer, static_cast<std::size_t>(got));
      grown_.notify_all();
    }
  }
}

bool GuestConsole::WaitForText(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return grown_.wait_for(lock, limit, [&] {
    return log_.find(text, consumed_) != std::string::npos || ended_;
  }) && log_.find(text, consumed_) != std::string::npos;
}

int GuestConsole::Send(const std::string& command) {
  if (command.find('\n') != std::string::npos) {
    throw std::logic_error("a guest command is one line");
  }
  const int id = nextId_++;
  const std::string line = std::to_string(id) + " " + command + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(toGuest_, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) throw std::runtime_error("the guest's console takes no more input");
    done += static_cast<std::size_t>(put);
  }
  return id;
}

std::optional<GuestAnswer> GuestConsole::Await(int id, std::chrono::milliseconds limit) {
  const std::string mark = AnswerMark + std::to_string(id) + " ";
  std::unique_lock lock(mutex_);
  std::optional<GuestAnswer> answer;
  grown_.wait_for(lock, limit, [&] {
    const std::size_t start = log_.find(mark, consumed_);
    if (start == std::string::npos) return ended_;
    const std::size_t lineEnd = log_.find('\n', start);
    if (lineEnd == std::string::npos) return ended_;
    GuestAnswer parsed;
    std::size_t outBytes = 0;
    std::size_t errBytes = 0;
    const std::string header = log_.substr(start, lineEnd - start);
    if (std::sscanf(header.c_str() + mark.size(), "%d %zu %zu", &parsed.status, &outBytes,
                    &errBytes) != 3) {
      throw std::runtime_error("a garbled answer on the guest's console: " + header);
    }
    const std::size_t body = lineEnd + 1;
    if (log_.size() < body + outBytes + errBytes) return ended_;
    parsed.out = log_.substr(body, outBytes);
    parsed.err = log_.substr(body + outBytes, errBytes);
    consumed_ = body + outBytes + errBytes;
    answer = std::move(parsed);
    return true;
  });
  return answer;
}

std::string GuestConsole::Tail(std::size_t lines) const {
  std::lock_guard lock(mutex_);
  std::size_t start = log_.size();
  std::size_t seen = 0;
  while (start > 0) {
    if (log_[start - 1] == '\n' && ++seen > lines) break;
    --start;
  }
  return log_.substr(start);
}
