#!/usr/bin/python3
"""Where a program's resident memory is at one of its start-up marks.

Starts the program with MIRELS_STARTUP_MARKS=step (and a fresh MIRELS_HOME),
lets it go on at each mark ("mirels-startup <name>" on standard error; a line
on its standard input lets it go on) until MARK (default "settled"), then,
while it waits there, reads /proc/<pid>/smaps and adds up the resident memory
(Rss) of its mappings by kind:

  heap          the malloc heap ([heap])
  anonymous     anonymous mappings: large allocations, thread arenas, the
                mappings of the graphics and font libraries
  stacks        [stack] and the threads' stacks (anonymous, but named here
                when smaps marks them; otherwise counted as anonymous)
  libraries     file-backed mappings of shared libraries (.so)
  other files   every other file-backed mapping (fonts, caches, locale)
  kernel        [vdso], [vvar] and the like

For each kind it also gives the private (dirty + clean) part, what the
process alone holds, and lists the largest mappings. Then the program is
ended.

Usage: startup_rss.py [--mark MARK] [--top N] CMD  (CMD one string, split as
a shell splits words)
"""
import os
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import time

from startup_measure import end_run  # beside this script

BOUND_S = 60.0


def kind_of(name):
    if name == "[heap]":
        return "heap"
    if name.startswith("[stack"):
        return "stacks"
    if name.startswith("["):
        return "kernel"
    if not name:
        return "anonymous"
    if ".so" in os.path.basename(name):
        return "libraries"
    return "other files"


def read_smaps(pid):
    """Mappings as dicts: name, size, rss, private (KiB)."""
    maps, cur = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                parts = line.split(None, 5)
                cur = {"range": parts[0], "name": parts[5].strip() if len(parts) == 6 else "",
                       "size": 0, "rss": 0, "private": 0}
                maps.append(cur)
                continue
            key, _, rest = line.partition(":")
            if cur is None or not rest.strip().endswith("kB"):
                continue
            kib = int(rest.split()[0])
            if key == "Size":
                cur["size"] = kib
            elif key == "Rss":
                cur["rss"] = kib
            elif key in ("Private_Clean", "Private_Dirty"):
                cur["private"] += kib
    return maps


def rss_total(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def report(pid, mark, top):
    maps = read_smaps(pid)
    kinds = {}
    for m in maps:
        k = kinds.setdefault(kind_of(m["name"]), {"rss": 0, "private": 0, "count": 0})
        k["rss"] += m["rss"]
        k["private"] += m["private"]
        k["count"] += 1
    total = sum(k["rss"] for k in kinds.values())
    print(f"resident memory at {mark}: {total / 1024:.1f} MiB in {len(maps)} mappings "
          f"(VmRSS {rss_total(pid) / 1024:.1f} MiB)")
    print(f"  {'kind':14} {'resident':>10} {'private':>10} {'mappings':>9}")
    for name in ("heap", "anonymous", "stacks", "libraries", "other files", "kernel"):
        k = kinds.get(name)
        if not k:
            continue
        print(f"  {name:14} {k['rss'] / 1024:>8.1f} MiB {k['private'] / 1024:>6.1f} MiB {k['count']:>9}")
    print(f"  largest {top} mappings by resident memory:")
    for m in sorted(maps, key=lambda m: -m["rss"])[:top]:
        label = m["name"] or "(anonymous)"
        print(f"    {m['rss'] / 1024:>7.1f} MiB of {m['size'] / 1024:>7.1f} MiB  {kind_of(m['name']):12} {label}")


def main():
    args = sys.argv[1:]
    mark, top = "settled", 8
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--mark":
            mark, args = args[1], args[2:]
        elif args[0] == "--top":
            top, args = int(args[1]), args[2:]
        else:
            sys.exit(__doc__)
    if len(args) != 1:
        sys.exit(__doc__)
    env = dict(os.environ, MIRELS_STARTUP_MARKS="step")
    home = tempfile.mkdtemp(prefix="mirels-rss-home-")
    env["MIRELS_HOME"] = home
    p = subprocess.Popen(shlex.split(args[0]), env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    t0, buf, seen, rc = time.monotonic(), b"", [], 1
    try:
        while time.monotonic() - t0 < BOUND_S:
            ready, _, _ = select.select([p.stderr], [], [], 0.5)
            if not ready:
                if p.poll() is not None:
                    break
                continue
            chunk = os.read(p.stderr.fileno(), 65536)
            if not chunk:
                break
            buf += chunk
            done = False
            while b"\n" in buf and not done:
                line, buf = buf.split(b"\n", 1)
                words = line.decode(errors="replace").split()
                if len(words) != 2 or words[0] != "mirels-startup":
                    continue
                seen.append(words[1])
                if words[1] == mark:
                    report(p.pid, mark, top)
                    rc, done = 0, True
                    break
                p.stdin.write(b"\n")
                p.stdin.flush()
            if done:
                break
        if rc:
            print(f"mark {mark} not reached (marks seen: {seen})", file=sys.stderr)
    finally:
        end_run(p, home)
    sys.exit(rc)


if __name__ == "__main__":
    main()
