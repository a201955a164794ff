#include "program/toolkit/action_answer.h"

#include <atk/atk.h>
#include <dbus/dbus.h>
#include <dlfcn.h>

#include <cstring>

#include "program/toolkit/action_requests.h"

namespace {

// A row of the bridge's table of the Action interface's methods.
using BusHandler = DBusMessage* (*)(DBusConnection*, DBusMessage*, void*);
struct BusMethod {
  BusHandler handler;
  const char* name;
};

BusHandler bridge_do_action = nullptr;

DBusMessage* answer_do_action(DBusConnection* bus, DBusMessage* message, void* object) {
  dbus_int32_t index = 0;
  // What is not the program's may run a dialog inside the asking: the
  // bridge answers first, as it does.
  if (!takes_requests(static_cast<AtkObject*>(object)) ||
      !dbus_message_get_args(message, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID))
    return bridge_do_action(bus, message, object);
  dbus_bool_t taken = atk_action_do_action(ATK_ACTION(object), index) ? TRUE : FALSE;
  DBusMessage* reply = dbus_message_new_method_return(message);
  if (reply) dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &taken, DBUS_TYPE_INVALID);
  return reply;
}

// The bridge copies its table of handlers when the toolkit starts it.
bool answer_on_the_bus() {
  void* bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!bridge) return false;
  auto* table = static_cast<BusMethod*>(dlsym(bridge, "methods"));
  // A handle's lookup also searches what the bridge loaded: only a table
  // defined in the bridge itself is its own.
  Dl_info where{};
  if (table && (!dladdr(table, &where) || !where.dli_fname ||
                !std::strstr(where.dli_fname, "libatk-bridge-2.0.so")))
    table = nullptr;
  BusMethod* do_action = nullptr;
  bool actions_table = false;
  for (int i = 0; table && i < 8 && table[i].name; ++i) {
    if (std::strcmp(table[i].name, "GetActions") == 0) actions_table = true;
    if (std::strcmp(table[i].name, "DoAction") == 0) do_action = &table[i];
  }
  if (actions_table && do_action && do_action->handler && do_action->handler != answer_do_action) {
    bridge_do_action = do_action->handler;
    do_action->handler = answer_do_action;
  }
  dlclose(bridge);
  return bridge_do_action != nullptr;
}

const bool answering = answer_on_the_bus();

}  // namespace

bool answers_assistive_requests() { return answering; }
