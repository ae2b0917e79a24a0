#!/usr/bin/python3
"""Start-up of two programs, measured as a user waits for them, in
interleaved pairs.

Each run starts a program with MIRELS_STARTUP_MARKS=1 (it writes
"mirels-startup <name>" lines on standard error as it passes its marks and
does not wait at them) and, beside it, the tray watcher (mirels_tray_watch),
which says when the program's icon window is embedded and viewable in the
tray host: that is "tray icon visible", for both programs alike. At each of
these moments the script takes, for the program and its child processes
(the browser engine's, for Diradu64):
  - the time since the program was started (nothing is subtracted: a wait
    that the program makes by design, such as its splash's, is counted);
  - the processor time, from /proc/PID/stat: every thread, those that have
    ended included, and the children, ended and live (proctree.py);
  - the memory: PSS and RSS of the whole tree.
After the run's last mark and the tray icon, the script waits IDLE seconds
(default 5) and takes the memory once more, then ends the program and its
children. Runs go A B A B ..., after one warm-up run of each; each pair is
printed with the machine's load, and the ratios A/B are taken pair by pair.

Marks: "settled" (the start-up's work done: for Diradu64 the end of its load
step, after the splash's wait; for the bare application its first turn of
the event loop after its icon); Diradu64 also marks "welcome-view" and
"page-loaded" (the welcome page loaded by the engine's processes).

Usage: startup_measure.py [--watcher PATH] [--idle S] [--file-mib SIZE] [--splash-wait-ms MS]
                          RUNS NAME_A CMD_A LAST_A NAME_B CMD_B LAST_B
  (each CMD one string, split as a shell splits words; LAST the mark after
  which a run may end; a fresh MIRELS_HOME per run. With --file-mib, A's
  memory at settled over B's is given against SIZE, the size of the
  registry file A reads, in MiB. With --splash-wait-ms, the target "A settled
  <= the splash's wait + 1.3x B's time to its tray icon" is checked.)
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctree  # noqa: E402

BOUND_S = 60.0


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


def sample(pid, t0):
    now = time.monotonic()
    pids = proctree.tree(pid)
    pss, rss = proctree.memory_kib(pids)
    own_pss, own_rss = proctree.memory_kib([pid])
    return {"s": now - t0, "cpu": proctree.cpu_s(pids), "pss": pss, "rss": rss, "own_pss": own_pss,
            "own_rss": own_rss, "kids": len(pids) - 1, "threads": proctree.threads(pids)}


def one_run(cmd, last, watcher, idle_s):
    env = dict(os.environ, MIRELS_STARTUP_MARKS="1")
    home = tempfile.mkdtemp(prefix="mirels-bench-home-")
    env["MIRELS_HOME"] = home
    load = proctree.load()
    t0 = time.monotonic()
    p = subprocess.Popen(shlex.split(cmd), env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, start_new_session=True)
    w = subprocess.Popen([watcher, str(p.pid), str(BOUND_S)], stdout=subprocess.PIPE)
    marks, bufs = {"load": load}, {p.stderr.fileno(): b"", w.stdout.fileno(): b""}
    open_fds = set(bufs)
    try:
        while (last not in marks or "tray-visible" not in marks) and time.monotonic() - t0 < BOUND_S and open_fds:
            ready, _, _ = select.select(list(open_fds), [], [], 0.5)
            if not ready and p.poll() is not None:
                break
            for fd in ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    open_fds.discard(fd)
                    continue
                bufs[fd] += chunk
                while b"\n" in bufs[fd]:
                    line, bufs[fd] = bufs[fd].split(b"\n", 1)
                    words = line.decode(errors="replace").split()
                    if fd == w.stdout.fileno() and words == ["tray-visible"]:
                        marks["tray-visible"] = sample(p.pid, t0)
                    elif len(words) == 2 and words[0] == "mirels-startup" and words[1] != "tray-visible":
                        marks[words[1]] = sample(p.pid, t0)
        if last in marks and "tray-visible" in marks:
            # Idle: only what the program writes is read (and let go), so
            # that a full pipe never holds it up.
            until = time.monotonic() + idle_s
            while time.monotonic() < until:
                left = until - time.monotonic()
                ready, _, _ = select.select([p.stderr], [], [], max(left, 0))
                if ready and not os.read(p.stderr.fileno(), 65536):
                    time.sleep(max(until - time.monotonic(), 0))
                    break
            marks["idle"] = sample(p.pid, t0)
    finally:
        end_run(p, home)
        if w.poll() is None:
            w.kill()
        w.wait()
    return marks


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    args = sys.argv[1:]
    here = os.path.dirname(os.path.abspath(__file__))
    watcher, idle_s, file_mib, splash_ms = os.path.join(here, "mirels_tray_watch"), 5.0, None, None
    while args[:1] and args[0].startswith("--"):
        if args[0] == "--watcher":
            watcher = args[1]
        elif args[0] == "--idle":
            idle_s = float(args[1])
        elif args[0] == "--file-mib":
            file_mib = float(args[1])
        elif args[0] == "--splash-wait-ms":
            splash_ms = float(args[1])
        else:
            sys.exit(__doc__)
        args = args[2:]
    if len(args) != 7:
        sys.exit(__doc__)
    runs = int(args[0])
    progs = [(args[1], args[2], args[3]), (args[4], args[5], args[6])]
    needed = ("tray-visible", "settled", "idle")
    for name, cmd, last in progs:  # warm-up: caches, fonts, the tray host
        m = one_run(cmd, last, watcher, 0)
        if "tray-visible" not in m:
            sys.exit(f"{name}: the tray host never showed its icon (marks: {sorted(m)}); is a tray host running?")
    (a, _, _), (b, _, _) = progs
    results = {a: [], b: []}
    print(f"{runs} pairs, interleaved {a} / {b}, after one warm-up each; times from the program's start, "
          f"CPU and memory of the process with its children")
    print(f"{'pair':>4} {'load (1, 5, 15 min)':>20}  {'tray icon ms':>16} {'settled ms':>16} {'CPU to settled ms':>18}"
          f" {'PSS idle MiB':>16}")
    for i in range(runs):
        pair = {}
        for name, cmd, last in progs:
            m = one_run(cmd, last, watcher, idle_s)
            missing = [k for k in needed + (last,) if k not in m]
            if missing:
                sys.exit(f"{name}: missing {missing} (got {sorted(m)})")
            results[name].append(m)
            pair[name] = m
        ma, mb = pair[a], pair[b]
        print(f"{i + 1:>4} {ma['load']:>20}  {ma['tray-visible']['s'] * 1000:>7.0f} {mb['tray-visible']['s'] * 1000:>8.0f}"
              f" {ma['settled']['s'] * 1000:>7.0f} {mb['settled']['s'] * 1000:>8.0f}"
              f" {ma['settled']['cpu'] * 1000:>8.0f} {mb['settled']['cpu'] * 1000:>9.0f}"
              f" {ma['idle']['pss'] / 1024:>7.1f} {mb['idle']['pss'] / 1024:>8.1f}")
    loads = [float(m["load"].split()[0]) for name in results for m in results[name]]
    print(f"load (1 min) over the runs: {min(loads):.2f} to {max(loads):.2f}, median {median(loads):.2f}")
    print(f"{'figure (medians; ratio = median of the pairs)':52} {a:>12} {b:>12} {'ratio':>8}")

    def row(label, fa, fb=None, unit="", fmt="{:.1f}"):
        fb = fb or fa
        va = [fa(m) for m in results[a]]
        vb = [fb(m) for m in results[b]]
        ratios = [x / y for x, y in zip(va, vb) if y]
        ratio = f"{median(ratios):>7.2f}x" if ratios else f"{'-':>8}"
        print(f"{label:52} {fmt.format(median(va)) + unit:>12} {fmt.format(median(vb)) + unit:>12} {ratio}")

    ms = lambda mark: (lambda m: m[mark]["s"] * 1000)
    cpu = lambda mark: (lambda m: m[mark]["cpu"] * 1000)
    mib = lambda mark, key: (lambda m: m[mark][key] / 1024)
    for mark, title in (("tray-visible", "tray icon visible (tray host)"), ("settled", "settled"),
                        ("idle", f"{idle_s:.0f} s idle after that")):
        if mark != "idle":
            row(f"time to {title}", ms(mark), unit=" ms", fmt="{:.0f}")
            row(f"processor time to {title}", cpu(mark), unit=" ms", fmt="{:.0f}")
        row(f"PSS at {title}, with children", mib(mark, "pss"), unit=" MiB")
        row(f"RSS at {title}, with children", mib(mark, "rss"), unit=" MiB")
        row(f"child processes at {title}", lambda m, k=mark: m[k]["kids"], fmt="{:.0f}")
    row("threads after the idle wait, with children", lambda m: m["idle"]["threads"], fmt="{:.0f}")
    if all("page-loaded" in m and "welcome-view" in m for m in results[a]):
        print(f"{a}: welcome page loaded at {median([m['page-loaded']['s'] * 1000 for m in results[a]]):.0f} ms "
              f"(view made at {median([m['welcome-view']['s'] * 1000 for m in results[a]]):.0f} ms)")
    if file_mib:
        over = [(x["settled"]["pss"] - y["settled"]["pss"]) / 1024 for x, y in zip(results[a], results[b])]
        print(f"PSS at settled, {a} over {b}: {median(over):.1f} MiB = {median(over) / file_mib:.2f}x the "
              f"registry file ({file_mib:.1f} MiB)")
    ta = median([m["tray-visible"]["s"] * 1000 for m in results[a]])
    tb = median([m["tray-visible"]["s"] * 1000 for m in results[b]])
    sa = median([m["settled"]["s"] * 1000 for m in results[a]])
    tray_ratio = median([x["tray-visible"]["s"] / y["tray-visible"]["s"] for x, y in zip(results[a], results[b])])
    print(f"in words: {a}'s tray icon is in the tray after {ta:.0f} ms, {b}'s after {tb:.0f} ms: {tray_ratio:.2f}x "
          f"(target at most 1.30x).")
    if splash_ms is not None:
        bound = splash_ms + 1.3 * tb
        print(f"in words: {a} settles after {sa:.0f} ms, its splash's wait of {splash_ms:.0f} ms counted; the target "
              f"is at most that wait plus 1.3x {b}'s time to its tray icon, {bound:.0f} ms: "
              f"{'met' if sa <= bound else 'not met'}.")


if __name__ == "__main__":
    main()
