"""Helpers of key_to_speech.sh.

  key_to_speech.py tree PID
      The accessibility tree of process PID as JSON, as
      tests/support/atspi_dump.py prints it (role, name, states, children),
      read over the accessibility bus itself (run with the python that has
      Gio). A reader through libatspi opens a connection of its own to each
      application it asks anything, which the application keeps after the
      reader has gone and serves at every key after: the program would
      carry it through its rounds, the plain list not.
  key_to_speech.py rows TREE.json
      The focused list of such a tree:
      its name, then one line per row ("+" before a row that can be
      expanded).
  key_to_speech.py times KEYS SPEECHD_LOG
      KEYS holds "side key epoch" per press; the log is speech-dispatcher's
      at level 4. For each press, the time to the first message handed to a
      voice after it (before the next press); prints each side's median and
      quartiles and the ratio of the medians (program / plain).
"""
import datetime
import json
import re
import statistics
import sys
import time

LISTS = ("table", "tree table", "tree", "list")
ROWS = ("table cell", "tree item", "list item")


def tree(pid):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, Gio, GLib

    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def call(name, path, interface, method, args=None):
        return bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()

    def application():
        for name in call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames")[0]:
            if not name.startswith(":"):
                continue
            try:
                owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)))[0]
            except GLib.Error:
                continue
            if owner == pid:
                return name
        return None

    accessible = "org.a11y.atspi.Accessible"

    def node(name, path, depth):
        out = {"role": "", "name": "", "states": [], "children": []}
        try:
            out["role"] = call(name, path, accessible, "GetRoleName")[0]
            out["name"] = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (accessible, "Name")))[0]
            words = call(name, path, accessible, "GetState")[0]
            out["states"] = [Atspi.StateType(32 * w + b).value_nick.replace("-", " ")
                             for w, bits in enumerate(words) for b in range(32) if bits & (1 << b)]
            children = call(name, path, accessible, "GetChildren")[0] if depth < 40 else []
        except GLib.Error:
            return out
        for child_name, child_path in children[:1000]:
            out["children"].append(node(child_name, child_path, depth + 1))
        return out

    deadline = time.time() + 10
    while (name := application()) is None:
        if time.time() > deadline:
            print(f"no application of process {pid} on the accessibility bus", file=sys.stderr)
            sys.exit(1)
        time.sleep(0.2)
    json.dump(node(name, "/org/a11y/atspi/accessible/root", 0), sys.stdout)


def focused_list(node):
    if node.get("role") in LISTS and "focused" in node.get("states", []):
        return node
    for child in node.get("children", []):
        found = focused_list(child)
        if found:
            return found
    return None


def row_name(cell):
    """A tree's row is a cell holding a cell per part (expander, text): its
    name is the first named one's."""
    if cell.get("name"):
        return cell["name"]
    for child in cell.get("children", []):
        name = row_name(child)
        if name:
            return name
    return ""


def rows(path):
    with open(path) as f:
        tree = json.load(f)
    found = focused_list(tree)
    if not found:
        return
    print(found.get("name", ""))
    for cell in found.get("children", []):
        if cell.get("role") not in ROWS:
            continue
        mark = "+" if "expandable" in cell.get("states", []) else ""
        print(mark + row_name(cell).replace("\n", " "))


STAMP = re.compile(r"^\[(\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}) : (\d+)\] speechd: +Module speak!")


def spoken_at(path):
    out = []
    with open(path, errors="replace") as f:
        for line in f:
            m = STAMP.match(line)
            if m:
                t = datetime.datetime.strptime(re.sub(" +", " ", m.group(1)), "%a %b %d %H:%M:%S %Y")
                out.append(t.timestamp() + int(m.group(2)) / 1e6)
    return out


def times(keys_path, log_path):
    presses = []
    with open(keys_path) as f:
        for line in f:
            side, key, at = line.split()
            presses.append((side, key, float(at)))
    speech = spoken_at(log_path)
    by_side = {}
    for i, (side, _key, at) in enumerate(presses):
        until = presses[i + 1][2] if i + 1 < len(presses) else float("inf")
        heard = next((s for s in speech if at <= s < until), None)
        by_side.setdefault(side, []).append(None if heard is None else (heard - at) * 1000)
    medians = {}
    for side in ("plain", "program"):
        got = by_side.get(side, [])
        heard = [t for t in got if t is not None]
        if not heard:
            print(f"{side}: {len(got)} presses, nothing heard")
            continue
        q = statistics.quantiles(heard, n=4) if len(heard) > 1 else [heard[0]] * 3
        medians[side] = statistics.median(heard)
        print(f"{side}: {len(got)} presses, {len(got) - len(heard)} unheard; "
              f"key to speech median {medians[side]:.0f} ms (quartiles {q[0]:.0f}-{q[2]:.0f})")
    if len(medians) == 2:
        print(f"program / plain list: {medians['program'] / medians['plain']:.2f}")


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        tree(int(sys.argv[2]))
    elif sys.argv[1] == "rows":
        rows(sys.argv[2])
    else:
        times(sys.argv[2], sys.argv[3])
