// A D-Bus session bus of the test's own and, on it, a real gnome-keyring-daemon serving the
// Secret Service, its login keyring made and unlocked with a test password. Nothing of the
// user's own session is touched: the bus, HOME and the runtime folder are the test's.
//
// The bus has no service files, so nothing is started on demand behind the test's back: a
// session made with Service::None is one on which no Secret Service answers. One made with
// Service::Silent has kelvarn-silent-secrets on the Secret Service's name: it takes every
// call and answers none.
//
// GLib keeps one connection to the session bus for the life of a process, so a process gets
// one session: a second throws. ctest runs every case in a process of its own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/TempFiles.h"

class ChildProcess;

class SecretServiceSession {
 public:
  enum class Service { Keyring, None, Silent };
  // Throws std::runtime_error when the bus or the daemon does not come up.
  explicit SecretServiceSession(Service service = Service::Keyring);
  ~SecretServiceSession();  // ends the daemon and the bus, and puts this process's variables back
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  const std::string& BusAddress() const { return address_; }
  // The folder holding everything the session and the keyring write (the keyring's files).
  const std::filesystem::path& Folder() const { return folder_.path(); }
  // What a child needs to reach this session; this process has them set already.
  std::map<std::string, std::optional<std::string>> Variables() const;
  // Service::Silent: the calls made to the service so far, one "interface.member" each.
  std::vector<std::string> CallsReceived() const;

 private:
  void WaitForService();

  TempDir folder_;
  std::unique_ptr<ChildProcess> bus_;
  std::unique_ptr<ChildProcess> keyring_;  // or the silent service
  std::string address_;
  std::map<std::string, std::optional<std::string>> saved_;  // this process's values before
};
