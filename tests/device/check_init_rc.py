#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks device/init.zv-light.rc against the part of Android init's
language that the file uses, and against the library's node table.

No parser of init's language runs on a build host (init is not packaged
for Debian), so this checks what init's documented grammar says about such
a file and nothing more:
  - every line is blank, a whole-line comment, a section line
    (`on TRIGGER [&& TRIGGER]...`) or an indented command under a section;
  - a trigger is one of init's boot stages or `property:NAME=VALUE`;
  - each command is one init knows, with as many arguments as init takes
    (chown OWNER [GROUP] PATH, chmod MODE PATH, write PATH VALUE, ...);
    a mode is octal, an owner or group a user of the Android filesystem
    configuration that factory tools run as;
  - the paths given to chown and chmod are exactly the nodes of
    light/led_nodes.h (the three brightness nodes and the always-on node),
    each given both, with a mode that lets owner and group write.
Changed copies of the file (a misspelt command, a missing argument, a bad
mode, a path that is not one of the library's, a command outside a section,
an unknown trigger) must each be refused.

Not checked: init's own parser, that the trigger fires after the LED driver
has made its nodes, that the nodes exist on a device, and SELinux (checked
apart by check_sepolicy.sh).

usage: check_init_rc.py SOURCE_ROOT
"""
import re
import sys

# init's builtin commands that such a file may use: (least, most) arguments.
COMMANDS = {
    "chmod": (2, 2),
    "chown": (2, 3),
    "write": (2, 2),
    "restorecon": (1, None),
    "restorecon_recursive": (1, None),
    "setprop": (2, 2),
    "start": (1, 1),
    "stop": (1, 1),
}
TRIGGERS = {"early-init", "init", "late-init", "early-fs", "fs", "post-fs",
            "late-fs", "post-fs-data", "zygote-start", "early-boot", "boot"}
USERS = {"root", "system"}


def library_nodes(root):
    """The nodes of light/led_nodes.h: each channel's brightness node (a row
    of ChannelTable) and the always-on node, by the name the check reports."""
    text = open(f"{root}/light/led_nodes.h").read()
    nodes = {path: f"{name} brightness"
             for name, path in re.findall(r'\{"(\w+)", "([^"]+/brightness)"', text)}
    m = re.search(r'\bAlwaysonNode = "([^"]+)";', text)
    if len(nodes) != 3 or not m:
        sys.exit("check_init_rc: light/led_nodes.h no longer holds three brightness "
                 "nodes and AlwaysonNode in the form this check reads")
    nodes[m.group(1)] = "always-on"
    return nodes


def check(text, nodes):
    errors = []
    chowned, chmodded = set(), {}
    in_section = False
    for number, line in enumerate(text.split("\n"), 1):
        where = f"line {number}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        words = stripped.split()
        if not line[0].isspace():
            if words[0] != "on" or len(words) < 2:
                errors.append(f"{where}: not a section (on TRIGGER): {stripped}")
                in_section = False
                continue
            triggers = words[1:]
            for i, trigger in enumerate(triggers):
                if i % 2 == 1:
                    if trigger != "&&":
                        errors.append(f"{where}: triggers are joined by &&, not {trigger}")
                elif trigger not in TRIGGERS and not re.fullmatch(r"property:[\w.\-]+=\S+", trigger):
                    errors.append(f"{where}: unknown trigger {trigger}")
            in_section = True
            continue
        if not in_section:
            errors.append(f"{where}: command outside a section: {stripped}")
            continue
        command, args = words[0], words[1:]
        if command not in COMMANDS:
            errors.append(f"{where}: unknown command {command}")
            continue
        least, most = COMMANDS[command]
        if len(args) < least or (most is not None and len(args) > most):
            errors.append(f"{where}: {command} takes {least} to {most or 'any'} arguments, not {len(args)}")
            continue
        if command == "chown":
            for user in args[:-1]:
                if user not in USERS:
                    errors.append(f"{where}: unknown user or group {user}")
            path = args[-1]
            chowned.add(path)
        elif command == "chmod":
            mode, path = args
            if not re.fullmatch(r"0?[0-7]{3}", mode):
                errors.append(f"{where}: mode {mode} is not octal")
                continue
            chmodded[path] = int(mode, 8)
            if int(mode, 8) & 0o020 == 0 or int(mode, 8) & 0o200 == 0:
                errors.append(f"{where}: mode {mode} does not let owner and group write {path}")
        else:
            continue
        if path not in nodes:
            errors.append(f"{where}: {path} is not a node of the library")
    for path, name in nodes.items():
        if path not in chowned:
            errors.append(f"no chown of {path} ({name})")
        if path not in chmodded:
            errors.append(f"no chmod of {path} ({name})")
    return errors


# Changed copies that must be refused: name, substitution, expected error.
FAULTS = [
    ("misspelt command", (r"chown system system /sys/class/leds/green", r"chwon system system /sys/class/leds/green"), r"unknown command chwon"),
    ("missing argument", (r"chmod 0664 /sys/class/leds/blue/brightness", r"chmod /sys/class/leds/blue/brightness"), r"chmod takes 2"),
    ("mode not octal", (r"chmod 0664 /sys/class/leds/red", r"chmod 0668 /sys/class/leds/red"), r"mode 0668 is not octal"),
    ("mode without group write", (r"chmod 0664 /sys/class/leds/red", r"chmod 0644 /sys/class/leds/red"), r"does not let owner and group write"),
    ("path that is not the library's", (r"/sys/class/leds/green/brightness\n", r"/sys/class/leds/gren/brightness\n"), r"gren/brightness is not a node|no chmod of /sys/class/leds/green"),
    ("command outside a section", (r"\non boot\n", r"\n    chmod 0664 /sys/class/leds/red/brightness\non boot\n"), r"command outside a section"),
    ("unknown trigger", (r"\non boot\n", r"\non boots\n"), r"unknown trigger boots"),
    ("unknown user", (r"chown system system /sys/class/leds/blue", r"chown sytem system /sys/class/leds/blue"), r"unknown user or group sytem"),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("usage: ")[1].strip())
    root = sys.argv[1]
    nodes = library_nodes(root)
    rc = open(f"{root}/device/init.zv-light.rc").read()
    failed = False
    errors = check(rc, nodes)
    for e in errors:
        print(f"FAIL: device/init.zv-light.rc: {e}", file=sys.stderr)
        failed = True
    if not errors:
        print(f"ok: device/init.zv-light.rc: {len(nodes)} nodes of light/led_nodes.h, owner and mode each")
    for name, (old, new), expect in FAULTS:
        changed = re.sub(old, new, rc, count=1)
        if changed == rc:
            print(f"FAIL: {name}: the change does not apply", file=sys.stderr)
            failed = True
            continue
        found = [e for e in check(changed, nodes) if re.search(expect, e)]
        if found:
            print(f"ok: {name}: {found[0]}")
        else:
            print(f"FAIL: {name}: not refused with {expect}", file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
