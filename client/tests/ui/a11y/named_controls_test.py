"""Starts the real program with a fresh home and, through the accessibility bus alone, agrees to
the policies by the consent button's name, then visits every screen it can reach (and the
lists, dialogs, menus and sheets they open) and fails on any control without a name."""

import sys

from nerova_atspi import (Failure, Program, act, has_state, unnamed_controls, Atspi)

PROFILE = {"id": "p1", "name": "东京 01", "serverAddr": "127.0.0.1:4433", "interfaceName": "",
           "username": "demo", "encrypted": True, "mtu": 1400, "keepAlive": False,
           "createdAt": 1, "updatedAt": 1}

# Each step: what to press to get there (none: stay), what shows that it is there, and, for a
# list, dialog, menu or sheet, what closes it again after the check.
STEPS = [
    ("login", None, ("push button", "连接"), None),
    ("login: server list", ("push button", "服务器：东京 01"), ("list item", "东京 01"),
     ("list item", "东京 01")),
    ("configurations", ("push button", "添加配置"), ("list item", "东京 01"), None),
    ("configurations: delete dialog", ("push button", "删除"), ("push button", "取消"),
     ("push button", "取消")),
    ("configurations: new", ("push button", "新增"), ("heading", "新增配置"), None),
    ("status", ("page tab", "状态"), ("label", "TUNNEL DOWN"), None),
    ("status: node list", ("push button", "节点：东京 01"), ("list item", "东京 01"),
     ("list item", "东京 01")),
    ("log", ("page tab", "日志"), ("radio button", "全部"), None),
    ("log: filter sheet", ("push button", "过滤"), ("check box", "DEBUG"), ("push button", "完成")),
    # The toolkit offers no action on a menu item; leaving the screen closes the menu.
    ("log: menu", ("push button", "菜单"), ("menu item", "复制全部"), None),
    ("settings", ("page tab", "设置"), ("radio button", "系统"), None),
]

# Below 900 wide the configurations are cards that open the form on a page of its own.
NARROW_STEPS = [
    ("configurations, narrow", ("page tab", "配置"), ("push button", "新增配置"), None),
    ("new configuration page", ("push button", "新增配置"), ("push button", "返回"), None),
    ("configurations, narrow, again", ("push button", "返回"), ("list item", "东京 01"), None),
    ("edit configuration page", ("list item", "东京 01"), ("heading", "编辑配置"), None),
]
NARROW_WIDTH = 800


def main(binary):
    offenders = []
    with Program(binary, [PROFILE]) as program:
        agree = program.wait("push button", "同意并继续")
        offenders += [f"consent: {o}" for o in unnamed_controls(program)]
        act(agree)
        program.wait_gone("push button", "同意并继续")

        for screen, press, landmark, close in STEPS:
            offenders += visit(program, screen, press, landmark, close)
        program.resize(NARROW_WIDTH, 800)
        for screen, press, landmark, close in NARROW_STEPS:
            offenders += visit(program, screen, press, landmark, close)
    if offenders:
        raise Failure("controls without a name:\n  " + "\n  ".join(offenders))


def visit(program, screen, press, landmark, close):
    """Goes to a screen, lists its unnamed controls and, for a popup, closes it again."""
    try:
        if press:
            act(program.wait(*press))
        program.wait(*landmark)
    except Failure as failure:
        # A control that lost its name cannot be found by it either.
        raise Failure(f"{screen}: {failure}; unnamed here:\n  "
                      + "\n  ".join(unnamed_controls(program))) from None
    offenders = [f"{screen}: {o}" for o in unnamed_controls(program)]
    if press and press[0] == "page tab":
        tab = program.find(*press)
        if not has_state(tab, Atspi.StateType.SELECTED):
            raise Failure(f"{screen}: its page tab does not say it is selected")
    if close:
        act(program.wait(*close))
        if close != landmark:
            program.wait_gone(*landmark)
    return offenders


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
    print("every control on every screen has a name")
