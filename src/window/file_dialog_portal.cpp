// SPDX-License-Identifier: MIT
// GDBus, not sd-bus: the portals themselves are GLib programs, GVariant builds the portal's
// a{sv} options and reads its Response signal in a few lines, and GLib's main context can be
// driven from outside by its prepare/query/check/dispatch steps, which is how its events are
// taken into Tk's event loop here. GDBus reads the socket on a worker thread of its own and
// hands every reply and signal to the main context of this module, whose callbacks run on
// Tk's thread; no other thread ever sees Tk.
#include "file_dialog_portal.hpp"

#include <gio/gio.h>
#include <poll.h>
#include <sys/stat.h>
#include <tcl.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string_view>

namespace tessolan::portal {

namespace {

constexpr char portal_name[] = "org.freedesktop.portal.Desktop";
constexpr char portal_path[] = "/org/freedesktop/portal/desktop";
constexpr char file_chooser_interface[] = "org.freedesktop.portal.FileChooser";
// How long the bus and the portal may take to answer, and the request for a dialog to be
// taken: a desktop answers in milliseconds, a portal being started on demand within a second
// or two. The dialog itself waits for the user as long as the user takes.
constexpr gint answer_time_ms = 5000;

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantRelease {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GMainContextRelease {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectRelease>;
using Cancellable = std::unique_ptr<GCancellable, GObjectRelease>;
using Error = std::unique_ptr<GError, GErrorRelease>;
using Variant = std::unique_ptr<GVariant, GVariantRelease>;


// The bus connection and what is known of the portal, for the program's life. The main
// context outlives the connection, whose sources are attached to it.
struct PortalState {
  std::unique_ptr<GMainContext, GMainContextRelease> context{g_main_context_new()};
  Connection connection;
  bool asked = false;
  bool available = false;
};

PortalState& state() {
  static PortalState portal;
  return portal;
}

// The main context of every bus callback of this module.
GMainContext* bus_context() { return state().context.get(); }

// While it lives, GDBus calls made on this thread deliver their callbacks to bus_context().
class InBusContext {
 public:
  InBusContext() { g_main_context_push_thread_default(bus_context()); }
  ~InBusContext() { g_main_context_pop_thread_default(bus_context()); }
  InBusContext(const InBusContext&) = delete;
  InBusContext& operator=(const InBusContext&) = delete;
};

void wake_tcl(ClientData, int) {}
void wake_tcl_timer(ClientData) {}

int tcl_mask(gushort events) {
  int mask = 0;
  if (events & (G_IO_IN | G_IO_HUP | G_IO_ERR)) mask |= TCL_READABLE;
  if (events & G_IO_OUT) mask |= TCL_WRITABLE;
  if (events & G_IO_PRI) mask |= TCL_EXCEPTION;
  return mask;
}

// Handles Tk's events and the bus context's, one at a time, until done() holds. Each round
// asks the context which descriptors it watches and how long it may sleep, lets Tcl's notifier
// wait on those descriptors besides its own (file handlers that only wake it, and a timer),
// then has the context check and dispatch what became ready. A Tk event may end the program
// in between (the window closed): that ends this wait too.
void wait_until(const std::function<bool()>& done) {
  GMainContext* context = bus_context();
  g_main_context_acquire(context);
  std::vector<GPollFD> fds(4);
  while (!done()) {
    gint max_priority = 0;
    g_main_context_prepare(context, &max_priority);
    gint timeout = -1;
    gint count = 0;
    while ((count = g_main_context_query(context, max_priority, &timeout, fds.data(), static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size())) {
      fds.resize(static_cast<std::size_t>(count));
    }
    for (gint i = 0; i < count; ++i) Tcl_CreateFileHandler(fds[i].fd, tcl_mask(fds[i].events), wake_tcl, nullptr);
    const Tcl_TimerToken timer = timeout > 0 ? Tcl_CreateTimerHandler(timeout, wake_tcl_timer, nullptr) : nullptr;
    Tcl_DoOneEvent(timeout == 0 ? TCL_ALL_EVENTS | TCL_DONT_WAIT : TCL_ALL_EVENTS);
    if (timer != nullptr) Tcl_DeleteTimerHandler(timer);
    for (gint i = 0; i < count; ++i) Tcl_DeleteFileHandler(fds[i].fd);
    for (gint i = 0; i < count; ++i) fds[i].revents = 0;
    poll(reinterpret_cast<pollfd*>(fds.data()), static_cast<nfds_t>(count), 0);
    if (g_main_context_check(context, max_priority, fds.data(), count)) g_main_context_dispatch(context);
  }
  g_main_context_release(context);
}

// The session bus's address, as D-Bus clients find it: DBUS_SESSION_BUS_ADDRESS, else the
// socket that systemd's user session keeps in XDG_RUNTIME_DIR. None otherwise; GLib would
// then start a bus of its own (dbus-launch), which has no portal.
std::optional<std::string> session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  if (runtime_dir == nullptr || *runtime_dir == '\0') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat status {};
  if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string unix_address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return unix_address;
}

std::string text_of(const Error& error) { return error ? error->message : "no reason given"; }


void say_which_dialogs(const std::string& which) { std::cerr << "file dialogs: " << which << std::endl; }

void give_up_on_portal(const std::string& why) {
  state().available = false;
  say_which_dialogs("Tk's from now on (" + why + ")");
}

// Connects to the session bus; none when it does not answer within answer_time_ms. GDBus
// waits up to 25 seconds for a bus's greeting (Hello) and does not cancel that wait, so the
// outcome is shared with the callback, which may come after this has given up.
Connection connect_to_bus(const std::string& address, Error& error) {
  struct Outcome {
    bool done = false;
    bool abandoned = false;
    GDBusConnection* connection = nullptr;
    GError* error = nullptr;
  };
  auto outcome = std::make_shared<Outcome>();
  {
    const InBusContext in_context;
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          const std::unique_ptr<std::shared_ptr<Outcome>> shared(static_cast<std::shared_ptr<Outcome>*>(data));
          Outcome& outcome = **shared;
          outcome.connection = g_dbus_connection_new_for_address_finish(result, &outcome.error);
          outcome.done = true;
          if (outcome.abandoned) {
            if (outcome.connection != nullptr) g_object_unref(outcome.connection);
            if (outcome.error != nullptr) g_error_free(outcome.error);
          }
        },
        new std::shared_ptr<Outcome>(outcome));
  }
  bool timed_out = false;
  GSource* timeout = g_timeout_source_new(static_cast<guint>(answer_time_ms));
  g_source_set_callback(
      timeout,
      [](gpointer timed_out) -> gboolean {
        *static_cast<bool*>(timed_out) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out, nullptr);
  g_source_attach(timeout, bus_context());
  wait_until([&] { return outcome->done || timed_out; });
  g_source_destroy(timeout);
  g_source_unref(timeout);
  if (!outcome->done) {
    outcome->abandoned = true;
    error.reset(g_error_new(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no answer within %d seconds", answer_time_ms / 1000));
    return nullptr;
  }
  error.reset(outcome->error);
  if (outcome->connection != nullptr) g_dbus_connection_set_exit_on_close(outcome->connection, FALSE);
  return Connection(outcome->connection);
}

// Calls a method of the portal and waits for its reply, at most answer_time_ms.
Variant call_portal(const char* interface, const char* method, GVariant* arguments, const GVariantType* reply_type,
                    Error& error) {
  struct Outcome {
    bool done = false;
    GVariant* reply = nullptr;
    GError* error = nullptr;
  } outcome;
  {
    const InBusContext in_context;
    g_dbus_connection_call(
        state().connection.get(), portal_name, portal_path, interface, method, arguments, reply_type,
        G_DBUS_CALL_FLAGS_NONE, answer_time_ms, nullptr,
        [](GObject* connection, GAsyncResult* result, gpointer data) {
          auto* outcome = static_cast<Outcome*>(data);
          outcome->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, &outcome->error);
          outcome->done = true;
        },
        &outcome);
  }
  wait_until([&] { return outcome.done; });
  error.reset(outcome.error);
  return Variant(outcome.reply);
}

// A signal subscription of the bus connection, ended with its handle.
class Subscription {
 public:
  Subscription(const char* sender, const char* interface, const char* member, const char* path, const char* arg0,
               GDBusSignalCallback callback, gpointer data) {
    const InBusContext in_context;
    id_ = g_dbus_connection_signal_subscribe(state().connection.get(), sender, interface, member, path, arg0,
                                             G_DBUS_SIGNAL_FLAGS_NONE, callback, data, nullptr);
  }
  ~Subscription() { g_dbus_connection_signal_unsubscribe(state().connection.get(), id_); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  guint id_ = 0;
};

// The object path at which the portal will answer a request made with `token`: its Response
// signal may come before the method's reply, so it is listened to before the request is made.
std::string request_path(const std::string& token) {
  std::string sender = g_dbus_connection_get_unique_name(state().connection.get());
  sender.erase(0, 1);  // the leading ':'
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(portal_path) + "/request/" + sender + "/" + token;
}

// A valid UTF-8 text for a D-Bus string: the title, label or name with any byte that is no
// UTF-8 replaced, as the bus would refuse the whole message.
std::string valid_text(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// The portal's FileChooser options (a{sv}) for a question.
GVariant* options_of(const ChooserQuestion& question, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  if (!question.save) g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(question.multiple));
  // Filters: a(sa(us)), each pattern given as a glob (0) rather than a MIME type (1).
  auto filter_of = [](const FileFilter& filter) {
    GVariantBuilder patterns;
    g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
    for (const std::string& pattern : filter.patterns) g_variant_builder_add(&patterns, "(us)", 0u, valid_text(pattern).c_str());
    return g_variant_new("(sa(us))", valid_text(filter.label).c_str(), &patterns);
  };
  if (!question.filters.empty()) {
    GVariantBuilder filters;
    g_variant_builder_init(&filters, G_VARIANT_TYPE("a(sa(us))"));
    for (const FileFilter& filter : question.filters) g_variant_builder_add_value(&filters, filter_of(filter));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_builder_end(&filters));
    g_variant_builder_add(&options, "{sv}", "current_filter", filter_of(question.filters.front()));
  }
  // A byte string with its terminating NUL, as the portal wants a path.
  if (!question.current_folder.empty()) {
    g_variant_builder_add(&options, "{sv}", "current_folder", g_variant_new_bytestring(question.current_folder.c_str()));
  }
  if (question.save && !question.current_name.empty()) {
    g_variant_builder_add(&options, "{sv}", "current_name", g_variant_new_string(valid_text(question.current_name).c_str()));
  }
  return g_variant_builder_end(&options);
}

}  // namespace

bool file_chooser_available() {
  PortalState& portal = state();
  if (portal.asked) return portal.available;
  portal.asked = true;
  const std::optional<std::string> address = session_bus_address();
  if (!address) {
    say_which_dialogs("Tk's (no session bus: DBUS_SESSION_BUS_ADDRESS is not set)");
    return false;
  }
  Error error;
  portal.connection = connect_to_bus(*address, error);
  if (!portal.connection) {
    say_which_dialogs("Tk's (cannot connect to the session bus at " + *address + ": " + text_of(error) + ")");
    return false;
  }
  const Variant version =
      call_portal("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", file_chooser_interface, "version"),
                  G_VARIANT_TYPE("(v)"), error);
  if (!version) {
    say_which_dialogs("Tk's (the session bus has no desktop portal with a file chooser: " + text_of(error) + ")");
    return false;
  }
  portal.available = true;
  say_which_dialogs("the desktop's, through the XDG desktop portal");
  return true;
}

std::optional<std::vector<std::string>> ask(const ChooserQuestion& question) {
  static unsigned requests = 0;
  const std::string token = "tessolan" + std::to_string(++requests);
  struct Outcome {
    bool answered = false;
    bool portal_gone = false;
    guint32 response = 2;
    Variant results;
  } outcome;
  const GDBusSignalCallback on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                             GVariant* parameters, gpointer data) {
    auto* outcome = static_cast<Outcome*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &outcome->response, &results);
    outcome->results.reset(results);
    outcome->answered = true;
  };
  // The portal ending while its dialog is open (it crashed, or its bus went away) answers
  // nothing: the question goes to Tk's dialog then.
  const Subscription portal_watch(
      "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", portal_name,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        const gchar* new_owner = nullptr;
        g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
        if (new_owner != nullptr && *new_owner == '\0') static_cast<Outcome*>(data)->portal_gone = true;
      },
      &outcome);
  const gulong closed_handler =
      g_signal_connect(state().connection.get(), "closed",
                       G_CALLBACK(+[](GDBusConnection*, gboolean, GError*, gpointer data) {
                         static_cast<Outcome*>(data)->portal_gone = true;
                       }),
                       &outcome);
  struct ClosedHandler {
    gulong id;
    ~ClosedHandler() { g_signal_handler_disconnect(state().connection.get(), id); }
  } closed_watch{closed_handler};

  std::string expected_path = request_path(token);
  auto response_watch = std::make_unique<Subscription>(portal_name, "org.freedesktop.portal.Request", "Response",
                                                       expected_path.c_str(), nullptr, on_response, &outcome);
  Error error;
  const Variant reply = call_portal(
      file_chooser_interface, question.save ? "SaveFile" : "OpenFile",
      g_variant_new("(ss@a{sv})", valid_text(question.parent_window).c_str(), valid_text(question.title).c_str(),
                    options_of(question, token)),
      G_VARIANT_TYPE("(o)"), error);
  if (!reply) {
    give_up_on_portal("the desktop portal did not open its dialog: " + text_of(error));
    return std::nullopt;
  }
  // Portals before version 0.9 answered at a path of their own choice.
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  if (expected_path != handle && !outcome.answered) {
    expected_path = handle;
    response_watch = std::make_unique<Subscription>(portal_name, "org.freedesktop.portal.Request", "Response",
                                                    expected_path.c_str(), nullptr, on_response, &outcome);
  }
  wait_until([&] { return outcome.answered || outcome.portal_gone; });
  if (!outcome.answered) {
    give_up_on_portal("the desktop portal ended while its dialog was open");
    return std::nullopt;
  }
  // 0: chosen; 1: cancelled; 2: ended otherwise (closed by the desktop, say), as a Cancel.
  std::vector<std::string> uris;
  if (outcome.response != 0) return uris;
  const gchar** chosen = nullptr;
  if (g_variant_lookup(outcome.results.get(), "uris", "^a&s", &chosen)) {
    for (const gchar** uri = chosen; *uri != nullptr; ++uri) uris.emplace_back(*uri);
    g_free(chosen);
  }
  return uris;
}

}  // namespace tessolan::portal
