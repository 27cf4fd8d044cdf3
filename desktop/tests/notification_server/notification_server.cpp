// A program of the tests, never installed: a desktop notification server on the session bus that
// records every notification it is asked to show, one JSON line each ({"app", "summary",
// "body"}), and runs the program under test once it owns the server's name, so nothing the
// program shows can come before it. With --markup it says it reads bodies as markup. With
// --absent it owns nothing and runs the program at once: a session with no notification server.
// It writes the program's process number to the pid file
// and ends with the program's exit code.
//
//   pelorin-notification-server --record FILE --pid FILE [--markup | --absent] -- PROGRAM [WORD...]
#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* OBJECT = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetServerInformation">
      <arg name="name" type="s" direction="out"/>
      <arg name="vendor" type="s" direction="out"/>
      <arg name="version" type="s" direction="out"/>
      <arg name="spec_version" type="s" direction="out"/>
    </method>
    <method name="GetCapabilities">
      <arg name="capabilities" type="as" direction="out"/>
    </method>
    <method name="Notify">
      <arg name="app_name" type="s" direction="in"/>
      <arg name="replaces_id" type="u" direction="in"/>
      <arg name="app_icon" type="s" direction="in"/>
      <arg name="summary" type="s" direction="in"/>
      <arg name="body" type="s" direction="in"/>
      <arg name="actions" type="as" direction="in"/>
      <arg name="hints" type="a{sv}" direction="in"/>
      <arg name="expire_timeout" type="i" direction="in"/>
      <arg name="id" type="u" direction="out"/>
    </method>
    <method name="CloseNotification">
      <arg name="id" type="u" direction="in"/>
    </method>
    <signal name="NotificationClosed">
      <arg name="id" type="u"/>
      <arg name="reason" type="u"/>
    </signal>
  </interface>
</node>)";

struct Server {
  std::string record;
  std::string pid_file;
  std::vector<std::string> program;
  GMainLoop* loop = nullptr;
  GDBusNodeInfo* node = nullptr;
  bool markup = false;
  guint last_id = 0;
  int exit_code = 1;
};

// Each notification as one whole line, written before the answer goes back.
void record(const Server& server, const char* app, const char* summary, const char* body) {
  const nlohmann::json line{{"app", app}, {"summary", summary}, {"body", body}};
  std::ofstream out(server.record, std::ios::app | std::ios::binary);
  out << line.dump() << "\n";
}

void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(ssss)", "pelorin-test-server", "pelorin", "1", "1.2"));
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    // Bodies are recorded exactly as they were sent either way.
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&caps, "s", "body");
    if (server.markup) g_variant_builder_add(&caps, "s", "body-markup");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (std::strcmp(method, "Notify") == 0) {
    const gchar* app = nullptr;
    guint32 replaces = 0;
    const gchar* icon = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 expires = 0;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &expires);
    record(server, app, summary, body);
    g_variant_unref(actions);
    g_variant_unref(hints);
    const guint id = replaces != 0 ? replaces : ++server.last_id;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Closed by a call to CloseNotification.
    g_dbus_connection_emit_signal(connection, nullptr, OBJECT, NAME, "NotificationClosed",
                                  g_variant_new("(uu)", id, 3u), nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

const GDBusInterfaceVTable VTABLE{on_call, nullptr, nullptr, {}};

void on_child_end(GPid pid, gint status, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  server.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_spawn_close_pid(pid);
  g_main_loop_quit(server.loop);
}

void start_program(Server& server) {
  std::vector<char*> argv;
  for (std::string& word : server.program) argv.push_back(word.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], error->message);
    g_error_free(error);
    server.exit_code = 127;
    g_main_loop_quit(server.loop);
    return;
  }
  // Whole or not at all: the test reads it as soon as it is there.
  const std::string partial = server.pid_file + ".part";
  std::ofstream(partial) << pid << "\n";
  std::filesystem::rename(partial, server.pid_file);
  g_child_watch_add(pid, on_child_end, &server);
}

void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, OBJECT, server.node->interfaces[0], &VTABLE, &server, nullptr,
                                        &error) == 0) {
    std::fprintf(stderr, "cannot serve %s: %s\n", OBJECT, error->message);
    g_error_free(error);
    g_main_loop_quit(server.loop);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer data) { start_program(*static_cast<Server*>(data)); }

void on_name_lost(GDBusConnection*, const gchar*, gpointer data) {
  Server& server = *static_cast<Server*>(data);
  std::fprintf(stderr, "the name %s is not ours\n", NAME);
  g_main_loop_quit(server.loop);
}

gboolean start_at_once(gpointer data) {
  start_program(*static_cast<Server*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  Server server;
  bool absent = false;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word == "--record" && i + 1 < argc) {
      server.record = argv[++i];
    } else if (word == "--pid" && i + 1 < argc) {
      server.pid_file = argv[++i];
    } else if (word == "--markup") {
      server.markup = true;
    } else if (word == "--absent") {
      absent = true;
    } else {
      std::fprintf(stderr, "unknown word: %s\n", argv[i]);
      return 2;
    }
  }
  for (; i < argc; ++i) server.program.emplace_back(argv[i]);
  if (server.record.empty() || server.pid_file.empty() || server.program.empty()) {
    std::fprintf(stderr, "usage: %s --record FILE --pid FILE [--markup | --absent] -- PROGRAM [WORD...]\n", argv[0]);
    return 2;
  }
  server.loop = g_main_loop_new(nullptr, FALSE);
  server.node = g_dbus_node_info_new_for_xml(INTERFACE, nullptr);
  guint owner = 0;
  if (absent) {
    g_idle_add(start_at_once, &server);
  } else {
    owner = g_bus_own_name(G_BUS_TYPE_SESSION, NAME, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_bus, on_name, on_name_lost,
                           &server, nullptr);
  }
  g_main_loop_run(server.loop);
  if (owner != 0) g_bus_unown_name(owner);
  g_dbus_node_info_unref(server.node);
  g_main_loop_unref(server.loop);
  return server.exit_code;
}
