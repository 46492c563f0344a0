"""Drives the real program from outside, as assistive technology does: through the
accessibility bus alone (and, for keyboard tests, key presses sent to the X display)."""

import json
import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Controls a user acts on; each must say what it is.
INTERACTIVE_ROLES = {
    "push button", "toggle button", "check box", "radio button", "link", "list item",
    "page tab", "menu item", "combo box", "text", "password text",
}

# The window's content appears within this many seconds, and a screen reacts to an action
# within UI_SECONDS; generous, the machine may be busy.
START_SECONDS = 40
UI_SECONDS = 20


class Failure(Exception):
    pass


def wait_for(what, probe, seconds=UI_SECONDS):
    """Polls `probe` until it returns something true; fails naming `what` after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            value = probe()
        except GLib.Error:
            value = None  # an object went away while we looked at it
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("gave up waiting for " + what)
        time.sleep(0.2)


def role(acc):
    return acc.get_role_name()


def name(acc):
    return acc.get_name() or ""


def states(acc):
    return acc.get_state_set()


def has_state(acc, state):
    return states(acc).contains(state)


def children(acc):
    for i in range(acc.get_child_count()):
        child = acc.get_child_at_index(i)
        if child is not None:
            yield child


class Node:
    """An object as it was when the tree was read: its role and name stay readable after the
    program has dropped it."""

    def __init__(self, acc, path):
        self.acc = acc
        self.role = role(acc)
        self.name = name(acc)
        self.path = path + (f"{self.role} '{self.name}'",)


def walk(acc, path=()):
    """Every showing object under `acc` (itself included)."""
    if not has_state(acc, Atspi.StateType.SHOWING):
        return
    node = Node(acc, path)
    yield node
    for child in children(acc):
        yield from walk(child, node.path)


def describe(acc):
    return f"{role(acc)} '{name(acc)}'"


class Program:
    """The real program with a fresh home, seen through the accessibility bus."""

    def __init__(self, binary, profiles=()):
        self.home = tempfile.mkdtemp(prefix="nerova-a11y-")
        env = dict(os.environ)
        env["HOME"] = self.home
        for var in ("XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
            folder = os.path.join(self.home, var.lower())
            os.makedirs(folder, mode=0o700)
            env[var] = folder
        if profiles:
            data = os.path.join(env["XDG_DATA_HOME"], "Nerova", "Nerova")
            os.makedirs(data)
            with open(os.path.join(data, "configs.json"), "w", encoding="utf-8") as out:
                json.dump(list(profiles), out, ensure_ascii=False)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # The bus and its registry run before the program looks for them.
        self.desktop = Atspi.get_desktop(0)
        self.process = subprocess.Popen([binary], env=env)
        self.app = wait_for("the program on the accessibility bus", self._find_app, START_SECONDS)

    def _find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended early with {self.process.returncode}")
        for app in children(self.desktop):
            if app.get_process_id() == self.process.pid and app.get_child_count() > 0:
                return app
        return None

    def window(self):
        return self.app.get_child_at_index(0)

    def x_window(self):
        """The program's shown X window, for keys and sizes."""
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                str(self.process.pid)],
                               capture_output=True, text=True).stdout.split()
        if len(found) != 1:
            raise Failure(f"expected one shown window of the program, found {found}")
        return found[0]

    def resize(self, width, height):
        subprocess.run(["xdotool", "windowsize", "--sync", self.x_window(), str(width),
                        str(height)], check=True)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def all(self):
        """The showing objects of the window; read again while a screen changes under us."""
        for _ in range(50):
            self.app.clear_cache()
            try:
                return list(walk(self.window()))
            except GLib.Error:
                time.sleep(0.2)  # an object went away while we walked past it
        raise Failure("the accessible tree never held still")

    def find(self, want_role, want_name):
        for node in self.all():
            if node.role == want_role and node.name == want_name:
                return node.acc
        return None

    def wait(self, want_role, want_name, seconds=UI_SECONDS):
        return wait_for(f"{want_role} '{want_name}'",
                        lambda: self.find(want_role, want_name), seconds)

    def wait_gone(self, want_role, want_name):
        wait_for(f"{want_role} '{want_name}' to go away",
                 lambda: self.find(want_role, want_name) is None)

    def focused(self):
        """The focused object as "role 'name'", or None. The focus scopes around it say they
        are focused too; the object itself is the innermost."""
        focused = None
        for node in self.all():
            if has_state(node.acc, Atspi.StateType.FOCUSED):
                focused = f"{node.role} '{node.name}'"
        return focused


def act(acc, action="Press"):
    """Runs the object's named action, as a screen reader's 'activate' does."""
    for i in range(acc.get_n_actions()):
        if acc.get_action_name(i) == action:
            acc.do_action(i)
            return
    names = [acc.get_action_name(i) for i in range(acc.get_n_actions())]
    raise Failure(f"{describe(acc)} offers no '{action}' action, only {names}")


def unnamed_controls(program):
    """'role' at 'path' for every showing control without a name."""
    return [" > ".join(node.path[1:]) for node in program.all()
            if node.role in INTERACTIVE_ROLES and not node.name.strip()]
