// The access code's store on Linux: the Secret Service (GNOME Keyring, KDE Wallet), through
// libsecret, in the user's default collection (the login keyring).
//
// The store is absent, not failing, where no one would expect one: no D-Bus session at all
// (a console or SSH login), or a session bus on which no Secret Service can be started,
// or one that does not answer in time.
//
// libsecret's blocking calls wait for D-Bus's own time-out (25 s, and a lookup makes two
// calls), on the caller's thread. Its asynchronous forms are used instead, on a main context
// of our own that this thread iterates: the wait's limit cancels the call, and the caller's
// `meanwhile` runs between iterations. The limit covers the whole call, so a locked keyring's
// unlock prompt that the user leaves open longer than that is dismissed with it.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <chrono>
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

StoreResult TimedOut() {
  return {StoreStatus::Absent, "the Secret Service did not answer in time"};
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
        return TimedOut();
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
      case G_IO_ERROR_TIMED_OUT:
        return TimedOut();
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

// One asynchronous libsecret call and the main context it completes on, pushed as this
// thread's default while it lasts so that libsecret's chain of D-Bus calls lands there.
// Held on the heap: when a service ignores even the cancel, the call is left behind with its
// context, which is never iterated again, so its callback never runs.
class Pending {
 public:
  Pending() : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~Pending() {
    if (result_ != nullptr) g_object_unref(result_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  GCancellable* Cancellable() const { return cancellable_; }
  static void Done(GObject*, GAsyncResult* result, gpointer self) {
    static_cast<Pending*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
  }

  // Iterates the context until the call is done. At the limit the call is cancelled and
  // given as long again to end; nullptr when it did not. Either way the context is popped.
  GAsyncResult* Wait(const StoreWait& wait) {
    using Clock = std::chrono::steady_clock;
    // A tick wakes the iteration so that `meanwhile` runs while D-Bus is silent.
    GSource* tick = g_timeout_source_new(10);
    g_source_set_callback(
        tick, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(tick, context_);
    const Clock::time_point start = Clock::now();
    while (result_ == nullptr) {
      const Clock::duration waited = Clock::now() - start;
      if (!timedOut_ && waited >= wait.limit) {
        timedOut_ = true;
        g_cancellable_cancel(cancellable_);
      }
      if (timedOut_ && waited >= 2 * wait.limit) break;
      g_main_context_iteration(context_, TRUE);
      if (wait.meanwhile) wait.meanwhile();
    }
    g_source_destroy(tick);
    g_source_unref(tick);
    // What the call left to do on this context after its result (GDBus's own tidying up)
    // runs now: the context is never iterated again.
    if (result_ != nullptr) {
      while (g_main_context_iteration(context_, FALSE)) {
      }
    }
    g_main_context_pop_thread_default(context_);
    return result_;
  }
  // The limit passed: a cancelled outcome means "no answer in time", not the user's cancel.
  bool TimedOutWaiting() const { return timedOut_; }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GAsyncResult* result_ = nullptr;
  bool timedOut_ = false;
};

// Runs one call: `start` begins it with the cancellable and callback given, `finish` takes
// its result. A call that never ended is left behind (see Pending).
template <typename Start, typename Finish>
StoreResult Bounded(const StoreWait& wait, Start start, Finish finish) {
  auto pending = std::make_unique<Pending>();
  start(pending->Cancellable(), &Pending::Done, pending.get());
  GAsyncResult* result = pending->Wait(wait);
  if (result == nullptr) {
    pending.release();  // NOLINT: deliberately leaked with the call that may still touch it
    return TimedOut();
  }
  GError* raw = nullptr;
  StoreResult outcome = finish(result, &raw);
  const ErrorPtr error(raw);
  if (!error) return outcome;
  if (pending->TimedOutWaiting() && g_error_matches(raw, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    return TimedOut();
  }
  return Decode(error.get());
}

StoreResult NoBus() {
  return {StoreStatus::Absent, "there is no D-Bus session (DBUS_SESSION_BUS_ADDRESS is not set)"};
}

}  // namespace

const char* StoreName() { return "the Secret Service"; }

const char* StoreEntryName() {
  return "the item \"Kelvarn Firmware Loader boot-loader access code\" of the login keyring";
}

StoreResult ReadStoredCode(std::string& code, const StoreWait& wait) {
  if (!HasSessionBus()) return NoBus();
  return Bounded(
      wait,
      [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_lookup(Schema(), cancellable, done, data, "purpose", Purpose, nullptr);
      },
      [&code](GAsyncResult* result, GError** error) -> StoreResult {
        gchar* found = secret_password_lookup_finish(result, error);
        if (found == nullptr) return {StoreStatus::NotFound, ""};
        code.assign(found);
        // Clears the memory before freeing it.
        secret_password_free(found);
        return {StoreStatus::Done, ""};
      });
}

StoreResult WriteStoredCode(const std::string& code, const StoreWait& wait) {
  if (!HasSessionBus()) return NoBus();
  return Bounded(
      wait,
      [&code](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_store(Schema(), SECRET_COLLECTION_DEFAULT, Label, code.c_str(), cancellable,
                              done, data, "purpose", Purpose, nullptr);
      },
      [](GAsyncResult* result, GError** error) -> StoreResult {
        if (!secret_password_store_finish(result, error)) {
          return {StoreStatus::Failed, "the Secret Service did not keep the code"};
        }
        return {StoreStatus::Done, ""};
      });
}

StoreResult DeleteStoredCode(const StoreWait& wait) {
  if (!HasSessionBus()) return NoBus();
  return Bounded(
      wait,
      [](GCancellable* cancellable, GAsyncReadyCallback done, gpointer data) {
        secret_password_clear(Schema(), cancellable, done, data, "purpose", Purpose, nullptr);
      },
      [](GAsyncResult* result, GError** error) -> StoreResult {
        if (!secret_password_clear_finish(result, error)) return {StoreStatus::NotFound, ""};
        return {StoreStatus::Done, ""};
      });
}
