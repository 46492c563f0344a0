"""Where the controls the benchmark presses are on the screen, read once per run through the
accessibility bus (the same way the accessibility tests drive the program). The measured runs
then press them with the pointer alone, so no accessibility bridge runs while they are measured.

    screen_map.py <nerova> <profile.json> <out.json> <keyring-dir>
        writes {"name": [x, y], ...} (centres, in window coordinates)

It logs in for real (a keyring of its own on this bus, the benchmark's server), because the
status screen's action button sits lower while the tunnel is up than while it is down.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "client", "tests", "ui", "a11y"))
from nerova_atspi import Atspi, Failure, Program, act  # noqa: E402

from bench_client import PASSWORD, USER, start_keyring  # noqa: E402

LOGIN_SECONDS = 40
SETTLE_SECONDS = 2


def centre(acc):
    box = acc.get_extents(Atspi.CoordType.WINDOW)
    return [box.x + box.width // 2, box.y + box.height // 2]


def type_into(window, spot, text):
    subprocess.run(["xdotool", "mousemove", "--window", window, *map(str, spot), "click", "1"],
                   check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def main(binary, profile_file, out_file, keyring_dir):
    with open(profile_file, encoding="utf-8") as source:
        profile = json.load(source)
    start_keyring(keyring_dir)
    spots = {}
    with Program(binary, [profile]) as program:
        agree = program.wait("push button", "同意并继续")
        spots["agree"] = centre(agree)
        act(agree)
        spots["login"] = centre(program.wait("push button", "连接"))
        spots["user"] = centre(program.wait("text", "用户名"))
        spots["password"] = centre(program.wait("password text", "密码"))
        window = program.x_window()
        type_into(window, spots["user"], USER)
        type_into(window, spots["password"], PASSWORD)
        act(program.wait("push button", "连接"))
        # The tunnel up: the place the measured runs press to disconnect, read once the
        # screen has come in (the one going out may still list its own button).
        program.wait("push button", "断开连接", LOGIN_SECONDS)
        time.sleep(SETTLE_SECONDS)
        spots["disconnect"] = centre(program.wait("push button", "断开连接"))
        for tab in ("状态", "配置", "日志", "设置"):
            spots[tab] = centre(program.wait("page tab", tab))
        width, height = window_size(window)
        if not (0 < spots["disconnect"][0] < width and 0 < spots["disconnect"][1] < height):
            raise Failure(f"the disconnect button is outside the window: {spots}")
        act(program.wait("push button", "断开连接"))
        program.wait("label", "TUNNEL DOWN", LOGIN_SECONDS)
        spots["window"] = [width, height]
    with open(out_file, "w", encoding="utf-8") as out:
        json.dump(spots, out, ensure_ascii=False)


def window_size(window):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True, check=True).stdout
    return [int(line.split("=")[1]) for line in geometry.splitlines()
            if line.startswith(("WIDTH=", "HEIGHT="))]


if __name__ == "__main__":
    main(*sys.argv[1:5])
