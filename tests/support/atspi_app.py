"""The one running process's application on the AT-SPI bus, for the test clients beside this file."""
import sys
import time

import pyatspi


def find_app(pid):
    """The application of process `pid` on the bus now, or None."""
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        a = desk.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() == pid:
                return a
        except Exception:
            pass
    return None


def wait_for_app(pid, limit, pause, code):
    """The application of process `pid` once it has a window; exits with `code` when none comes within `limit` s."""
    deadline = time.time() + limit
    while time.time() < deadline:
        app = find_app(pid)
        if app is not None and app.childCount:
            return app
        time.sleep(pause)
    print(f"no application of process {pid} on the AT-SPI bus", file=sys.stderr)
    sys.exit(code)
