"""The virtual display the benchmark runs on, and what a user (and a window manager) does to a
window on it: press, type, minimise, restore."""

import ctypes
import os
import subprocess
import time

# ICCCM window states, as a window manager records them in WM_STATE.
NORMAL_STATE, ICONIC_STATE = 1, 3


class Display:
    """Xvfb on a free display number; `env` points programs at it."""

    def __init__(self, size="1280x900x24"):
        read, write = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number
        self.env = {"DISPLAY": self.name}
        self._x11 = None

    def close(self):
        self.server.terminate()
        self.server.wait()

    def _xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                              env={**os.environ, **self.env}).stdout

    def window_of(self, pid, seconds=30):
        """The shown top-level window of process `pid`."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self._xdotool("search", "--onlyvisible", "--pid", pid).split()
            if found:
                return int(found[0])
            time.sleep(0.05)
        raise RuntimeError(f"no shown window of process {pid}")

    def press(self, window, spot):
        """A left click at a point of the window (window coordinates)."""
        self._xdotool("mousemove", "--window", window, spot[0], spot[1], "click", "1")

    def type(self, text):
        self._xdotool("key", "--clearmodifiers", "ctrl+a")
        self._xdotool("type", "--delay", "30", text)

    def park_pointer(self):
        """The pointer off every window, so no hover effect runs while a screen is measured."""
        self._xdotool("mousemove", "1279", "899")

    # Without a window manager on Xvfb, minimising is done as one does it: the window is
    # unmapped and its WM_STATE says iconic; restoring reverses both.
    def minimise(self, window):
        self._set_state(window, ICONIC_STATE)

    def restore(self, window):
        self._set_state(window, NORMAL_STATE)

    def _set_state(self, window, state):
        x11 = self._x11 or self._open()
        atom = x11.XInternAtom(self._dpy, b"WM_STATE", False)
        data = (ctypes.c_long * 2)(state, 0)
        if state == ICONIC_STATE:
            x11.XUnmapWindow(self._dpy, window)
        x11.XChangeProperty(self._dpy, window, atom, atom, 32, 0, data, 2)
        if state == NORMAL_STATE:
            x11.XMapWindow(self._dpy, window)
        x11.XFlush(self._dpy)

    def _open(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        for call in (x11.XUnmapWindow, x11.XMapWindow):
            call.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self._dpy = x11.XOpenDisplay(self.name.encode())
        if not self._dpy:
            raise RuntimeError("cannot open " + self.name)
        self._x11 = x11
        return x11
