#!/usr/bin/python3
"""Runs Orca in a test's own session, alone there but beside any other.

usage: orca_alone.py LOG

Orca's own launcher kills every other Orca of the same user, on any
display (its --replace), or refuses to start beside one; tests running at
the same time killed each other's. It also ends itself when its start
takes longer than ten seconds, as on a loaded machine. Here Orca starts as
its launcher starts it, less those: it keeps the process name of Python, so
no other Orca's launcher finds it, and it writes its debug log line by line,
so what it said is in LOG as soon as it said it.
"""
import sys

from orca import debug
from orca import settings

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)

from orca import orca  # noqa: E402 (after the log is set, as Orca's launcher does)

manager = orca.getSettingsManager()
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
# Its hang check, off: a slow start is not a hang.
settings.timeoutTime = 0
sys.exit(orca.main())
