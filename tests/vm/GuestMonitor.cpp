// QMP: one JSON object a line each way. Replies carry "return" or "error"; anything with
// "event" may come in between and is kept for WaitForEvent.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/vm/Guest.h"

namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsUntil(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool IsEvent(const nlohmann::json& message) {
  return message.is_object() && message.contains("event");
}

}  // namespace

GuestMonitor::GuestMonitor(const std::string& socketPath, std::chrono::milliseconds limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof address.sun_path) {
    throw std::runtime_error("QMP socket path too long: " + socketPath);
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const auto deadline = Clock::now() + limit;
  // QEMU makes the socket early in its start, but not before we look for it.
  while (true) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    if (Clock::now() >= deadline) {
      throw std::runtime_error("QMP socket " + socketPath + ": " + std::strerror(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const nlohmann::json greeting = nlohmann::json::parse(NextLine(deadline), nullptr, false);
  if (!greeting.is_object() || !greeting.contains("QMP")) {
    throw std::runtime_error("QMP sent no greeting");
  }
  if (!Execute({{"execute", "qmp_capabilities"}},
               std::chrono::milliseconds(MillisecondsUntil(deadline)))
           .contains("return")) {
    throw std::runtime_error("QMP refused its capabilities negotiation");
  }
}

GuestMonitor::~GuestMonitor() {
  if (fd_ >= 0) ::close(fd_);
}

std::string GuestMonitor::NextLine(Clock::time_point deadline) {
  while (true) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd waiting{fd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, MillisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

nlohmann::json GuestMonitor::Execute(const nlohmann::json& command,
                                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string line = command.dump() + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return nullptr;
    done += static_cast<std::size_t>(put);
  }
  while (true) {
    const std::string text = NextLine(deadline);
    if (text.empty()) return nullptr;
    nlohmann::json reply = nlohmann::json::parse(text, nullptr, false);
    if (!IsEvent(reply)) return reply;
    events_.push_back(std::move(reply));
  }
}

bool GuestMonitor::WaitForEvent(const std::string& name, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (true) {
    for (auto event = events_.begin(); event != events_.end(); ++event) {
      if ((*event)["event"] != name) continue;
      // Forgotten with the events that came before it.
      events_.erase(events_.begin(), event + 1);
      return true;
    }
    const std::string line = NextLine(deadline);
    if (line.empty()) return false;
    nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
    if (IsEvent(message)) events_.push_back(std::move(message));
  }
}
