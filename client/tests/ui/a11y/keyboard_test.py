"""Drives the consent and login screens of the real program with the keyboard alone (keys sent
to the X display), and reads through the accessibility bus where the focus is and what the
screens show."""

import subprocess
import sys
import time

from nerova_atspi import Failure, Program, wait_for

from named_controls_test import PROFILE

def keys(*names):
    for key in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        time.sleep(0.15)


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "40", text], check=True)


def expect_focus(program, want, after):
    got = wait_for(f"the focus on {want} after {after}",
                   lambda: program.focused() == want and want)
    return got


def tab_order(program, count, key="Tab"):
    """The focused control after each of `count` presses of `key`."""
    seen = []
    for _ in range(count):
        before = program.focused()
        keys(key)
        # The focus moves on a later turn of the program's event loop.
        seen.append(wait_for(f"the focus to move on {key} from {before}",
                             lambda: (lambda now: now if now != before else None)(
                                 program.focused())))
    return seen


def check(what, got, want):
    if got != want:
        raise Failure(f"{what}:\n  got  {got}\n  want {want}")


def main(binary):
    with Program(binary, [PROFILE]) as program:
        program.wait("push button", "同意并继续")
        subprocess.run(["xdotool", "windowfocus", "--sync", program.x_window()], check=True)

        # Consent: the links in the notice, then the two buttons, in reading order.
        check("Tab on the consent screen", tab_order(program, 4), [
            "link '《隐私政策》'", "link '《服务条款与条件》'",
            "push button '同意并继续'", "push button '不同意并退出'"])
        check("Shift+Tab on the consent screen", tab_order(program, 1, "shift+Tab"),
              ["push button '同意并继续'"])
        keys("Return")
        program.wait("push button", "连接")

        # Login, top to bottom.
        check("Tab on the login screen", tab_order(program, 9), [
            "push button '服务器：东京 01'", "push button '添加配置'", "text '用户名'",
            "password text '密码'", "push button '显示密码'",
            "check box '我已阅读并同意隐私政策和服务条款与条件'",
            "link '《隐私政策》'", "link '《服务条款与条件》'", "push button '连接'"])

        # The picker opens its list with Enter; Escape closes it and the focus comes back.
        check("back to the picker", tab_order(program, 8, "shift+Tab")[-1],
              "push button '服务器：东京 01'")
        keys("Return")
        program.wait("list item", "东京 01")
        keys("Escape")
        program.wait_gone("list item", "东京 01")
        expect_focus(program, "push button '服务器：东京 01'", "Escape")

        # Typed credentials; Space shows the password and clears the agreement box.
        keys("Tab", "Tab")
        expect_focus(program, "text '用户名'", "two Tabs")
        type_text("demo")
        keys("Tab")
        type_text("secret")
        keys("Tab", "space")
        program.wait("push button", "隐藏密码")
        # The field keeps its name while the password shows and after it is hidden again.
        program.wait("text", "密码")
        keys("space")
        program.wait("password text", "密码")
        keys("space")
        program.wait("push button", "隐藏密码")
        keys("Tab", "space")
        # Without the agreement the main button refuses before anything connects.
        keys("Tab", "Tab", "Tab", "Return")
        program.wait("label", "请先勾选同意《隐私政策》和《服务条款与条件》")


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
    print("the consent and login screens work from the keyboard")
