"""Where the controls the benchmark presses are on the screen, read once per run through the
accessibility bus (the same way the accessibility tests drive the program). The measured runs
then press them with the pointer alone, so no accessibility bridge runs while they are measured.

    screen_map.py <nerova> <profile.json> <out.json>   writes {"name": [x, y], ...}
                                                       (centres, in window coordinates)
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "client", "tests", "ui", "a11y"))
from nerova_atspi import Atspi, Program, act  # noqa: E402


def centre(acc):
    box = acc.get_extents(Atspi.CoordType.WINDOW)
    return [box.x + box.width // 2, box.y + box.height // 2]


def main(binary, profile_file, out_file):
    with open(profile_file, encoding="utf-8") as source:
        profile = json.load(source)
    spots = {}
    with Program(binary, [profile]) as program:
        agree = program.wait("push button", "同意并继续")
        spots["agree"] = centre(agree)
        act(agree)
        spots["login"] = centre(program.wait("push button", "连接"))
        spots["user"] = centre(program.wait("text", "用户名"))
        spots["password"] = centre(program.wait("password text", "密码"))
        act(program.wait("push button", "添加配置"))
        for tab in ("状态", "配置", "日志", "设置"):
            spots[tab] = centre(program.wait("page tab", tab))
        act(program.wait("page tab", "状态"))
        program.wait("label", "TUNNEL DOWN")
        spots["action"] = centre(program.wait("push button", "连接"))
        window = program.x_window()
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True, check=True).stdout
        spots["window"] = [int(line.split("=")[1]) for line in geometry.splitlines()
                           if line.startswith(("WIDTH=", "HEIGHT="))]
    with open(out_file, "w", encoding="utf-8") as out:
        json.dump(spots, out, ensure_ascii=False)


if __name__ == "__main__":
    main(*sys.argv[1:4])
