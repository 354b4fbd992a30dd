// kelvarn-silent-secrets: takes the name org.freedesktop.secrets on the session bus and never
// answers a call made to it, as a Secret Service that hangs does. Each call it swallows is
// one line on standard output ("interface.member"), so that a test can count them.
//
// GDBus answers calls to objects nobody registered with an error of its own; a filter that
// drops every incoming call before that keeps the silence.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

GDBusMessage* Swallow(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const std::string line = std::string(interface != nullptr ? interface : "") + "." +
                           (member != nullptr ? member : "") + "\n";
  // The filter runs on GDBus's own thread: one write(2) keeps each line whole.
  if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::perror("kelvarn-silent-secrets: write");
  }
  g_object_unref(message);
  return nullptr;
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "kelvarn-silent-secrets: no session bus: %s\n", error->message);
    return 1;
  }
  g_dbus_connection_add_filter(bus, Swallow, nullptr, nullptr);
  // DO_NOT_QUEUE (4): the name is ours at once, or the run is no test of anything.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "kelvarn-silent-secrets: RequestName: %s\n", error->message);
    return 1;
  }
  guint32 outcome = 0;
  g_variant_get(reply, "(u)", &outcome);
  g_variant_unref(reply);
  // 1: DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER.
  if (outcome != 1) {
    std::fprintf(stderr, "kelvarn-silent-secrets: the name is someone else's (%u)\n", outcome);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
