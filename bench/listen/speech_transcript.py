"""Helper of speech_transcript.sh.

  speech_transcript.py KEYS SPEECHD_LOG [LIMIT_MS]
      KEYS holds "key epoch measured" per press (measured is 1 for a key
      whose words are timed); the log is speech-dispatcher's at level 5.
      Prints, from a second before the first key on, each key and what
      speech-dispatcher did meanwhile, in time order, in milliseconds from
      the first key: a text queued (by which client, at which priority), a
      text handed to a voice (voiced, with the client that queued it), a
      client's cancel. Then, for each timed key, the time to the screen
      reader's echo of its name and to the first other words the screen
      reader voiced after it (the key's words); exits 1 when the first of
      them took longer than LIMIT_MS (default 500) or none came.
"""
import datetime
import re
import sys

LINE = re.compile(r"^\[(\w{3} \w{3} +\d+ \d\d:\d\d:\d\d \d{4}) : (\d+)\] speechd: +(.*)$")
PRIORITIES = {"1": "important", "2": "message", "3": "text", "4": "notification", "5": "progress"}


def stamp(day, micro):
    t = datetime.datetime.strptime(re.sub(" +", " ", day), "%a %b %d %H:%M:%S %Y")
    return t.timestamp() + int(micro) / 1e6


def plain(text):
    return " ".join(re.sub(r"<[^>]*>", "", text).split())


def words(text):
    """What of a text survives the voice's handling of punctuation."""
    return re.sub(r"[^a-z0-9]+", " ", plain(text).lower()).strip()


def events(path):
    """(time, kind, who, text) for each text queued, voiced and each cancel."""
    out = []
    names = {}          # fd -> client name
    last_fd = None      # the client whose data came last
    voicing = None      # time of a "Module speak!" whose text follows
    queued = {}         # text -> the client that queued it last
    with open(path, errors="replace") as f:
        for line in f:
            m = LINE.match(line.rstrip("\n"))
            if not m:
                continue
            at, body = stamp(m.group(1), m.group(2)), m.group(3)
            d = re.match(r"(\d+):DATA:\|(.*)", body)
            if d:
                last_fd = d.group(1)
                n = re.match(r"SET SELF CLIENT_NAME \"?([^\"]*)\"?", d.group(2), re.I)
                if n:
                    names[last_fd] = n.group(1).split(":", 1)[-1]
                continue
            q = re.match(r"Queueing message \|(.*)\| with priority (\d)", body, re.S)
            if q:
                who = names.get(last_fd, "fd " + str(last_fd))
                queued[words(q.group(1))] = who
                out.append((at, "queued", f"{who}, {PRIORITIES.get(q.group(2), q.group(2))}", q.group(1)))
                continue
            c = re.match(r"Cancel received from fd (\d+)", body)
            if c:
                out.append((at, "cancel", names.get(c.group(1), "fd " + c.group(1)), ""))
                continue
            if body.startswith("Module speak!"):
                voicing = at
                continue
            s = re.match(r"Command sent to output module: \|(.*)\|", body)
            if s and voicing is not None:
                text = plain(s.group(1))
                out.append((voicing, "voiced", queued.get(words(text), "?"), text))
                voicing = None
    return out


def main(keys_path, log_path, limit_ms=500.0):
    keys = []
    with open(keys_path) as f:
        for line in f:
            key, at, measured = line.split()
            keys.append((float(at), key, measured == "1"))
    if not keys:
        print("no keys")
        return 1
    start = keys[0][0]
    said = [e for e in events(log_path) if e[0] >= start - 1.0]
    timeline = [(at, "key", key, "") for at, key, _ in keys] + said
    timeline.sort(key=lambda e: e[0])
    for at, kind, who, text in timeline:
        ms = (at - start) * 1000
        if kind == "key":
            print(f"{ms:+9.0f} ms  KEY {who}")
        elif kind == "cancel":
            print(f"{ms:+9.0f} ms    cancel by {who}")
        elif kind == "queued":
            print(f"{ms:+9.0f} ms    queued ({who}): {text}")
        else:
            print(f"{ms:+9.0f} ms    voiced ({who}): {text}")
    failed = False
    print()
    for i, (at, key, measured) in enumerate(keys):
        if not measured:
            continue
        until = keys[i + 1][0] if i + 1 < len(keys) else float("inf")
        orca = [e for e in said if e[1] == "voiced" and e[2].lower().startswith("orca") and at <= e[0] < until]
        # Its echo of the key's name, when it has one, comes first.
        echo = next((e for e in orca if words(e[3]) == key.lower()), None)
        if echo:
            print(f"{key}: the key's name echoed {(echo[0] - at) * 1000:.0f} ms after the key")
        heard = next((e for e in orca if e is not echo), None)
        if heard is None:
            print(f"{key}: the screen reader voiced nothing for it")
            failed = True
            continue
        ms = (heard[0] - at) * 1000
        print(f"{key}: its words voiced {ms:.0f} ms after the key: {heard[3]}")
        # The first words for the key, its echo when there is one: what
        # comes after the echo waits for it in the screen reader's own queue.
        first = (echo or heard)[0] - at
        failed = failed or first * 1000 > limit_ms
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 500.0))
