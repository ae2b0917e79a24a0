#!/usr/bin/python3
"""What programs cost while they sit idle in the tray.

For each program in turn: start it with MIRELS_STARTUP_MARKS=1 (and a fresh
MIRELS_HOME), wait for its mark LAST, let it settle SETTLE seconds (default
20), then watch it for WINDOW seconds (default 60) and print, for the program
with its child processes (proctree.py):
  - the processor time used in the window (/proc/PID/stat, ended threads and
    children included) and that as a share of one core;
  - wake-ups a second: voluntary context switches of all threads, with the
    threads that woke most, by name;
  - PSS and RSS of the tree at the end, per process too, and the threads.
The machine's load is printed with each program's figures.

Usage: idle_measure.py [--settle S] [--window S] NAME CMD LAST [NAME CMD LAST ...]
  (each CMD one string, split as a shell splits words, optionally preceded by
  VAR=VALUE words for its environment)
"""
import collections
import os
import select
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctree  # noqa: E402
from startup_measure import end_run  # noqa: E402

BOUND_S = 60.0


def wait_for_mark(p, mark):
    buf, t0 = b"", time.monotonic()
    while time.monotonic() - t0 < BOUND_S:
        ready, _, _ = select.select([p.stderr], [], [], 0.5)
        if not ready:
            if p.poll() is not None:
                return False
            continue
        chunk = os.read(p.stderr.fileno(), 65536)
        if not chunk:
            return False
        buf += chunk
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            if line.decode(errors="replace").split() == ["mirels-startup", mark]:
                return True
    return False


def drain(p):
    """Keeps the program's standard error from filling up."""
    while select.select([p.stderr], [], [], 0)[0]:
        if not os.read(p.stderr.fileno(), 65536):
            break


def measure(name, cmd, last, settle, window):
    words = shlex.split(cmd)
    env = dict(os.environ, MIRELS_STARTUP_MARKS="1")
    while words and "=" in words[0] and not words[0].startswith("/"):
        k, v = words.pop(0).split("=", 1)
        env[k] = v
    home = tempfile.mkdtemp(prefix="mirels-idle-home-")
    env["MIRELS_HOME"] = home
    p = subprocess.Popen(words, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    try:
        if not wait_for_mark(p, last):
            print(f"{name}: never reached its mark {last}")
            return
        time.sleep(settle)
        drain(p)
        pids = proctree.tree(p.pid)
        cpu0, sw0, t0 = proctree.cpu_s(pids), proctree.switches(pids), time.monotonic()
        tcpu0 = proctree.thread_cpu_s(pids)
        load0 = proctree.load()
        time.sleep(window)
        drain(p)
        pids = proctree.tree(p.pid)
        cpu1, sw1, t1 = proctree.cpu_s(pids), proctree.switches(pids), time.monotonic()
        tcpu1 = proctree.thread_cpu_s(pids)
        names = proctree.thread_names(pids)
        pnames = proctree.process_names(pids)
        span = t1 - t0
        wakes = {k: v - sw0.get(k, 0) for k, v in sw1.items()}
        total = sum(wakes.values())
        pss, rss = proctree.memory_kib(pids)
        pages = proctree.tree_pages_kib(pids)
        print(f"{name}: load at start {load0}, at end {proctree.load()}")
        print(f"  processor time in {span:.0f} s idle: {cpu1 - cpu0:.2f} s ({(cpu1 - cpu0) / span * 100:.2f}% of a core)")
        by_thread = collections.Counter()
        for k, v in tcpu1.items():
            by_thread[f"{pnames.get(k[0], '?')}/{names.get(k, '?')}"] += v - tcpu0.get(k, 0)
        live = sum(by_thread.values())
        print(f"    threads that used most: " + ", ".join(f"{n} {v:.2f} s" for n, v in by_thread.most_common(4) if v > 0)
              + f"; threads that ended or began in the window and ended children: {cpu1 - cpu0 - live:.2f} s")
        print(f"  wake-ups: {total / span:.1f} a second (threads alive at both ends)")
        by_name = collections.Counter()
        for k, v in wakes.items():
            by_name[f"{pnames.get(k[0], '?')}/{names.get(k, '?')}"] += v
        for n, v in by_name.most_common(6):
            if v:
                print(f"    {v / span:7.1f}/s  {n}")
        print(f"  memory at the end: PSS {pss / 1024:.1f} MiB, RSS {rss / 1024:.1f} MiB, "
              f"{len(pids)} processes, {proctree.threads(pids)} threads")
        if pages is not None:
            print(f"  the tree's pages, each counted once (as if nothing else shared them): {pages / 1024:.1f} MiB")
        for pid in pids:
            ppss, prss = proctree.memory_kib([pid])
            print(f"    {pnames.get(pid, '?'):>20}: PSS {ppss / 1024:6.1f} MiB, RSS {prss / 1024:6.1f} MiB, "
                  f"{proctree.threads([pid])} threads")
    finally:
        end_run(p, home)


def main():
    args = sys.argv[1:]
    settle, window = 20.0, 60.0
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--settle":
            settle = float(args[1])
        elif args[0] == "--window":
            window = float(args[1])
        else:
            sys.exit(__doc__)
        args = args[2:]
    if not args or len(args) % 3:
        sys.exit(__doc__)
    for i in range(0, len(args), 3):
        measure(args[i], args[i + 1], args[i + 2], settle, window)
        sys.stdout.flush()


if __name__ == "__main__":
    main()
