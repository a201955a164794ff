#!/usr/bin/python3
"""Reads one running process over AT-SPI as a screen reader does, while keys are pressed in it.

usage: atspi_reader.py PID PLAN RESULT

It hears every key and the process's focus, text, caret and selection
events, and walks its whole accessibility tree on each of them (role, name, states,
place, relations, text, children of every node), as a screen reader reads on every change.
PLAN is a JSON object:
  "steps": a list of {"key": xdotool key name ("" for none) or "press":
           the name of a push button to press through its AT-SPI action,
           as an assistive program presses a control, "focus": name of the control
           that must have the focus after it, "text": its text, "caret":
           its caret offset, "selection": [start, end] or [] for none,
           "gone": a dialog's name that must have left the tree} (all but
           "key" optional); after each key it waits until all hold, then
           walks the whole tree once more;
  "last": xdotool keys pressed at the end without waiting for anything.
Each step waits at most LIMIT seconds (the environment's
QUORVA_READER_LIMIT, 60 by default). RESULT gets one JSON line per step:
{"key", "ok", "seen"}; the process exits 1 at the first step the program
does not answer, 2 when the process is not on the bus.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

pid = int(sys.argv[1])
with open(sys.argv[2]) as f:
    plan = json.load(f)
result = open(sys.argv[3], "w")
limit = float(os.environ.get("QUORVA_READER_LIMIT", "60"))


def find_app():
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        a = desk.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


app = None
deadline = time.time() + limit
while time.time() < deadline:
    app = find_app()
    if app is not None and app.childCount:
        break
    time.sleep(0.05)
if app is None:
    print(f"no application of process {pid} on the AT-SPI bus", file=sys.stderr)
    sys.exit(2)
# Roles, names, states and children come from libatspi's cache, which the
# program's events keep up to date, as a screen reader keeps them (without
# it, libatspi's own handling of an event that comes during a call asks the
# program from inside its dispatch of the bus, and the reader waits on
# itself). What a screen reader asks the program every time (where a node
# is, what it relates to, text, caret and selection) goes to the program
# and is counted.

walked = {"walks": 0, "calls": 0, "events": 0, "keys": 0}


def walk(node, depth=0):
    """Reads the node and everything below it; returns the focused control below it or None."""
    focused = None
    try:
        role = node.getRoleName()
        node.name
        states = node.getState()
        count = node.childCount
        node.getIndexInParent()
        node.getRelationSet()
        walked["calls"] += 2
    except Exception:
        return None
    try:
        node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        walked["calls"] += 1
    except Exception:
        pass
    try:
        text = node.queryText()
        text.getText(0, -1)
        text.caretOffset
        walked["calls"] += 3
    except Exception:
        pass
    if states.contains(pyatspi.STATE_FOCUSED) and role not in ("table cell", "tree item", "list item"):
        focused = node
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
            walked["calls"] += 1
        except Exception:
            child = None
        if child is not None and depth < 40:
            found = walk(child, depth + 1)
            focused = focused or found
    return focused


def read_all():
    walked["walks"] += 1
    return walk(app)


def on_event(_event):
    walked["events"] += 1
    read_all()


def on_key(_event):
    walked["keys"] += 1
    read_all()
    return False


# Every key, as the screen reader hears it before the program does.
pyatspi.Registry.registerKeystrokeListener(on_key, mask=pyatspi.allModifiers(),
                                           kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
                                           synchronous=True, preemptive=False)
for kind in ("focus:", "object:state-changed:focused", "object:text-changed", "object:text-caret-moved",
             "object:text-selection-changed", "window:activate"):
    pyatspi.Registry.registerEventListener(on_event, kind)


def dialog_named(name):
    try:
        for i in range(app.childCount):
            c = app.getChildAtIndex(i)
            if c is not None and c.name == name and c.getState().contains(pyatspi.STATE_SHOWING):
                return True
    except Exception:
        return True  # not answered: not known to be gone
    return False


def find_button(node, name, depth=0):
    try:
        if node.getRoleName() == "push button" and node.name == name:
            return node
        for i in range(node.childCount):
            found = find_button(node.getChildAtIndex(i), name, depth + 1) if depth < 40 else None
            if found is not None:
                return found
    except Exception:
        return None
    return None


def seen_now(step):
    """What the program shows for the step's checks; None when it does not answer."""
    seen = {}
    focused = read_all()
    if "focus" in step or "text" in step or "caret" in step or "selection" in step:
        if focused is None:
            return None
        seen["focus"] = focused.name
        if "text" not in step and "caret" not in step and "selection" not in step:
            return seen
        try:
            text = focused.queryText()
            seen["text"] = text.getText(0, -1)
            seen["caret"] = text.caretOffset
            seen["selection"] = []
            if text.getNSelections() > 0:
                start, end = text.getSelection(0)
                if start != end:
                    seen["selection"] = [start, end]
        except Exception:
            return None
    if "gone" in step:
        seen["gone"] = step["gone"] if not dialog_named(step["gone"]) else ""
    return seen


def holds(step, seen):
    return seen is not None and all(seen.get(k) == step[k] for k in ("focus", "text", "caret", "selection", "gone")
                                    if k in step)


def press_key(key):
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=False)


state = {"at": 0, "since": 0.0, "failed": False}


def report(step, ok, seen):
    result.write(json.dumps({"key": step.get("key") or step.get("press", ""), "ok": ok, "seen": seen}) + "\n")
    result.flush()


def tick():
    steps = plan["steps"]
    at = state["at"]
    if at >= len(steps):
        for key in plan.get("last", []):
            press_key(key)
        result.write(json.dumps(walked) + "\n")
        result.flush()
        pyatspi.Registry.stop()
        return False
    step = steps[at]
    if state["since"] == 0.0:
        if step.get("press"):
            button = find_button(app, step["press"])
            if button is None:
                report(step, False, None)
                state["failed"] = True
                pyatspi.Registry.stop()
                return False
            button.queryAction().doAction(0)
        elif step.get("key"):
            press_key(step["key"])
        state["since"] = time.time()
        return True
    seen = seen_now(step)
    if holds(step, seen):
        report(step, True, seen)
        state["at"] += 1
        state["since"] = 0.0
        return True
    if time.time() - state["since"] > limit:
        report(step, False, seen)
        state["failed"] = True
        pyatspi.Registry.stop()
        return False
    return True


GLib.timeout_add(10, tick)
pyatspi.Registry.start()
sys.exit(1 if state["failed"] else 0)
