"""What a process costs, read from /proc: CPU time (nanoseconds, summed over its threads),
wake-ups (context switches of its threads) and resident memory."""

import glob
import time


def _tasks(pid):
    return glob.glob(f"/proc/{pid}/task/*")


def cpu_ns(pid):
    """Time on a CPU of the process's living threads, from the scheduler's own accounting
    (nanoseconds, where /proc/<pid>/stat counts 10 ms ticks)."""
    total = 0
    for task in _tasks(pid):
        try:
            with open(task + "/schedstat") as source:
                total += int(source.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended while we looked
    return total


def thread_ns(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/schedstat") as source:
        return int(source.read().split()[0])


def switches(pid):
    total = 0
    for task in _tasks(pid):
        try:
            with open(task + "/status") as source:
                for line in source:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def switches_by_thread(pid):
    """{thread name: context switches}, threads of one name summed."""
    counts = {}
    for task in _tasks(pid):
        try:
            with open(task + "/comm") as source:
                name = source.read().strip()
            with open(task + "/status") as source:
                n = sum(int(line.split()[1]) for line in source
                        if line.startswith(("voluntary_ctxt", "nonvoluntary_ctxt")))
        except (FileNotFoundError, ProcessLookupError):
            continue
        counts[name] = counts.get(name, 0) + n
    return counts


def memory_kib(pid):
    """(peak resident, resident) in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as source:
        for line in source:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                values[key] = int(rest.split()[0])
    return values["VmHWM"], values["VmRSS"]


class Window:
    """What a process (and, beside it, some others) spent between start() and stop()."""

    def __init__(self, pid, others=()):
        self.pid, self.others = pid, list(others)

    def _read(self):
        return (time.monotonic_ns(), cpu_ns(self.pid), thread_ns(self.pid, self.pid),
                switches(self.pid), [cpu_ns(p) for p in self.others],
                switches_by_thread(self.pid))

    def start(self):
        self._from = self._read()

    def stop(self):
        """cpu and ui_cpu (its main thread) in % of one core, wakeups per second (and by_thread:
        per thread name), and others: the other processes' cpu in % of one core."""
        to, since = self._read(), self._from
        seconds = (to[0] - since[0]) / 1e9
        share = lambda a, b: (a - b) / 1e9 / seconds * 100  # noqa: E731
        return {"cpu": share(to[1], since[1]), "ui_cpu": share(to[2], since[2]),
                "wakeups": (to[3] - since[3]) / seconds,
                "by_thread": {name: round((n - since[5].get(name, 0)) / seconds, 1)
                              for name, n in to[5].items() if n != since[5].get(name, 0)},
                "others": [share(a, b) for a, b in zip(to[4], since[4])]}
