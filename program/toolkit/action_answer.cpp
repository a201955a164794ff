#include "program/toolkit/action_answer.h"

#include <atk/atk.h>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/log.h"
#include "program/toolkit/action_requests.h"

namespace action_answer_detail {
namespace {

using BusHandler = DBusMessage* (*)(DBusConnection*, DBusMessage*, void*);

// The rows of this system's bridge, in its order, then an empty row.
constexpr const char* kRows[] = {"GetDescription", "GetName",    "GetLocalizedName",
                                 "GetKeyBinding",  "GetActions", "DoAction"};
constexpr std::size_t kRowCount = std::size(kRows);
constexpr std::size_t kDoAction = kRowCount - 1;

BusHandler bridge_do_action = nullptr;  // set once the answer is in

// ---- the process's map ----

struct Mapping {
  std::uintptr_t start = 0, end = 0;
  char perms[5] = {};
};

// Far more than a process of this program maps (some 1,500 lines).
constexpr std::size_t kMapBytes = 8u << 20;

// The process's mappings; none when the map cannot be read whole.
std::optional<std::vector<Mapping>> process_map() {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[16384];
  ssize_t n = 0;
  while (text.size() <= kMapBytes && ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
    if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
  close(fd);
  if (n < 0 || text.size() > kMapBytes) return std::nullopt;
  std::vector<Mapping> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    Mapping m;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &m.start, &m.end, m.perms) == 3 && m.start < m.end)
      out.push_back(m);
  }
  return out;
}

// Whether [`p`, `p` + `size`) lies in one mapping with permission `perm`
// ('r', 'w' or 'x').
bool lies_in(const std::vector<Mapping>& map, const void* p, std::size_t size, char perm) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const int field = perm == 'r' ? 0 : perm == 'w' ? 1 : 2;
  for (const Mapping& m : map)
    if (at >= m.start && at < m.end) return m.end - at >= size && m.perms[field] == perm;
  return false;
}

// ---- the answer ----

// From the program's loop or the bound's thread.
void reply(DBusConnection* bus, DBusMessage* message, bool done) {
  if (dbus_message_get_no_reply(message)) return;
  DBusMessage* answer = dbus_message_new_method_return(message);
  if (!answer) return;
  dbus_bool_t value = done ? TRUE : FALSE;
  // Written out now: the UI thread may be too busy to, or the process end
  // and take a reply still queued with it.
  if (dbus_message_append_args(answer, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID) &&
      dbus_connection_send(bus, answer, nullptr))
    dbus_connection_flush(bus);
  dbus_message_unref(answer);
}

// The connection requests come on, kept from the first for the end; and
// whether the bridge is handing one over now. UI thread.
DBusConnection* requests_bus = nullptr;
bool handing_over = false;

DBusMessage* answer_do_action(DBusConnection* bus, DBusMessage* message, void* object) {
  auto* accessible = static_cast<AtkObject*>(object);
  // The bridge's own would fail GLib's check first, aloud.
  if (!ATK_IS_ACTION(accessible))
    return dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "This object has no actions.");
  dbus_int32_t index = 0;
  // What is not the program's may run a dialog inside the asking: the
  // bridge answers first, as it does.
  if (!takes_requests(accessible) ||
      !dbus_message_get_args(message, nullptr, DBUS_TYPE_INT32, &index, DBUS_TYPE_INVALID)) {
    handing_over = true;
    DBusMessage* answer = bridge_do_action(bus, message, object);
    handing_over = false;
    return answer;
  }
  if (!requests_bus) requests_bus = dbus_connection_ref(bus);
  // The bridge sends what a handler returns, and nothing for null: the
  // answer goes on the same connection once the request is over, or at
  // its bound.
  dbus_message_ref(message);
  dbus_connection_ref(bus);
  take_request(accessible, index, [bus, message](bool done) {
    reply(bus, message, done);
    dbus_message_unref(message);
    dbus_connection_unref(bus);
  });
  return nullptr;
}

}  // namespace

void log_refusal(const char* why) {
  static bool logged = false;
  if (logged) return;
  logged = true;
  logging::warn(std::string("the accessibility bridge's table of actions ") + why +
                ": an assistive program is told True for a request that is refused or dropped");
}

const char* unfit(const BusMethod* table) {
  if (!table) return "is not there";
  const std::optional<std::vector<Mapping>> map = process_map();
  if (!map) return "cannot be checked (the process's map cannot be read)";
  const std::size_t size = sizeof(BusMethod) * (kRowCount + 1);
  if (!lies_in(*map, table, size, 'r')) return "is not laid out as expected";
  for (std::size_t i = 0; i < kRowCount; ++i) {
    // Read no further than the name expected and its end, nor past the
    // name there.
    const std::size_t length = std::strlen(kRows[i]);
    if (!lies_in(*map, table[i].name, length + 1, 'r') || strnlen(table[i].name, length + 1) != length ||
        std::memcmp(table[i].name, kRows[i], length) != 0 || !lies_in(*map, table[i].handler, 1, 'x'))
      return "is not laid out as expected";
  }
  if (table[kRowCount].handler || table[kRowCount].name) return "is not laid out as expected";
  if (!lies_in(*map, table, size, 'w')) return "is read-only";
  return nullptr;
}

bool answer_through(BusMethod* table) {
  if (const char* why = unfit(table)) {
    log_refusal(why);
    return false;
  }
  // Once: the first table is the bridge's.
  if (bridge_do_action) return false;
  BusMethod& row = table[kDoAction];
  bridge_do_action = reinterpret_cast<BusHandler>(row.handler);
  row.handler = reinterpret_cast<void*>(&answer_do_action);
  return true;
}

}  // namespace action_answer_detail

void install_action_answer() {
  namespace detail = action_answer_detail;
  static bool done = false;
  if (done) return;
  done = true;
  void* bridge = dlopen("libatk-bridge-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  auto* table = bridge ? static_cast<detail::BusMethod*>(dlsym(bridge, "methods")) : nullptr;
  // A handle's lookup also searches what the bridge loaded: only a table
  // defined in the bridge itself is its own.
  Dl_info where{};
  if (table &&
      (!dladdr(table, &where) || !where.dli_fname || !std::strstr(where.dli_fname, "libatk-bridge-2.0.so")))
    detail::log_refusal("is not the bridge's own");
  else
    detail::answer_through(table);
  if (bridge) dlclose(bridge);
}

bool answers_assistive_requests() { return action_answer_detail::bridge_do_action != nullptr; }

void answer_requests_on_their_way() {
  namespace detail = action_answer_detail;
  // Inside the bridge's handing over, its connection is its own.
  DBusConnection* bus = detail::requests_bus;
  if (!bus || detail::handing_over) return;
  const auto until = std::chrono::steady_clock::now() + kOnTheirWay;
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (!dbus_connection_read_write(bus, static_cast<int>(std::max<long long>(left, 1)))) return;
    while (dbus_connection_dispatch(bus) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
}
