#!/usr/bin/python3
"""Start-up of two programs, measured alternately in one run.

Each run starts a program with MIRELS_STARTUP_MARKS=step and reads its marks
("mirels-startup <name>" lines on standard error); at each mark the program
waits until it is told to go on (a line on its standard input). Meanwhile
this script takes the time since the program was started (less the time the
program waited at earlier marks), the processor time the program's own
process used (its threads' run times), its resident memory (VmRSS), the number of
shared libraries it has mapped and the resident memory of its child
processes. After the program's last mark (or a time bound) the program and
its children are ended. Runs alternate A B A B ..., after one warm-up run of
each, and the ratios A/B are taken pair by pair.

Marks: "tray-visible" (the tray icon handed to the tray host), "settled"
(the start-up's work done: for Diradu64 the end of its load step); Diradu64
also marks "welcome-view" (its web view about to be made) and "page-loaded"
(the welcome page loaded by the engine's processes), reported apart.

Usage: startup_measure.py [--file-mib SIZE] [--fixed-wait-ms MS] RUNS NAME_A CMD_A LAST_A NAME_B CMD_B LAST_B
  (each CMD one string, split as a shell splits words; LAST the mark after
  which a run ends; the environment is this script's, plus
  MIRELS_STARTUP_MARKS=step and a fresh MIRELS_HOME per run. With --file-mib,
  the resident memory at settled of A over B's is also given against SIZE,
  the size of the registry file A reads, in MiB. With --fixed-wait-ms, A's
  time to settled is also given less MS, a wait that A's start-up makes by
  design (timers), against B's time to settled)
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


TICKS = os.sysconf("SC_CLK_TCK")


def cpu_s(pid):
    """Processor time the process has used, in seconds: the sum of its
    threads' run times (nanoseconds, from schedstat), or user plus system
    time in clock ticks where schedstat is missing."""
    total, seen = 0, False
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
                    seen = True
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    if seen:
        return total / 1e9
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        fields = stat[stat.rindex(")") + 2:].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except (OSError, ValueError, IndexError):
        return 0.0


def end_run(p, home):
    """Ends a run's program with its process group and removes its home."""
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


def one_run(cmd, last):
    env = dict(os.environ, MIRELS_STARTUP_MARKS="step")
    home = tempfile.mkdtemp(prefix="mirels-bench-home-")
    env["MIRELS_HOME"] = home
    t0 = time.monotonic()
    p = subprocess.Popen(shlex.split(cmd), env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    marks, buf, waited = {}, b"", 0.0
    try:
        while last not in marks and time.monotonic() - t0 < SETTLE_BOUND_S:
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
                        "cpu": cpu_s(p.pid),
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
        end_run(p, home)
    return marks


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    args = sys.argv[1:]
    file_mib, fixed_wait_ms = None, None
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--file-mib":
            file_mib = float(args[1])
        elif args[0] == "--fixed-wait-ms":
            fixed_wait_ms = float(args[1])
        else:
            sys.exit(__doc__)
        args = args[2:]
    if len(args) != 7:
        sys.exit(__doc__)
    runs = int(args[0])
    progs = [(args[1], args[2], args[3]), (args[4], args[5], args[6])]
    for name, cmd, last in progs:  # warm-up: caches, fonts, the tray host
        m = one_run(cmd, last)
        if "tray-visible" not in m:
            sys.exit(f"{name}: no tray icon (marks: {sorted(m)}); is a tray host running?")
    results = {name: [] for name, _, _ in progs}
    for _ in range(runs):
        for name, cmd, last in progs:
            m = one_run(cmd, last)
            if "tray-visible" not in m or "settled" not in m or last not in m:
                sys.exit(f"{name}: marks missing: {sorted(m)}")
            results[name].append(m)

    (a, _, _), (b, _, _) = progs
    print(f"{runs} runs each, alternating {a} / {b}, after one warm-up each")
    print(f"{'figure':44} {a:>12} {b:>12} {'ratio':>8}  (medians; ratio = median of pairwise {a}/{b})")

    def row(label, fa, fb, unit="", fmt="{:.1f}"):
        va = [fa(m) for m in results[a]]
        vb = [fb(m) for m in results[b]]
        ratios = [x / y for x, y in zip(va, vb) if y]
        print(f"{label:44} {fmt.format(median(va)) + unit:>12} {fmt.format(median(vb)) + unit:>12} "
              f"{median(ratios):>7.2f}x")

    ms = lambda mark: (lambda m: m[mark]["s"] * 1000)
    cpu = lambda mark: (lambda m: m[mark]["cpu"] * 1000)
    mib = lambda mark, key="rss": (lambda m: m[mark][key] / 1024)
    row("time to tray icon visible", ms("tray-visible"), ms("tray-visible"), " ms")
    row("processor time to tray icon visible", cpu("tray-visible"), cpu("tray-visible"), " ms")
    row("resident memory at tray icon visible", mib("tray-visible"), mib("tray-visible"), " MiB")
    row("shared libraries at tray icon visible", lambda m: m["tray-visible"]["libs"],
        lambda m: m["tray-visible"]["libs"], "", "{:.0f}")
    if all("welcome-view" in m for m in results[a]):
        row(f"resident memory before the web view ({a})", mib("welcome-view"), mib("tray-visible"), " MiB")
        row(f"shared libraries before the web view ({a})", lambda m: m["welcome-view"]["libs"],
            lambda m: m["tray-visible"]["libs"], "", "{:.0f}")
    row("time to settled", ms("settled"), ms("settled"), " ms")
    row("processor time to settled", cpu("settled"), cpu("settled"), " ms")
    row("resident memory at settled (own process)", mib("settled"), mib("settled"), " MiB")
    row("shared libraries at settled", lambda m: m["settled"]["libs"], lambda m: m["settled"]["libs"], "",
        "{:.0f}")
    row("resident memory at settled, with children", lambda m: (m["settled"]["rss"] + m["settled"]["kids_rss"]) / 1024,
        lambda m: (m["settled"]["rss"] + m["settled"]["kids_rss"]) / 1024, " MiB")
    if file_mib:
        over = [(x["settled"]["rss"] - y["settled"]["rss"]) / 1024 for x, y in zip(results[a], results[b])]
        print(f"resident memory at settled, {a} over {b}: {median(over):.1f} MiB = "
              f"{median(over) / file_mib:.2f}x the registry file ({file_mib:.1f} MiB)")
    if all("page-loaded" in m for m in results[a]):
        page = [(m["page-loaded"]["s"] - m["welcome-view"]["s"]) * 1000 for m in results[a]]
        print(f"{a}: web page (view made to page loaded, in the engine's processes): {median(page):.0f} ms; "
              f"resident memory then {median([m['page-loaded']['rss'] for m in results[a]]) / 1024:.1f} MiB own, "
              f"{median([m['page-loaded']['kids_rss'] for m in results[a]]) / 1024:.1f} MiB in "
              f"{median([m['page-loaded']['kids'] for m in results[a]]):.0f} child processes")
    print(f"child processes at settled: {a} {median([m['settled']['kids'] for m in results[a]]):.0f}, "
          f"{b} {median([m['settled']['kids'] for m in results[b]]):.0f}")

    # The same figures in plain words: time and processor time to settled,
    # and the time less the wait that A makes by design.
    def pairs(fa, fb):
        va = [fa(m) for m in results[a]]
        vb = [fb(m) for m in results[b]]
        return median(va), median(vb), median([x / y for x, y in zip(va, vb) if y])

    ta, tb, tr = pairs(ms("settled"), ms("settled"))
    ca, cb, cr = pairs(cpu("settled"), cpu("settled"))
    print(f"in words: {a} settles in {ta:.0f} ms, {b} in {tb:.0f} ms: {tr:.2f}x.")
    if fixed_wait_ms:
        wa, wb, wr = pairs(lambda m: m["settled"]["s"] * 1000 - fixed_wait_ms, ms("settled"))
        print(f"in words: less the fixed {fixed_wait_ms:.0f} ms that {a} waits by design before its load step, "
              f"{a} settles in {wa:.0f} ms against {b}'s {wb:.0f} ms: {wr:.2f}x.")
    print(f"in words: processor time to settled (all threads) is {ca:.0f} ms for {a}, {cb:.0f} ms for {b}: "
          f"{cr:.2f}x.")


if __name__ == "__main__":
    main()
