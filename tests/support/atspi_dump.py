#!/usr/bin/python3
"""Prints the accessibility tree of one running process as JSON.

usage: atspi_dump.py PID
Each node: role, name, states (AT-SPI state names), labels (the names of
the nodes it is labelled by, which a screen reader says before its own
name), label_for (the names of the nodes it is a label for), text (content of nodes
with the text interface, first 20000 characters), level (a tree row's
depth by its node-child-of relations, rows of trees only), value (the current value
of nodes with the value interface), children. Exits 1 when
no application of that process appears on the AT-SPI bus within 10 s.
"""
import json
import sys

import pyatspi

from atspi_app import wait_for_app

pid = int(sys.argv[1])



TREES = ("tree table", "tree")


LEVELS = {}


def tree_level(acc):
    """How many node-child-of steps lead from a row up to the tree; a row's
    parent row was met before it, so its level is known and one step does."""
    chain = []
    current = acc
    level = -1
    for _ in range(64):
        if current in LEVELS:
            level = LEVELS[current]
            break
        parent = None
        for rel in current.getRelationSet():
            if rel.getRelationType() == pyatspi.RELATION_NODE_CHILD_OF and rel.getNTargets() > 0:
                parent = rel.getTarget(0)
        chain.append(current)
        if parent is None or parent.getRoleName() in TREES:
            break
        current = parent
    for row in reversed(chain):
        level += 1
        LEVELS[row] = level
    return LEVELS[acc]


def own_level(acc):
    """A row cell's level; None for a cell inside one (it has no relations)."""
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_NODE_CHILD_OF:
            return tree_level(acc)
    return None


def node(acc, depth=0, in_tree=False, row_level=None):
    out = {"role": "", "name": "", "states": [], "children": []}
    try:
        out["role"] = acc.getRoleName()
        out["name"] = acc.name or ""
        out["states"] = [pyatspi.stateToString(s) for s in acc.getState().getStates()]
    except Exception:
        return out
    if in_tree and out["role"] in ("table cell", "tree item"):
        try:
            level = own_level(acc)
            level = row_level if level is None else level
            if level is not None:
                out["level"] = level
        except Exception:
            pass
    try:
        labels, label_for = [], []
        for rel in acc.getRelationSet():
            targets = [rel.getTarget(i).name or "" for i in range(rel.getNTargets())]
            if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                labels += targets
            elif rel.getRelationType() == pyatspi.RELATION_LABEL_FOR:
                label_for += targets
        if labels:
            out["labels"] = labels
        if label_for:
            out["label_for"] = label_for
    except Exception:
        pass
    try:
        out["value"] = acc.queryValue().currentValue
    except Exception:
        pass
    try:
        text = acc.queryText()
        out["text"] = text.getText(0, min(text.characterCount, 20000))
    except Exception:
        pass
    if depth < 40:
        try:
            n = acc.childCount
        except Exception:
            n = 0
        for i in range(min(n, 1000)):
            try:
                c = acc.getChildAtIndex(i)
            except Exception:
                c = None
            if c is not None:
                out["children"].append(node(c, depth + 1, in_tree or out["role"] in TREES, out.get("level")))
    return out


app = wait_for_app(pid, 10, 0.2, 1)
json.dump(node(app), sys.stdout)
