"""Reads an Orca debug log: for every Down or Up key press, the window it
went to and the time from the press to the first speech after it. Prints
each window's median and quartiles and the median of the press-by-press
ratios of the program's window to the plain list's ("Plain list")."""
import re
import statistics
import sys
import time


def seconds_of_day(epoch):
    t = time.localtime(epoch)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + (epoch % 1)


def main(path):
    presses = []  # [window, key time, speech time or None]
    pending = None
    window_next = False
    key_time = None
    key_name = None
    stamp = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - ")
    with open(path, errors="replace") as f:
        for line in f:
            if "type=ATSPI_KEY_PRESSED_EVENT" in line:
                key_time, key_name = None, None
            m = re.search(r"keyval_name=\((\w+)\)", line)
            if m:
                key_name = m.group(1)
            m = re.search(r"^\s+time=([\d.]+)", line)
            if m and key_name in ("Down", "Up"):
                key_time = float(m.group(1))
            if "PROCESS ATSPI_KEY_PRESSED_EVENT" in line and line.startswith("vvvvv") and key_time:
                window_next = True
                continue
            if window_next and "WINDOW:" in line:
                w = re.search(r"\[frame \| (.*)\]", line)
                pending = [w.group(1) if w else "?", seconds_of_day(key_time), None]
                presses.append(pending)
                window_next = False
                key_time = None
                continue
            if "SPEECH OUTPUT:" in line and pending and pending[2] is None:
                s = stamp.match(line)
                if s:
                    pending[2] = int(s.group(1)) * 3600 + int(s.group(2)) * 60 + float(s.group(3))
                    pending = None
    # Setup keys come before the first press in the plain list.
    while presses and presses[0][0] != "Plain list":
        presses.pop(0)
    by_window = {}
    for w, k, s in presses:
        by_window.setdefault(w, []).append(None if s is None else (s - k) * 1000)
    for w, times in by_window.items():
        heard = [t for t in times if t is not None]
        if not heard:
            print(f"{w}: {len(times)} presses, nothing heard")
            continue
        q = statistics.quantiles(heard, n=4) if len(heard) > 1 else [heard[0]] * 3
        print(f"{w}: {len(times)} presses, {len(times) - len(heard)} unheard; "
              f"key to speech median {statistics.median(heard):.0f} ms (quartiles {q[0]:.0f}-{q[2]:.0f})")
    plain = by_window.get("Plain list", [])
    others = [w for w in by_window if w != "Plain list"]
    for w in others:
        app = by_window[w]
        ratios = [a / p for a, p in zip(app, plain) if a and p]
        if ratios:
            print(f"{w} / Plain list, press by press: median ratio {statistics.median(ratios):.2f} over {len(ratios)} pairs")


if __name__ == "__main__":
    main(sys.argv[1])
