#!/usr/bin/python3
"""Start-up of two programs, measured alternately in one run.

Each run starts a program with MIRELS_STARTUP_MARKS=step and reads its marks
("mirels-startup <name>" lines on standard error); at each mark the program
waits until it is told to go on (a line on its standard input). Meanwhile
this script takes the time since the program was started (less the time the
program waited at earlier marks), the resident memory of the program's own
process (VmRSS), the number of shared libraries it has mapped and the
resident memory of its child processes. After "settled" (or a time bound) the
program and its children are ended. Runs alternate A B A B ..., after one
warm-up run of each, and the ratios A/B are taken pair by pair.

Usage: startup_measure.py RUNS NAME_A CMD_A NAME_B CMD_B
  (each CMD one string, split as a shell splits words; the environment is
  this script's, plus MIRELS_STARTUP_MARKS=step and a fresh MIRELS_HOME per run)
"""
import os
import select
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SETTLE_BOUND_S = 60.0


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def libraries(pid):
    libs = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                parts = line.split(None, 5)
                if len(parts) == 6 and ".so" in os.path.basename(parts[5]):
                    libs.add(parts[5].strip())
    except OSError:
        pass
    return len(libs)


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def one_run(cmd):
    env = dict(os.environ, MIRELS_STARTUP_MARKS="step")
    home = tempfile.mkdtemp(prefix="mirels-bench-home-")
    env["MIRELS_HOME"] = home
    t0 = time.monotonic()
    p = subprocess.Popen(shlex.split(cmd), env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    marks, buf, waited = {}, b"", 0.0
    try:
        while "settled" not in marks and time.monotonic() - t0 < SETTLE_BOUND_S:
            ready, _, _ = select.select([p.stderr], [], [], 0.5)
            if not ready:
                if p.poll() is not None:
                    break
                continue
            chunk = os.read(p.stderr.fileno(), 65536)
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                words = line.decode(errors="replace").split()
                if len(words) == 2 and words[0] == "mirels-startup":
                    seen = time.monotonic()
                    kids = descendants(p.pid)
                    marks[words[1]] = {
                        "s": seen - t0 - waited,
                        "rss": rss_kib(p.pid),
                        "libs": libraries(p.pid),
                        "kids": len(kids),
                        "kids_rss": sum(rss_kib(k) for k in kids),
                    }
                    try:
                        p.stdin.write(b"\n")
                        p.stdin.flush()
                    except BrokenPipeError:
                        pass
                    waited += time.monotonic() - seen
    finally:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
        subprocess.run(["rm", "-rf", home])
    return marks


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    progs = [(sys.argv[2], sys.argv[3]), (sys.argv[4], sys.argv[5])]
    for name, cmd in progs:  # warm-up: caches, fonts, the tray host
        m = one_run(cmd)
        if "tray-visible" not in m:
            sys.exit(f"{name}: no tray icon (marks: {sorted(m)}); is a tray host running?")
    results = {name: [] for name, _ in progs}
    for _ in range(runs):
        for name, cmd in progs:
            m = one_run(cmd)
            if "tray-visible" not in m or "settled" not in m:
                sys.exit(f"{name}: marks missing: {sorted(m)}")
            results[name].append(m)

    (a, _), (b, _) = progs
    print(f"{runs} runs each, alternating {a} / {b}, after one warm-up each")
    print(f"{'figure':44} {a:>12} {b:>12} {'ratio':>8}  (medians; ratio = median of pairwise {a}/{b})")

    def row(label, fa, fb, unit="", fmt="{:.1f}"):
        va = [fa(m) for m in results[a]]
        vb = [fb(m) for m in results[b]]
        ratios = [x / y for x, y in zip(va, vb) if y]
        print(f"{label:44} {fmt.format(median(va)) + unit:>12} {fmt.format(median(vb)) + unit:>12} "
              f"{median(ratios):>7.2f}x")

    ms = lambda mark: (lambda m: m[mark]["s"] * 1000)
    mib = lambda mark, key="rss": (lambda m: m[mark][key] / 1024)
    row("time to tray icon visible", ms("tray-visible"), ms("tray-visible"), " ms")
    row("resident memory at tray icon visible", mib("tray-visible"), mib("tray-visible"), " MiB")
    row("shared libraries at tray icon visible", lambda m: m["tray-visible"]["libs"],
        lambda m: m["tray-visible"]["libs"], "", "{:.0f}")
    if all("welcome-view" in m for m in results[a]):
        row(f"resident memory before the web view ({a})", mib("welcome-view"), mib("tray-visible"), " MiB")
        row(f"shared libraries before the web view ({a})", lambda m: m["welcome-view"]["libs"],
            lambda m: m["tray-visible"]["libs"], "", "{:.0f}")
    row("time to settled", ms("settled"), ms("settled"), " ms")
    row("resident memory at settled (own process)", mib("settled"), mib("settled"), " MiB")
    row("shared libraries at settled", lambda m: m["settled"]["libs"], lambda m: m["settled"]["libs"], "",
        "{:.0f}")
    row("resident memory at settled, with children", lambda m: (m["settled"]["rss"] + m["settled"]["kids_rss"]) / 1024,
        lambda m: (m["settled"]["rss"] + m["settled"]["kids_rss"]) / 1024, " MiB")
    print(f"child processes at settled: {a} {median([m['settled']['kids'] for m in results[a]]):.0f}, "
          f"{b} {median([m['settled']['kids'] for m in results[b]]):.0f}")


if __name__ == "__main__":
    main()
