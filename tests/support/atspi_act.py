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
   "gap_ms": a pause before each request after the first, as a user asking again does (0 by default),
   "at_once": true to send all of them before the first answer comes}.
They are asked in order. RESULT gets one JSON line per request:
{"found": whether the object was there, "actions": its action names, "answers": what each request answered}.
Exits 1 when a request's object or action is not found, 2 when the process is not on the bus.
"""
import json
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


def ask_at_once(target, index, times):
    """Sends `times` requests for the action on a connection of its own to the
    accessibility bus, all before the first answer; returns the answers."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    answers = [None] * times
    loop = GLib.MainLoop()

    def answered(source, result, at):
        try:
            answers[at] = bool(source.call_finish(result).unpack()[0])
        except GLib.Error:
            answers[at] = False
        if all(a is not None for a in answers):
            loop.quit()

    for at in range(times):
        bus.call(target.app.bus_name, target.path, "org.a11y.atspi.Action", "DoAction", GLib.Variant("(i)", (index,)),
                 GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, -1, None, answered, at)
    loop.run()
    return answers


app = wait_for_app(pid, 10, 0.05, 2)

failed = False
for request in plan:
    line = {"found": False, "actions": [], "answers": []}
    where = app
    if "in" in request:
        where = find(app, named(request["in"], PLACES))
    target = None
    if where is not None:
        role = request.get("role")
        target = find(where, named(request["name"], None if role is None else (role,)))
    if target is not None:
        line["found"] = True
        action = target.queryAction()
        line["actions"] = [action.getName(i) for i in range(action.nActions)]
        index = request.get("index")
        if index is None and request.get("action") in line["actions"]:
            index = line["actions"].index(request["action"])
        if index is not None:
            if request.get("at_once"):
                line["answers"] = ask_at_once(target, index, request.get("times", 1))
            else:
                for n in range(request.get("times", 1)):
                    if n and request.get("gap_ms"):
                        time.sleep(request["gap_ms"] / 1000)
                    line["answers"].append(bool(action.doAction(index)))
    if not line["answers"]:
        failed = True
    result.write(json.dumps(line) + "\n")
    result.flush()
sys.exit(1 if failed else 0)
