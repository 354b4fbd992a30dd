// The access code's store on Linux: the Secret Service (GNOME Keyring, KDE Wallet), through
// libsecret, in the user's default collection (the login keyring).
//
// The store is absent, not failing, where no one would expect one: no D-Bus session at all
// (a console or SSH login), or a session bus on which no Secret Service can be started.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "device/AccessCodeStore.h"

namespace {

constexpr const char* Label = "Kelvarn Firmware Loader boot-loader access code";

// Our entry is found by this attribute; the schema's name keeps other programs' items with
// the same attribute apart.
const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.kelvarn.FirmwareLoader.BootAccessCode";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}
constexpr const char* Purpose = "boot-loader access code";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Without a session bus address GLib would try to autolaunch a bus (and leave a daemon
// behind) or wait for X11; neither belongs in a click.
bool HasSessionBus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat info {};
  const std::string socket = std::string(runtime) + "/bus";
  return ::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// The one place where a GLib error becomes the program's words.
StoreResult Decode(const GError* error) {
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_UNKNOWN_OBJECT:
      case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      case G_DBUS_ERROR_UNKNOWN_METHOD:
        return {StoreStatus::Absent, "no Secret Service answers in this D-Bus session"};
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return {StoreStatus::Absent, "the Secret Service did not answer in time"};
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_AUTH_FAILED:
        return {StoreStatus::Failed, "the Secret Service denied access"};
      default:
        break;
    }
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_CLOSED:
        return {StoreStatus::Absent, "the D-Bus session cannot be reached"};
      case G_IO_ERROR_CANCELLED:
        return {StoreStatus::Failed, "the request to the Secret Service was cancelled"};
      default:
        break;
    }
  }
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED:
        return {StoreStatus::Failed, "the keyring is locked"};
      case SECRET_ERROR_NO_SUCH_OBJECT:
        return {StoreStatus::Failed, "the keyring has no default collection"};
      default:
        break;
    }
  }
  // Anything else keeps GLib's words: they are the only ones that say what went wrong.
  return {StoreStatus::Failed, std::string("the Secret Service failed: ") + error->message};
}

StoreResult NoBus() {
  return {StoreStatus::Absent, "there is no D-Bus session (DBUS_SESSION_BUS_ADDRESS is not set)"};
}

}  // namespace

const char* StoreName() { return "the Secret Service"; }

const char* StoreEntryName() {
  return "the item \"Kelvarn Firmware Loader boot-loader access code\" of the login keyring";
}

StoreResult ReadStoredCode(std::string& code) {
  if (!HasSessionBus()) return NoBus();
  GError* raw = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &raw, "purpose", Purpose, nullptr);
  const ErrorPtr error(raw);
  if (error) return Decode(error.get());
  if (found == nullptr) return {StoreStatus::NotFound, ""};
  code.assign(found);
  // Clears the memory before freeing it.
  secret_password_free(found);
  return {StoreStatus::Done, ""};
}

StoreResult WriteStoredCode(const std::string& code) {
  if (!HasSessionBus()) return NoBus();
  GError* raw = nullptr;
  const gboolean stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, Label, code.c_str(), nullptr,
                                 &raw, "purpose", Purpose, nullptr);
  const ErrorPtr error(raw);
  if (error) return Decode(error.get());
  if (!stored) return {StoreStatus::Failed, "the Secret Service did not keep the code"};
  return {StoreStatus::Done, ""};
}

StoreResult DeleteStoredCode() {
  if (!HasSessionBus()) return NoBus();
  GError* raw = nullptr;
  const gboolean removed =
      secret_password_clear_sync(Schema(), nullptr, &raw, "purpose", Purpose, nullptr);
  const ErrorPtr error(raw);
  if (error) return Decode(error.get());
  if (!removed) return {StoreStatus::NotFound, ""};
  return {StoreStatus::Done, ""};
}
