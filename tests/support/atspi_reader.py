#!/usr/bin/python3
"""Reads one running process over AT-SPI as a screen reader does, while keys are pressed in it.

usage: atspi_reader.py PID PLAN RESULT

It hears every key before the process does (synchronously, as a screen
reader does) and the process's focus, text, caret and selection events, and
reads for each what a screen reader reads for it, asking the process
itself: for a key, the control with the focus; for a focus change, the
control that has it now (role, name, states, place, relations, text and
caret) and each container above it; for a change of text, caret or
selection, that control's text, caret and selection. Between steps it walks
the whole accessibility tree once (role, name, states, place, relations,
text, children of every node), as a screen reader's review of the screen
does.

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
QUORVA_READER_LIMIT, 60 by default), or, where the last walk of the whole
tree took longer than LIMIT / 20 (a machine that is loaded, a program built
with a sanitizer), 20 times that walk: what the program must do for a
step is a fraction of such a walk, so a program that answers nothing
within that has not answered. RESULT gets one JSON line as each step
starts, {"step", "limit"}, and one as it ends, {"key", "ok", "seen",
"took"}; then the counts of keys heard, events, walks and calls. The
process exits 1 at the first step the program does not answer, 2 when the
process is not on the bus.
"""
import json
import os
import subprocess
import sys
import time

import pyatspi

from atspi_app import wait_for_app
from gi.repository import GLib

pid = int(sys.argv[1])
with open(sys.argv[2]) as f:
    plan = json.load(f)
result = open(sys.argv[3], "w")
base_limit = float(os.environ.get("QUORVA_READER_LIMIT", "60"))
# A step asks the program far less than a walk of the whole tree does.
WALKS_PER_STEP = 20



app = wait_for_app(pid, base_limit, 0.05, 2)
# Roles, names, states and children come from libatspi's cache, which the
# program's events keep up to date, as a screen reader keeps them (without
# it, libatspi's own handling of an event that comes during a call asks the
# program from inside its dispatch of the bus, and the reader waits on
# itself). What a screen reader asks the program every time (where a node
# is, what it relates to, text, caret and selection) goes to the program
# and is counted.

counts = {"walks": 0, "calls": 0, "events": 0, "keys": 0}
ROWS = ("table cell", "tree item", "list item")


def read_node(node, place=True):
    """Asks about one node what a screen reader asks; False when it cannot be read."""
    try:
        node.getRoleName()
        node.name
        node.getState()
        node.getIndexInParent()
        node.getRelationSet()
        counts["calls"] += 2
    except Exception:
        return False
    if place:
        try:
            node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            counts["calls"] += 1
        except Exception:
            pass
    try:
        text = node.queryText()
        text.getText(0, -1)
        text.caretOffset
        text.getNSelections()
        counts["calls"] += 4
    except Exception:
        pass
    return True


def walk(node, depth=0):
    """Reads the node and everything below it; returns the focused control below it or None."""
    if not read_node(node):
        return None
    focused = None
    try:
        states = node.getState()
        count = node.childCount
        if states.contains(pyatspi.STATE_FOCUSED) and node.getRoleName() not in ROWS:
            focused = node
    except Exception:
        return None
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
            counts["calls"] += 1
        except Exception:
            child = None
        if child is not None and depth < 40:
            found = walk(child, depth + 1)
            focused = focused or found
    return focused


last_walk = {"seconds": 0.0}


def walk_all():
    counts["walks"] += 1
    started = time.time()
    found = walk(app)
    last_walk["seconds"] = time.time() - started
    return found


# The control with the focus as the program's events told it, as a screen
# reader knows it: a row's focus is its list's or tree's.
focus = {"node": None}


def control_of(node):
    try:
        while node is not None and node.getRoleName() in ROWS:
            node = node.parent
    except Exception:
        return None
    return node


def read_context(node):
    """The containers above a newly focused control, up to its window, as a screen reader announces them."""
    for _ in range(40):
        try:
            node = node.parent
        except Exception:
            return
        if node is None or node == app:
            return
        read_node(node, place=False)


def on_event(event):
    counts["events"] += 1
    source = event.source
    if event.type.startswith("object:state-changed:focused"):
        if event.detail1:
            focus["node"] = control_of(source)
            read_node(source)
            read_context(source)
        elif focus["node"] is not None and control_of(source) == focus["node"]:
            focus["node"] = None
    elif event.type.startswith("focus:"):
        focus["node"] = control_of(source)
        read_node(source)
        read_context(source)
    else:
        read_node(source, place=False)


def on_key(_event):
    counts["keys"] += 1
    if focus["node"] is not None:
        read_node(focus["node"], place=False)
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


def focused_now():
    """The control with the focus, as the events told it and its states still say."""
    node = focus["node"]
    try:
        if node is not None and node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
    except Exception:
        pass
    return None


def seen_now(step):
    """What the program shows for the step's checks; None when it does not answer."""
    seen = {}
    if "focus" in step or "text" in step or "caret" in step or "selection" in step:
        focused = focused_now()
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
            counts["calls"] += 4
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


def write(line):
    result.write(json.dumps(line) + "\n")
    result.flush()


state = {"at": 0, "since": 0.0, "limit": base_limit, "failed": False}


def report(step, ok, seen):
    write({"key": step.get("key") or step.get("press", ""), "ok": ok, "seen": seen,
           "took": round(time.time() - state["since"], 3)})


def tick():
    steps = plan["steps"]
    at = state["at"]
    if at >= len(steps):
        for key in plan.get("last", []):
            press_key(key)
        write(counts)
        pyatspi.Registry.stop()
        return False
    step = steps[at]
    if state["since"] == 0.0:
        state["limit"] = max(base_limit, WALKS_PER_STEP * last_walk["seconds"])
        write({"step": at, "limit": round(state["limit"], 3)})
        state["since"] = time.time()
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
        return True
    seen = seen_now(step)
    if holds(step, seen):
        report(step, True, seen)
        state["at"] += 1
        state["since"] = 0.0
        walk_all()
        return True
    if time.time() - state["since"] > state["limit"]:
        report(step, False, seen)
        state["failed"] = True
        pyatspi.Registry.stop()
        return False
    return True


# Where the focus is when the reader starts, as a screen reader finds it;
# a focus event that came during the walk is newer.
found = walk_all()
if focus["node"] is None:
    focus["node"] = found
GLib.timeout_add(10, tick)
pyatspi.Registry.start()
sys.exit(1 if state["failed"] else 0)
