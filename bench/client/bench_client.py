"""The client's own costs: the real program next to a minimal Qt Quick window, both on the same
virtual display, several runs of each in one run of the benchmark. See bench/README.md.

Run by run.sh inside the test namespaces (with-netns.sh) and a private session bus.
"""

import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import proc_stats
from xsession import Display

HERE = os.path.dirname(os.path.abspath(__file__))
PORT = 8700
USER, PASSWORD = "bench", "bench-password"
ADAPTER = "nvbench"  # the engine numbers it: nvbench0, ...
HOST_BEHIND_SERVER = "10.8.0.1"  # the server's own tunnel address
LOG_RATE = 200  # entries a second while the log screen is measured

# Goals, against the minimal window of the same run.
FIRST_FRAME_RATIO = 1.2
EXTRA_MEMORY_MIB = 40
ANIMATING_CPU = 10.0  # % of one core
# "No CPU at all": below what the scheduler's accounting and /proc reads themselves stir up.
QUIET_CPU = 0.2


class Subject:
    """A program with a fresh home, started on the display; its stderr is kept in `log`."""

    def __init__(self, argv, display, out_dir, name, extra_env=None, profiles=()):
        self.home = tempfile.mkdtemp(prefix="nerova-bench-")
        env = dict(os.environ)
        env["HOME"] = self.home
        for var in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            env[var] = os.path.join(self.home, var.lower())
            os.makedirs(env[var], mode=0o700)
        if profiles:
            data = os.path.join(env["XDG_DATA_HOME"], "Nerova", "Nerova")
            os.makedirs(data)
            with open(os.path.join(data, "configs.json"), "w", encoding="utf-8") as out:
                json.dump(list(profiles), out, ensure_ascii=False)
        env.update(display.env)
        env.update({"QT_QPA_PLATFORM": "xcb", "NEROVA_BENCH_MARKS": "1"})
        env.update(extra_env or {})
        self.log = os.path.join(out_dir, name + ".log")
        with open(self.log, "w") as sink:
            self.started = time.monotonic_ns()
            self.process = subprocess.Popen(argv, env=env, stdout=sink, stderr=sink)
        self.pid = self.process.pid

    def first_frame_ms(self, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            with open(self.log) as source:
                for line in source:
                    if line.startswith("first-frame "):
                        return (int(line.split()[1]) - self.started) / 1e6
            if self.process.poll() is not None:
                break
            time.sleep(0.005)
        raise RuntimeError(f"no first frame; see {self.log}")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


class LogFeed:
    """A local socket the program's log reads from (NEROVA_BENCH_LOG_SOCKET); while on, it
    writes LOG_RATE lines a second, paced by the clock."""

    def __init__(self, path):
        self.path = path
        self._server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._server.bind(path)
        self._server.listen(1)
        self._peer = None
        self._on = threading.Event()
        self._stop = False
        self._thread = threading.Thread(target=self._write, daemon=True)
        self._thread.start()

    def _write(self):
        self._server.settimeout(60)
        try:
            self._peer, _ = self._server.accept()
        except OSError:
            return
        n = 0
        while not self._stop:
            if not self._on.wait(0.2):
                continue
            due = time.monotonic()
            while self._on.is_set() and not self._stop:
                n += 1
                try:
                    self._peer.sendall(f"bench entry {n}: rx=1200 tx=3400 rtt=0.21ms\n".encode())
                except OSError:
                    return
                due += 1 / LOG_RATE
                time.sleep(max(0.0, due - time.monotonic()))

    def on(self):
        self._on.set()

    def off(self):
        self._on.clear()

    def close(self):
        self._stop = True
        self._on.set()
        for s in (self._peer, self._server):
            if s:
                s.close()
        self._thread.join(5)
        os.unlink(self.path)


class TrayHost:
    """A system tray on the display (wmsystemtray, as the start-minimised smoke test uses), so the
    program's tray icon and its tooltip, which follow the tunnel each second, are part of what
    is measured; absent when wmsystemtray is not installed."""

    def __init__(self, display):
        self.process = None
        if shutil.which("wmsystemtray"):
            self.process = subprocess.Popen(
                ["wmsystemtray", "--non-wmaker", "-geometry", "64x64+0+0"],
                env={**os.environ, **display.env},
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.5)  # it takes the tray selection before the program looks for one

    def pids(self):
        return [self.process.pid] if self.process else []

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


def adapter_exists():
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout
    return any(line.split(":")[1].strip().startswith(ADAPTER)
               for line in links.splitlines() if line.count(":") > 1)


def wait_until(what, probe, seconds=30):
    deadline = time.monotonic() + seconds
    while not probe():
        if time.monotonic() > deadline:
            raise RuntimeError("gave up waiting for " + what)
        time.sleep(0.1)


class Run:
    """One run: the minimal window, then the program through its screens."""

    def __init__(self, args, display, spots, profile, out_dir):
        self.args, self.display, self.spots, self.profile = args, display, spots, profile
        self.out_dir = out_dir
        self.idle = {}

    def measure(self, subject, label, tray=None):
        time.sleep(self.args.settle)
        tray_pids = tray.pids() if tray else []
        window = proc_stats.Window(subject.pid, [self.display.server.pid] + tray_pids)
        window.start()
        time.sleep(self.args.idle)
        spent = window.stop()
        cpu, ui_cpu, wakeups, others = (spent[k] for k in ("cpu", "ui_cpu", "wakeups", "others"))
        x_cpu = others[0]
        self.idle[label] = {"cpu": cpu, "ui_cpu": ui_cpu, "wakeups": wakeups, "x_cpu": x_cpu,
                            "wakeups_by_thread": spent["by_thread"]}
        tray_text = ""
        if tray_pids:
            self.idle[label]["tray_cpu"] = others[1]
            tray_text = f", tray host {others[1]:5.2f} %"
        print(f"    {label:<28} {cpu:6.2f} % ({ui_cpu:5.2f} % UI thread), "
              f"{wakeups:6.1f} wake-ups/s, X server {x_cpu:5.2f} %{tray_text}; "
              f"{spent['by_thread']}", flush=True)

    def minimal(self):
        subject = Subject([self.args.minimal], self.display, self.out_dir, "minimal",
                          self.backend_env())
        try:
            first = subject.first_frame_ms()
            self.display.window_of(subject.pid)
            self.display.park_pointer()
            self.measure(subject, "minimal window at rest")
            peak, _ = proc_stats.memory_kib(subject.pid)
        finally:
            subject.close()
        return {"first_frame_ms": first, "peak_kib": peak}

    def backend_env(self):
        return {"QT_QUICK_BACKEND": "software"} if self.args.backend == "software" else {}

    def program(self):
        feed = LogFeed(os.path.join(self.out_dir, "log.sock"))
        tray = TrayHost(self.display)
        env = {**self.backend_env(), "NEROVA_BENCH_LOG_SOCKET": feed.path}
        subject = Subject([self.args.nerova], self.display, self.out_dir, "nerova", env,
                          [self.profile])
        ping = None
        result = {}
        try:
            result["first_frame_ms"] = subject.first_frame_ms()
            window = self.display.window_of(subject.pid)
            press = lambda spot: self.display.press(window, self.spots[spot])  # noqa: E731
            self.display.park_pointer()
            self.measure(subject, "splash, then consent")
            press("agree")
            self.display.park_pointer()
            self.measure(subject, "login")

            press("user")
            self.display.type(USER)
            press("password")
            self.display.type(PASSWORD)
            press("login")
            self.display.park_pointer()
            wait_until("the tunnel's adapter", adapter_exists)
            # Traffic through the tunnel, so the speeds change as well as the uptime.
            ping = subprocess.Popen(["ping", "-n", "-q", "-i", "0.2", HOST_BEHIND_SERVER],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.measure(subject, "status, tunnel up")
            self.display.minimise(window)
            self.measure(subject, "minimised, tunnel up", tray)
            self.display.restore(window)
            press("日志")
            self.display.park_pointer()
            feed.on()
            self.measure(subject, f"log, {LOG_RATE} entries/s")
            feed.off()

            press("状态")
            time.sleep(self.args.settle)
            press("disconnect")
            self.display.park_pointer()
            wait_until("the adapter to go", lambda: not adapter_exists())
            ping.terminate()
            self.measure(subject, "status, tunnel down")
            for tab, label in (("配置", "configurations"), ("日志", "log"),
                               ("设置", "settings")):
                press(tab)
                self.display.park_pointer()
                self.measure(subject, label + ", tunnel down")
        except RuntimeError as failure:
            # The screens measured so far still count.
            print(f"    stopped: {failure}", flush=True)
        finally:
            if subject.process.poll() is None:
                result["peak_kib"], _ = proc_stats.memory_kib(subject.pid)
            if ping:
                ping.terminate()
                ping.wait()
            subject.close()
            feed.close()
            tray.close()
        if len(result) < 2:
            raise RuntimeError("the program did not start")
        return result


def start_server(build, out_dir):
    ns, ip = os.environ["PELIX_E2E_SERVER_NS"], os.environ["PELIX_E2E_SERVER_IP"]
    out = open(os.path.join(out_dir, "server.out"), "w+")
    server = subprocess.Popen(
        ["ip", "netns", "exec", ns, os.path.join(build, "tools", "pelix-server", "pelix-server"),
         "--listen", f"{ip}:{PORT}", "--user", f"{USER}:{PASSWORD}", "--tun", "pxs0"],
        stdout=out, stderr=subprocess.STDOUT)

    def ready():
        out.seek(0)
        if server.poll() is not None:
            raise RuntimeError("pelix-server ended: " + out.read())
        return any(line.startswith("ready") for line in out)

    wait_until("pelix-server", ready, 15)
    return server, f"{ip}:{PORT}"


def start_keyring(out_dir):
    """An unlocked gnome-keyring on this session bus, holding its files in out_dir."""
    home = os.path.join(out_dir, "keyring-home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config")
    os.makedirs(home, mode=0o700)
    subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input=b"pw",
                   env=env, check=True, stdout=subprocess.DEVNULL)


def median(values):
    return statistics.median(values) if values else float("nan")


def report(minimal, program, idle_runs):
    runs = len(minimal)
    print(f"\n== The client's own costs (medians of {runs} runs; software renderer unless said) ==")
    mf, pf = median([m["first_frame_ms"] for m in minimal]), median([p["first_frame_ms"] for p in program])
    mm, pm = (median([m["peak_kib"] for m in minimal]) / 1024,
              median([p["peak_kib"] for p in program]) / 1024)
    ratio = pf / mf
    print(f"first frame        minimal {mf:7.0f} ms   nerova {pf:7.0f} ms   ratio {ratio:4.2f}"
          f"   goal <= {FIRST_FRAME_RATIO}: {'met' if ratio <= FIRST_FRAME_RATIO else 'NOT met'}")
    extra = pm - mm
    print(f"peak memory (RSS)  minimal {mm:7.1f} MiB  nerova {pm:7.1f} MiB  +{extra:.1f} MiB"
          f"   goal <= +{EXTRA_MEMORY_MIB}: {'met' if extra <= EXTRA_MEMORY_MIB else 'NOT met'}")
    print(f"\n{'idle CPU, % of one core':<30}{'process':>8}{'UI thr.':>8}{'wake/s':>8}"
          f"{'X srv':>7}  goal")
    labels = list(dict.fromkeys(label for run in idle_runs for label in run))
    for label in labels:
        rows = [r[label] for r in idle_runs if label in r]
        cpu, ui, wake, xcpu = (median([r[k] for r in rows]) for k in ("cpu", "ui_cpu", "wakeups", "x_cpu"))
        if label == "status, tunnel up":
            goal = f"<= {ANIMATING_CPU:g} %: {'met' if cpu <= ANIMATING_CPU else 'NOT met'}"
        elif label.startswith("log,") and "entries" in label or label.startswith("minimal"):
            goal = ""
        else:
            goal = f"~0: {'met' if cpu <= QUIET_CPU else 'NOT met'}"
        trays = [r["tray_cpu"] for r in rows if "tray_cpu" in r]
        if trays:
            goal += f" (tray host {median(trays):.2f} %)"
        print(f"{label:<30}{cpu:8.2f}{ui:8.2f}{wake:8.1f}{xcpu:7.2f}  {goal}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nerova", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle", type=float, default=5, help="seconds measured per screen")
    parser.add_argument("--settle", type=float, default=2.5,
                        help="seconds after each step before measuring")
    parser.add_argument("--backend", choices=("software", "default"), default="software")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    display = Display()
    server = None
    try:
        start_keyring(args.out)
        server, address = start_server(args.build, args.out)
        profile = {"id": "bench", "name": "bench node", "serverAddr": address,
                   "interfaceName": ADAPTER, "username": USER, "encrypted": True, "mtu": 1400,
                   "keepAlive": False, "createdAt": 1, "updatedAt": 1}
        profile_file = os.path.join(args.out, "profile.json")
        with open(profile_file, "w", encoding="utf-8") as out:
            json.dump(profile, out, ensure_ascii=False)
        # The map is read on a bus of its own, so the measured runs never see an accessibility bus.
        map_file = os.path.join(args.out, "controls.json")
        subprocess.run(["dbus-run-session", "--", "/usr/bin/python3",
                        os.path.join(HERE, "screen_map.py"), args.nerova, profile_file, map_file,
                        os.path.join(args.out, "map-keyring")],
                       env={**os.environ, **display.env}, check=True)
        with open(map_file, encoding="utf-8") as source:
            spots = json.load(source)
        print("controls at", spots, flush=True)

        minimal, program, idle_runs = [], [], []
        for n in range(args.runs):
            print(f"run {n + 1} of {args.runs}", flush=True)
            run = Run(args, display, spots, profile, args.out)
            minimal.append(run.minimal())
            program.append(run.program())
            print(f"    first frame: minimal {minimal[-1]['first_frame_ms']:.0f} ms, "
                  f"nerova {program[-1]['first_frame_ms']:.0f} ms; peak RSS: minimal "
                  f"{minimal[-1]['peak_kib'] / 1024:.1f} MiB, nerova "
                  f"{program[-1]['peak_kib'] / 1024:.1f} MiB", flush=True)
            idle_runs.append(run.idle)
        with open(os.path.join(args.out, "results.json"), "w") as out:
            json.dump({"minimal": minimal, "program": program, "idle": idle_runs}, out, indent=1)
        report(minimal, program, idle_runs)
    finally:
        if server:
            server.terminate()
            server.wait()
        display.close()


if __name__ == "__main__":
    try:
        main()
    except (RuntimeError, subprocess.CalledProcessError) as failure:
        print("bench-client:", failure, getattr(failure, "stderr", "") or "", file=sys.stderr)
        sys.exit(1)
