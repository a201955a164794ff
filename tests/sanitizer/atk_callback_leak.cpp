// Memory our own code loses in a callback that the accessibility bridge or
// the D-Bus library runs, beside the D-Bus calls the bridge itself loses.
// Built only with AddressSanitizer; needs a session bus (the test runs it
// under dbus-run-session). Each case passes when the sanitizer says what
// it must with the suppressions the suite runs with: lsan.supp names the
// D-Bus library's own allocation of a pending call, so the bridge's lost
// calls go unreported, and nothing there may hide a leak of ours made
// while the bridge or the library calls us.
//
//   atk_callback_leak bridge_only   a call given up on and never released,
//                                   as the bridge does when a screen
//                                   reader is slow to answer a key:
//                                   nothing reported
//   atk_callback_leak action        our ATK action, run through ATK from a
//                                   request dispatched while such a call
//                                   waits (as the bridge runs a screen
//                                   reader's request), loses memory:
//                                   reported
//   atk_callback_leak notify        our function told of a reply loses
//                                   memory: reported
//   atk_callback_leak notify_data   our free function of a notify's data,
//                                   run inside dbus_pending_call_set_notify
//                                   when the notify is replaced, loses
//                                   memory: reported
//
// One process holds both ends: a second connection to the bus answers for
// an object, as a screen reader and the program answer each other.

#include <atk/atk.h>
#include <dbus/dbus.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/wait_limit.h"

namespace {

// ---- an accessible button of ours, as the program's controls are ----

struct ProbeButton {
  AtkObject parent;
};
struct ProbeButtonClass {
  AtkObjectClass parent_class;
};

GType probe_button_get_type();
void probe_button_action_init(AtkActionIface* iface);
G_DEFINE_TYPE_WITH_CODE(ProbeButton, probe_button, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, probe_button_action_init))

void probe_button_init(ProbeButton*) {}
void probe_button_class_init(ProbeButtonClass*) {}

__attribute__((noinline)) void lose_in_action() {
  for (int i = 0; i < 64; ++i) {
    auto* lost = new std::string(200, 'x');
    std::printf("%zu ", lost->size());
  }
  std::printf("\n");
}

gboolean press(AtkAction*, gint) {
  lose_in_action();
  return TRUE;
}
gint action_count(AtkAction*) { return 1; }
const gchar* action_name(AtkAction*, gint) { return "click"; }

void probe_button_action_init(AtkActionIface* iface) {
  iface->do_action = press;
  iface->get_n_actions = action_count;
  iface->get_name = action_name;
}

// ---- the answering end ----

AtkObject* button = nullptr;
bool pressed = false;

// A request to press the button, never answered: the asking end gives up,
// as the bridge gives up on a screen reader that takes long over a key.
DBusHandlerResult press_asked(DBusConnection*, DBusMessage* message, void*) {
  if (!dbus_message_is_method_call(message, "probe.Probe", "Press")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  if (button) atk_action_do_action(ATK_ACTION(button), 0);
  pressed = true;
  return DBUS_HANDLER_RESULT_HANDLED;
}

DBusHandlerResult ping_asked(DBusConnection* connection, DBusMessage* message, void*) {
  if (!dbus_message_is_method_call(message, "probe.Probe", "Ping")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessage* reply = dbus_message_new_method_return(message);
  dbus_connection_send(connection, reply, nullptr);
  dbus_message_unref(reply);
  return DBUS_HANDLER_RESULT_HANDLED;
}

// ---- the asking end ----

bool told = false;

void tell(DBusPendingCall* pending, void*) {
  DBusMessage* reply = dbus_pending_call_steal_reply(pending);
  if (reply) dbus_message_unref(reply);
  told = true;
  dbus_pending_call_unref(pending);
}

__attribute__((noinline)) void lose_in_notify(DBusPendingCall* pending, void* data) {
  for (int i = 0; i < 64; ++i) std::printf("%zu ", (new std::string(200, 'n'))->size());
  std::printf("\n");
  tell(pending, data);
}

__attribute__((noinline)) void lose_in_free(void*) {
  for (int i = 0; i < 64; ++i) std::printf("%zu ", (new std::string(200, 'f'))->size());
  std::printf("\n");
}

void nothing_told(DBusPendingCall*, void*) {}

DBusMessage* call(DBusConnection* answering, const char* method) {
  return dbus_message_new_method_call(dbus_bus_get_unique_name(answering), "/probe", "probe.Probe", method);
}

// Turns both connections until `done`.
void turn(DBusConnection* asking, DBusConnection* answering, const bool& done) {
  const auto end = std::chrono::steady_clock::now() + test_support::kWaitLimit;
  while (!done && std::chrono::steady_clock::now() < end) {
    dbus_connection_read_write_dispatch(answering, 5);
    dbus_connection_read_write_dispatch(asking, 5);
  }
}

// What the bridge does with a key when the screen reader is slow: the call
// waits while requests are answered, is given up on and cancelled, and is
// never released. Whether the request ran meanwhile.
__attribute__((noinline)) bool give_up_on_a_call(DBusConnection* asking, DBusConnection* answering) {
  DBusMessage* message = call(answering, "Press");
  DBusPendingCall* pending = nullptr;
  pressed = false;
  if (dbus_connection_send_with_reply(asking, message, &pending, 9000) && pending) {
    dbus_pending_call_set_notify(pending, nothing_told, nullptr, nullptr);
    turn(asking, answering, pressed);
    dbus_pending_call_cancel(pending);
  }
  dbus_message_unref(message);
  return pressed;
}

// A call answered at once; `notify` is told of the reply.
void ask(DBusConnection* asking, DBusConnection* answering, bool replace_notify) {
  DBusMessage* message = call(answering, "Ping");
  DBusPendingCall* pending = nullptr;
  if (dbus_connection_send_with_reply(asking, message, &pending, 9000) && pending) {
    if (replace_notify) {
      // The first notify's data is freed, by our function, as the second
      // notify replaces it.
      dbus_pending_call_set_notify(pending, nothing_told, &told, lose_in_free);
      dbus_pending_call_set_notify(pending, tell, &told, nullptr);
    } else {
      dbus_pending_call_set_notify(pending, lose_in_notify, &told, nullptr);
    }
    turn(asking, answering, told);
  }
  dbus_message_unref(message);
  std::printf("%s\n", told ? "told" : "not told");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string which = argc > 1 ? argv[1] : "";
  if (which != "bridge_only" && which != "action" && which != "notify" && which != "notify_data") {
    std::fprintf(stderr, "no such case\n");
    return 2;
  }
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* asking = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
  DBusConnection* answering = asking ? dbus_bus_get_private(DBUS_BUS_SESSION, &error) : nullptr;
  if (!answering) {
    std::fprintf(stderr, "no session bus: %s\n", error.message ? error.message : "");
    return 1;
  }
  dbus_connection_set_exit_on_disconnect(asking, FALSE);
  dbus_connection_set_exit_on_disconnect(answering, FALSE);
  const DBusObjectPathVTable presses{nullptr, press_asked, nullptr, nullptr, nullptr, nullptr};
  const DBusObjectPathVTable pings{nullptr, ping_asked, nullptr, nullptr, nullptr, nullptr};
  const bool pinging = which == "notify" || which == "notify_data";
  dbus_connection_register_object_path(answering, "/probe", pinging ? &pings : &presses, nullptr);

  if (which == "bridge_only") {
    int ran = 0;
    for (int i = 0; i < 8; ++i) ran += give_up_on_a_call(asking, answering) ? 1 : 0;
    std::printf("given up on 8 calls, %d after their request ran\n", ran);
  } else if (which == "action") {
    button = ATK_OBJECT(g_object_new(probe_button_get_type(), nullptr));
    std::printf("%s\n", give_up_on_a_call(asking, answering) ? "pressed" : "not pressed");
    g_object_unref(button);
  } else {
    ask(asking, answering, which == "notify_data");
  }
  dbus_connection_close(asking);
  dbus_connection_close(answering);
  dbus_connection_unref(asking);
  dbus_connection_unref(answering);
  std::fflush(stdout);
  return 0;
}
