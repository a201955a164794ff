"""Presses keys for speech_transcript.sh from one long-lived process.

  keyer.py KEYS_FILE < steps
      Reads lines "KEY TIMED" (an X key name, 1 or 0) from standard input;
      presses and lets go of each key through the XTest extension, waits
      until the X server has them, then appends "KEY EPOCH TIMED" to
      KEYS_FILE and answers "ok" on standard output. A line "+S" pauses S
      seconds, then answers "ok". A new process per key
      (xdotool) takes a few hundred milliseconds to start on a busy
      machine, which no stamp before or after it can place; this one is
      stamped when the key is in the server's hands.
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def main(keys_path):
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("keyer: no X display")
    for line in sys.stdin:
        if line.startswith("+"):
            time.sleep(float(line[1:]))
            print("ok", flush=True)
            continue
        key, timed = line.split()
        code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
        if not code:
            sys.exit(f"keyer: no key {key}")
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
        x11.XSync(display, 0)
        at = time.time()
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
        x11.XSync(display, 0)
        with open(keys_path, "a") as f:
            f.write(f"{key} {at:.6f} {timed}\n")
        print("ok", flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
