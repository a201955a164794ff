#!/usr/bin/python3
"""Asks one running process's controls for their actions over AT-SPI, as an assistive program does.

usage: atspi_act.py PID PLAN RESULT
PLAN is a JSON list of requests, each
  {"in": the name of the list, tree or window to look in (absent: the whole application),
   "name": the name of the row's cell or the control,
   "role": its role name (absent: any),
   "action": the name of its action to ask for ("activate", "expand or contract", "click"),
   "index": the action's number to ask for instead of its name (one it may not have),
   "times": how often to ask, each request straight after the answer to the one before (1 by default),
   "gap_ms": a pause before each request after the first, as a user asking again does (0 by default);
     with "at_once", between the sendings,
   "at_once": true to send all of them before the first answer comes,
   "wait_ms": how long to look for the object while it is not there yet (0 by default),
   "direct": true to ask over the bus as it is, whatever the object says it offers (a label),
   "apart": with "at_once", each request on a connection of its own, as from as many clients,
   "limit_ms": with "at_once" or "together", how long each call waits for its answer before it fails as libatspi's
     calls do (the bus's own limit by default),
   "ready", "go": a reference taken now, asked later: once the object is found the file "ready" is made,
     then it is asked once each time a file of the list "go" appears, in order},
or {"together": a list of such requests, each asked once, all sent before the first answer comes, with "gap_ms"
  and "limit_ms" as above},
or {"each_row_of": the name of a list, "action": ..., "gap_ms", "limit_ms"}: every row of the list asked once, all
  sent before the first answer comes, as "together" does.
They are asked in order. A request asked through libatspi (neither "at_once" nor "together") fails as libatspi's
calls do when no answer comes within libatspi's own limit. RESULT gets one JSON line per request:
{"found": whether the object was there, "actions": its action names, "answers": what each request answered,
 "errors": the names of the errors some requests were answered with instead (through libatspi, their messages)}.
Exits 1 when a request's object or action is not found, 2 when the process is not on the bus, 3 when a "go"
file does not come.
"""
import json
import os
import sys
import time

import pyatspi

from atspi_app import wait_for_app
from gi.repository import Gio, GLib

pid = int(sys.argv[1])
with open(sys.argv[2]) as f:
    plan = json.load(f)
result = open(sys.argv[3], "w")

PLACES = ("table", "tree table", "list", "tree", "list box", "dialog", "frame", "alert")



def find(node, match, depth=0):
    """The first node below `node` (itself included) that `match` takes."""
    try:
        if match(node):
            return node
        if depth >= 40:
            return None
        for i in range(min(node.childCount, 2000)):
            found = find(node.getChildAtIndex(i), match, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def named(name, roles=None):
    def match(node):
        return node is not None and node.name == name and (roles is None or node.getRoleName() in roles)
    return match


def accessibility_bus():
    """A connection of its own to the accessibility bus."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


def ask_all(calls, gap_ms=0, apart=False, limit_ms=-1):
    """Sends DoAction for each (target, index) of `calls`, all before the first answer (`gap_ms` apart), on a
    connection of their own (each on its own when `apart`), each waiting `limit_ms` at most; returns each answer:
    True or False, or the name of the error it got."""
    bus = accessibility_bus()
    buses = [accessibility_bus() if apart and at else bus for at in range(len(calls))]
    answers = [None] * len(calls)
    loop = GLib.MainLoop()

    def answered(source, result, at):
        try:
            answers[at] = bool(source.call_finish(result).unpack()[0])
        except GLib.Error as e:
            answers[at] = Gio.DBusError.get_remote_error(e) or e.message
        if all(a is not None for a in answers):
            loop.quit()

    def send(at):
        target, index = calls[at]
        buses[at].call(target.app.bus_name, target.path, "org.a11y.atspi.Action", "DoAction",
                       GLib.Variant("(i)", (index,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, limit_ms, None,
                       answered, at)

    if gap_ms:
        def send_next(at):
            send(at)
            if at + 1 < len(calls):
                GLib.timeout_add(gap_ms, send_next, at + 1)
            return False
        send_next(0)
    else:
        for at in range(len(calls)):
            send(at)
    loop.run()
    return answers


def wait_for_file(path, limit=120):
    deadline = time.time() + limit
    while not os.path.exists(path):
        if time.time() > deadline:
            print(f"{path} did not come", file=sys.stderr)
            sys.exit(3)
        time.sleep(0.01)


def look_for_target(request):
    where = app
    if "in" in request:
        where = find(app, named(request["in"], PLACES))
    if where is None:
        return None
    role = request.get("role")
    return find(where, named(request["name"], None if role is None else (role,)))


def find_target(request):
    deadline = time.time() + request.get("wait_ms", 0) / 1000
    while True:
        target = look_for_target(request)
        if target is not None or time.time() >= deadline:
            return target
        time.sleep(0.05)


def index_of(target, request, line):
    """The action's number to ask for; fills in the object's action names."""
    if not request.get("direct"):
        action = target.queryAction()
        line["actions"] = [action.getName(i) for i in range(action.nActions)]
    index = request.get("index")
    if index is None and request.get("action") in line["actions"]:
        index = line["actions"].index(request["action"])
    return index


def record(line, answers):
    for a in answers:
        if isinstance(a, bool):
            line["answers"].append(a)
        else:
            line["errors"].append(a)


def rows_of(item):
    """A request for each row of the list `item` names, in order."""
    where = find(app, named(item["each_row_of"], PLACES))
    rows = []
    for i in range(where.childCount if where is not None else 0):
        row = where.getChildAtIndex(i)
        if row is not None and row.getRoleName() == "table cell":
            rows.append({"name": row.name, "action": item["action"], "target": row})
    return rows


app = wait_for_app(pid, 10, 0.05, 2)

failed = False
for item in plan:
    group = item["together"] if "together" in item else rows_of(item) if "each_row_of" in item else [item]
    lines = [{"found": False, "actions": [], "answers": [], "errors": []} for _ in group]
    calls = []
    for request, line in zip(group, lines):
        target = request["target"] if "target" in request else find_target(request)
        if target is None:
            continue
        line["found"] = True
        index = index_of(target, request, line)
        if index is None:
            continue
        if "together" in item or "each_row_of" in item:
            calls.append((target, index, line))
        elif "go" in item:
            open(request["ready"], "w").close()
            for go in request["go"]:
                wait_for_file(go)
                record(line, ask_all([(target, index)]))
                open(go + ".done", "w").close()
        elif request.get("at_once") or request.get("direct"):
            record(line, ask_all([(target, index)] * request.get("times", 1), request.get("gap_ms", 0),
                                 request.get("apart", False), request.get("limit_ms", -1)))
        else:
            action = target.queryAction()
            for n in range(request.get("times", 1)):
                if n and request.get("gap_ms"):
                    time.sleep(request["gap_ms"] / 1000)
                try:
                    line["answers"].append(bool(action.doAction(index)))
                except GLib.Error as e:
                    line["errors"].append(e.message)
    if calls:
        answers = ask_all([(target, index) for target, index, _ in calls], item.get("gap_ms", 0), False,
                          item.get("limit_ms", -1))
        for (_, _, line), answer in zip(calls, answers):
            record(line, [answer])
    if "each_row_of" in item:
        # One line for the whole list.
        lines = [{"found": bool(lines), "actions": lines[0]["actions"] if lines else [],
                  "answers": [a for line in lines for a in line["answers"]],
                  "errors": [e for line in lines for e in line["errors"]]}]
    for line in lines:
        if not line["answers"] and not line["errors"]:
            failed = True
        result.write(json.dumps(line) + "\n")
    result.flush()
sys.exit(1 if failed else 0)
