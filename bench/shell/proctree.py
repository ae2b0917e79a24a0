"""What a process and its children cost, read from /proc, for the shell's
benchmarks (startup_measure.py, idle_measure.py).

- processor time: utime + stime of /proc/PID/stat, which holds the threads
  that have ended too, plus cutime + cstime (children that have ended and
  were waited for), for the process and every live descendant;
- memory: PSS and RSS of /proc/PID/smaps_rollup for the process and every
  live descendant (PSS shares the pages that the processes share, so the sum
  is what the tree holds);
- wake-ups: the voluntary context switches of every thread of the tree
  (a thread that sleeps and is woken makes one).
"""
import os

TICKS = os.sysconf("SC_CLK_TCK")


def _stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    return stat[stat.rindex(")") + 2:].split()


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            ppid = int(_stat_fields(entry)[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def tree(pid):
    return [pid] + descendants(pid)


def cpu_s(pids):
    """Processor time of the processes, with their ended threads and their
    ended children, in seconds."""
    total = 0
    for pid in pids:
        try:
            f = _stat_fields(pid)
            total += int(f[11]) + int(f[12]) + int(f[13]) + int(f[14])
        except (OSError, ValueError, IndexError):
            pass
    return total / TICKS


def memory_kib(pids):
    """(PSS, RSS) of the processes together, in KiB."""
    pss = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return pss, rss


def threads(pids):
    n = 0
    for pid in pids:
        try:
            n += len(os.listdir(f"/proc/{pid}/task"))
        except OSError:
            pass
    return n


def switches(pids):
    """{(pid, tid): voluntary context switches} of every thread."""
    out = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            out[(pid, tid)] = int(line.split()[1])
                            break
            except (OSError, ValueError):
                pass
    return out


def thread_cpu_s(pids):
    """{(pid, tid): processor time} of every live thread, in seconds."""
    out = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/stat") as f:
                    stat = f.read()
                fields = stat[stat.rindex(")") + 2:].split()
                out[(pid, tid)] = (int(fields[11]) + int(fields[12])) / TICKS
            except (OSError, ValueError, IndexError):
                pass
    return out


def thread_names(pids):
    out = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    out[(pid, tid)] = f.read().strip()
            except OSError:
                pass
    return out


def process_names(pids):
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                out[pid] = f.read().strip()
        except OSError:
            pass
    return out


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def tree_pages_kib(pids):
    """The memory pages that the processes map, each counted once however
    many of them map it, in KiB: what the tree holds as if nothing else on
    the machine shared its pages (PSS instead shares a library's pages with
    every other process that maps the library, so it moves with what else
    runs). Reads /proc/PID/pagemap (page frame numbers need root); None
    where it cannot."""
    frames = set()
    for pid in pids:
        ranges, cur = [], None
        try:
            with open(f"/proc/{pid}/smaps") as f:
                for line in f:
                    head = line.split(None, 1)[0]
                    if "-" in head and not head.endswith(":"):
                        lo, hi = (int(x, 16) for x in head.split("-"))
                        cur = (lo, hi)
                    elif head == "Rss:" and cur and int(line.split()[1]) > 0:
                        ranges.append(cur)
            with open(f"/proc/{pid}/pagemap", "rb") as pm:
                for lo, hi in ranges:
                    pm.seek(lo // 4096 * 8)
                    data = pm.read((hi - lo) // 4096 * 8)
                    for i in range(0, len(data), 8):
                        e = int.from_bytes(data[i:i + 8], "little")
                        if e >> 63:
                            pfn = e & ((1 << 55) - 1)
                            if pfn == 0:
                                return None  # no frame numbers: not root
                            frames.add(pfn)
        except OSError:
            continue
    return len(frames) * 4
