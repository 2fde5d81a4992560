#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks device/init.zv-light.rc and device/ueventd.zv-light.rc against the
part of Android init's and ueventd's languages that the files use, against
the library's node table and against the SELinux snippets beside them.

No parser of these languages runs on a build host (init is not packaged
for Debian), so this checks what their documented grammar says about such
files and nothing more.

init.zv-light.rc:
  - every line is blank, a whole-line comment, a section line (`on TRIGGER
    [&& TRIGGER]...` or `service NAME PATH [ARGUMENT]...`) or an indented
    command or option under a section;
  - a trigger is one of init's boot stages or `property:NAME=VALUE` (or =*);
    each command is one init knows, each service option one init knows,
    with as many arguments as they take; users and groups are users of the
    Android filesystem configuration;
  - the factory service: its executable is labelled zv_factory_exec by
    sepolicy/file_contexts (so init enters zv_factory from it, and no
    seclabel is given), it is oneshot and disabled, runs as a user and group
    other than root, its arguments are `set ${PROPERTY}`, and an `on
    property:PROPERTY=*` action starts it, PROPERTY being a name of
    sepolicy/property_contexts; every `start` names a service of the file;
  - no chown or chmod of the LED nodes: ueventd sets those (below).
ueventd.zv-light.rc:
  - every line is blank, a comment or `/sys/DEVICE ATTRIBUTE MODE USER
    GROUP` (`/dev/NODE MODE USER GROUP` for a device node);
  - its lines cover exactly the nodes of light/led_nodes.h (the three
    brightness nodes and the always-on node), each with an octal mode that
    lets owner and group write and others not, owned by the service's user
    or group.
Changed copies of each file (a misspelt command or option, a missing
argument, a bad mode, a path that is not one of the library's, a command
outside a section, an unknown trigger or user, a service that is not
oneshot or not disabled or runs as root, a seclabel, an executable the
policy does not label, a property no trigger watches, a node chown on boot,
an attribute or mode of ueventd wrong) must each be refused.

Not checked: init's and ueventd's own parsers, that ueventd sees the LED
driver's uevents, that the nodes exist on a device, and SELinux beyond the
labels named here (checked apart by check_sepolicy.sh).

usage: check_init_rc.py SOURCE_ROOT
"""
import fnmatch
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
# Service options: (least, most) arguments.
OPTIONS = {
    "user": (1, 1),
    "group": (1, None),
    "oneshot": (0, 0),
    "disabled": (0, 0),
    "class": (1, None),
    "seclabel": (1, 1),
    "capabilities": (0, None),
    "stdio_to_kmsg": (0, 0),
    "task_profiles": (1, None),
    "setenv": (2, 2),
}
TRIGGERS = {"early-init", "init", "late-init", "early-fs", "fs", "post-fs",
            "late-fs", "post-fs-data", "zygote-start", "early-boot", "boot"}
USERS = {"root", "system"}
# Characters of a service name (it becomes part of the property init.svc.NAME).
SERVICE_NAME = r"[A-Za-z0-9_.\-@:]+"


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


def labelled_exec(file_contexts, path):
    """Whether a line of file_contexts labels `path` zv_factory_exec (the
    last line whose regular expression matches the whole path wins, as
    for the file_contexts tools)."""
    label = None
    for line in file_contexts.split("\n"):
        words = line.split()
        if len(words) >= 2 and not words[0].startswith("#") and re.fullmatch(words[0], path):
            label = words[-1]
    return label is not None and ":zv_factory_exec:" in label


def check_init(text, nodes, file_contexts, property_names):
    errors = []
    services, starts, watched = {}, [], {}
    section = None
    for number, line in enumerate(text.split("\n"), 1):
        where = f"line {number}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        words = stripped.split()
        if not line[0].isspace():
            section = None
            if words[0] == "on" and len(words) >= 2:
                triggers = words[1:]
                section = {"kind": "on", "properties": []}
                for i, trigger in enumerate(triggers):
                    m = re.fullmatch(r"property:([\w.\-]+)=(\S+)", trigger)
                    if i % 2 == 1:
                        if trigger != "&&":
                            errors.append(f"{where}: triggers are joined by &&, not {trigger}")
                    elif m:
                        section["properties"].append(m.group(1) if m.group(2) == "*" else None)
                    elif trigger not in TRIGGERS:
                        errors.append(f"{where}: unknown trigger {trigger}")
            elif words[0] == "service" and len(words) >= 3:
                if not re.fullmatch(SERVICE_NAME, words[1]):
                    errors.append(f"{where}: {words[1]} is not a service name")
                section = {"kind": "service", "name": words[1], "path": words[2],
                           "args": words[3:], "options": {}, "line": where}
                services[words[1]] = section
            else:
                errors.append(f"{where}: not a section (on TRIGGER, service NAME PATH): {stripped}")
            continue
        if section is None:
            errors.append(f"{where}: command or option outside a section: {stripped}")
            continue
        name, args = words[0], words[1:]
        table = OPTIONS if section["kind"] == "service" else COMMANDS
        if name not in table:
            kind = "service option" if section["kind"] == "service" else "command"
            errors.append(f"{where}: unknown {kind} {name}")
            continue
        least, most = table[name]
        if len(args) < least or (most is not None and len(args) > most):
            errors.append(f"{where}: {name} takes {least} to {most if most is not None else 'any'} "
                          f"arguments, not {len(args)}")
            continue
        if section["kind"] == "service":
            section["options"][name] = args
            if name in ("user", "group"):
                for user in args:
                    if user not in USERS:
                        errors.append(f"{where}: unknown user or group {user}")
            continue
        if name == "start":
            starts.append((where, args[0]))
            for prop in section["properties"]:
                if prop:
                    watched.setdefault(prop, set()).add(args[0])
        elif name in ("chown", "chmod"):
            if args[-1] in nodes:
                errors.append(f"{where}: {name} of {args[-1]} ({nodes[args[-1]]}): ueventd.zv-light.rc "
                              "sets the nodes when they appear, not a trigger")
            if name == "chmod" and not re.fullmatch(r"0?[0-7]{3}", args[0]):
                errors.append(f"{where}: mode {args[0]} is not octal")
            for user in args[:-1] if name == "chown" else []:
                if user not in USERS:
                    errors.append(f"{where}: unknown user or group {user}")
    for where, name in starts:
        if name not in services:
            errors.append(f"{where}: start of {name}, which is not a service of the file")
    if len(services) != 1:
        errors.append(f"{len(services)} services, not the one factory service")
    for service in services.values():
        errors += check_service(service, file_contexts, property_names, watched)
    return errors, services


def check_service(service, file_contexts, property_names, watched):
    errors = []
    where, options = service["line"], service["options"]
    if not labelled_exec(file_contexts, service["path"]):
        errors.append(f"{where}: {service['path']} is not labelled zv_factory_exec by sepolicy/file_contexts")
    if "seclabel" in options:
        errors.append(f"{where}: seclabel: the domain comes from the executable's label (zv_factory_exec)")
    for option in ("oneshot", "disabled"):
        if option not in options:
            errors.append(f"{where}: the factory service is not {option}")
    for option in ("user", "group"):
        if option not in options:
            errors.append(f"{where}: the factory service names no {option} (init's default is root)")
        elif options[option][0] == "root":
            errors.append(f"{where}: the factory service runs as {option} root")
    m = re.fullmatch(r"\$\{([\w.\-]+)\}", service["args"][1]) if len(service["args"]) == 2 else None
    if service["args"][:1] != ["set"] or not m:
        errors.append(f"{where}: the factory service's arguments are not set ${{PROPERTY}}: "
                      f"{' '.join(service['args'])}")
    else:
        prop = m.group(1)
        if service["name"] not in watched.get(prop, set()):
            errors.append(f"{where}: no on property:{prop}=* action starts {service['name']}")
        if prop not in property_names:
            errors.append(f"{where}: {prop} is not a property of sepolicy/property_contexts")
    return errors


def check_ueventd(text, nodes, owners):
    errors = []
    covered = {}
    for number, line in enumerate(text.split("\n"), 1):
        where = f"line {number}"
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        words = stripped.split()
        if words[0].startswith("/sys/"):
            if len(words) < 5:
                errors.append(f"{where}: a /sys line is DEVICE ATTRIBUTE MODE USER GROUP: {stripped}")
                continue
            device, attribute, mode, user, group = words[:5]
            paths = [p for p in nodes if fnmatch.fnmatchcase(p, f"{device}/{attribute}")]
            if not paths:
                errors.append(f"{where}: {device} {attribute} is not a node of the library")
        elif words[0].startswith("/dev/"):
            if len(words) < 4:
                errors.append(f"{where}: a /dev line is NODE MODE USER GROUP: {stripped}")
            else:
                errors.append(f"{where}: {words[0]}: the library opens no device node")
            continue
        else:
            errors.append(f"{where}: not a permissions line (/sys/... or /dev/...): {stripped}")
            continue
        for who in (user, group):
            if who not in USERS:
                errors.append(f"{where}: unknown user or group {who}")
        if not re.fullmatch(r"0?[0-7]{3}", mode):
            errors.append(f"{where}: mode {mode} is not octal")
            continue
        bits = int(mode, 8)
        if bits & 0o220 != 0o220:
            errors.append(f"{where}: mode {mode} does not let owner and group write")
        if bits & 0o002:
            errors.append(f"{where}: mode {mode} lets every user write")
        if user not in owners["user"] and group not in owners["group"]:
            errors.append(f"{where}: owned by {user}:{group}, neither the factory service's user nor group")
        for path in paths:
            covered[path] = where
    for path, name in nodes.items():
        if path not in covered:
            errors.append(f"no line for {path} ({name})")
    return errors


# Changed copies that must be refused: name, file, substitution, expected error.
FAULTS = [
    ("misspelt command", "init", (r"    start vendor", r"    strat vendor"), r"unknown command strat"),
    ("misspelt option", "init", (r"    oneshot", r"    oneshoot"), r"unknown service option oneshoot"),
    ("missing argument", "init", (r"    user system", r"    user"), r"user takes 1 to 1 arguments, not 0"),
    ("command outside a section", "init", (r"\nservice ", r"\n    start vendor.zv_light\nservice "),
     r"outside a section"),
    ("unknown trigger", "init", (r"on property:vendor.zv.light.colour=\*", r"on bootz"), r"unknown trigger bootz"),
    ("unknown user", "init", (r"    user system", r"    user sytem"), r"unknown user or group sytem"),
    ("not oneshot", "init", (r"    oneshot\n", r""), r"is not oneshot"),
    ("not disabled", "init", (r"    disabled\n", r""), r"is not disabled"),
    ("no user", "init", (r"    user system\n", r""), r"names no user"),
    ("run as root", "init", (r"    group system", r"    group root"), r"runs as group root"),
    ("a seclabel", "init", (r"    oneshot", r"    oneshot\n    seclabel u:r:zv_factory:s0"), r"seclabel"),
    ("an executable the policy does not label", "init", (r"/vendor/bin/zv-light ", r"/vendor/bin/zv-light2 "),
     r"zv-light2 is not labelled zv_factory_exec"),
    ("a property no trigger watches", "init", (r"on property:vendor.zv.light.colour=\*",
                                               r"on property:vendor.zv.light.color=*"),
     r"no on property:vendor.zv.light.colour=\* action starts"),
    ("start of another service", "init", (r"    start vendor.zv_light", r"    start vendor.zv-light"),
     r"start of vendor.zv-light, which is not a service"),
    ("arguments that are not set ${PROPERTY}", "init", (r" set \$\{", r" get ${"), r"arguments are not set"),
    ("node chown on boot", "init", (r"\Z", r"\non boot\n    chown system system /sys/class/leds/red/brightness\n"),
     r"chown of /sys/class/leds/red/brightness .*ueventd"),
    ("ueventd: misspelt attribute", "ueventd", (r"/sys/class/leds/green brightness", r"/sys/class/leds/green brightnes"),
     r"green brightnes is not a node|no line for /sys/class/leds/green/brightness"),
    ("ueventd: mode without group write", "ueventd", (r"/sys/class/leds/red brightness 0664", r"/sys/class/leds/red brightness 0644"),
     r"mode 0644 does not let owner and group write"),
    ("ueventd: world-writable mode", "ueventd", (r"/sys/class/leds/blue brightness 0664", r"/sys/class/leds/blue brightness 0666"),
     r"mode 0666 lets every user write"),
    ("ueventd: mode not octal", "ueventd", (r"led_status 0664", r"led_status 0668"), r"mode 0668 is not octal"),
    ("ueventd: unknown user", "ueventd", (r"brightness 0664 system system\n/sys/class/leds/blue",
                                          r"brightness 0664 sytem system\n/sys/class/leds/blue"),
     r"unknown user or group sytem"),
    ("ueventd: missing field", "ueventd", (r"led_status 0664 system system", r"led_status 0664 system"),
     r"a /sys line is DEVICE ATTRIBUTE MODE USER GROUP"),
    ("ueventd: owner the service is not", "ueventd", (r"/sys/class/leds/red brightness 0664 system system",
                                                       r"/sys/class/leds/red brightness 0664 root root"),
     r"owned by root:root, neither"),
    ("ueventd: a line of another kind", "ueventd", (r"\Z", r"\nfirmware_directories /vendor/firmware/\n"),
     r"not a permissions line"),
]


def check_all(init, ueventd, nodes, file_contexts, property_names):
    errors, services = check_init(init, nodes, file_contexts, property_names)
    owners = {"user": set(), "group": set()}
    for service in services.values():
        for option in owners:
            owners[option].update(service["options"].get(option, [])[:1])
    return [f"init.zv-light.rc: {e}" for e in errors] + \
        [f"ueventd.zv-light.rc: {e}" for e in check_ueventd(ueventd, nodes, owners)]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("usage: ")[1].strip())
    root = sys.argv[1]
    nodes = library_nodes(root)
    texts = {"init": open(f"{root}/device/init.zv-light.rc").read(),
             "ueventd": open(f"{root}/device/ueventd.zv-light.rc").read()}
    file_contexts = open(f"{root}/device/sepolicy/file_contexts").read()
    property_names = {line.split()[0] for line in open(f"{root}/device/sepolicy/property_contexts")
                      if line.strip() and not line.startswith("#")}
    failed = False
    errors = check_all(texts["init"], texts["ueventd"], nodes, file_contexts, property_names)
    for e in errors:
        print(f"FAIL: device/{e}", file=sys.stderr)
        failed = True
    if not errors:
        print(f"ok: device/ueventd.zv-light.rc: {len(nodes)} nodes of light/led_nodes.h, owner and mode each; "
              "device/init.zv-light.rc: the factory service, labelled, started by its property")
    for name, which, (old, new), expect in FAULTS:
        changed = dict(texts)
        changed[which] = re.sub(old, new, texts[which], count=1)
        if changed[which] == texts[which]:
            print(f"FAIL: {name}: the change does not apply", file=sys.stderr)
            failed = True
            continue
        found = [e for e in check_all(changed["init"], changed["ueventd"], nodes, file_contexts, property_names)
                 if re.search(expect, e)]
        if found:
            print(f"ok: {name}: {found[0]}")
        else:
            print(f"FAIL: {name}: not refused with {expect}", file=sys.stderr)
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
