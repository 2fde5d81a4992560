#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Flags loads that read stack bytes back wider than the stores that just wrote them.

    objdump -d --no-show-raw-insn LIB.so | tests/package/check_wide_reloads.py [--window N] [FUNC...]
    aarch64-linux-gnu-objdump -d --no-show-raw-insn LIB.so | tests/package/check_wide_reloads.py ...

A load whose bytes were written by more than one store still in flight, or
by one store narrower than the load, cannot take its data from the store
buffer: it waits until those stores reach the cache. Within each function
(or only the named ones: a name matches when it is part of the symbol) the
scanner follows the stack stores (through the stack pointer, or a register
set to a stack address by lea or add) along the direct jumps and the
fall-throughs, up to N instructions after each (default 40), and reports
every stack load whose youngest overlapping store on some path does not
hold all of its bytes. A call and a change of the stack pointer forget the
stores seen so far, so a record stored by a caller and read by its callee
is not seen; the targets of an indirect jump start with none. Exit status 1
when anything is reported.
"""
import re
import sys

X86_REG_SIZE = {}
for names, size in (
    ("rax rbx rcx rdx rsi rdi rbp rsp r8 r9 r10 r11 r12 r13 r14 r15", 8),
    ("eax ebx ecx edx esi edi ebp esp r8d r9d r10d r11d r12d r13d r14d r15d", 4),
    ("ax bx cx dx si di bp sp r8w r9w r10w r11w r12w r13w r14w r15w", 2),
    ("al bl cl dl sil dil bpl spl ah bh ch dh r8b r9b r10b r11b r12b r13b r14b r15b", 1),
):
    for n in names.split():
        X86_REG_SIZE[n] = size

X86_FIXED = {  # mnemonic: bytes moved, whatever the register
    "movaps": 16, "movups": 16, "movdqa": 16, "movdqu": 16, "movapd": 16, "movupd": 16,
    "vmovaps": 16, "vmovups": 16, "vmovdqa": 16, "vmovdqu": 16,
    "movsd": 8, "movss": 4, "movd": 4, "movzbl": 1, "movzbw": 1, "movzwl": 2, "movsbl": 1,
    "movsbw": 1, "movswl": 2, "movsbq": 1, "movswq": 2, "movslq": 4, "movzbq": 1, "movzwq": 2,
    "movb": 1, "movw": 2, "movl": 4, "movq": 8, "movabs": 8, "mov": 0,
}
X86_MEM = re.compile(r"^(-?0x[0-9a-f]+|-?\d+)?\(%(\w+)\)$")


def x86_access(mnem, ops, aliases):
    """(kind, offset, size) of a stack move, or None: through %rsp, or through a
    register that holds a stack address (aliases: register to its offset)."""
    if mnem not in X86_FIXED or len(ops) != 2:
        return None
    src, dst = ops
    for kind, mem, reg in (("load", src, dst), ("store", dst, src)):
        m = X86_MEM.match(mem)
        if not m or m.group(2) not in aliases:
            continue
        off = aliases[m.group(2)] + int(m.group(1) or "0", 0)
        size = X86_FIXED[mnem]
        r = reg.lstrip("%")
        if r.startswith("ymm"):
            size = 32
        elif r.startswith("xmm") and size == 0:
            size = 16
        elif mnem in ("movq",) and r.startswith("xmm"):
            size = 8
        elif size == 0:
            size = X86_REG_SIZE.get(r, 0)
        if size == 0 and reg.startswith("$"):
            return None  # "mov $imm, mem" carries its size in the suffix
        return (kind, off, size) if size else None
    return None


A64_MEM = re.compile(r"\[(\w+)(?:, #(-?\d+|-?0x[0-9a-f]+))?\](!?)")


def a64_reg_size(r):
    return {"w": 4, "x": 8, "q": 16, "d": 8, "s": 4, "h": 2, "b": 1}.get(r[:1], 0)


def a64_access(mnem, ops_text, aliases):
    """List of (kind, offset, size) of a stack load or store: through sp, or
    through a register that holds a stack address."""
    m = A64_MEM.search(ops_text)
    if not m or m.group(3) or m.group(1) not in aliases:  # pre-index: a change of the base
        return None
    off = aliases[m.group(1)] + int(m.group(2) or "0", 0)
    regs = [r.strip() for r in ops_text[: m.start()].split(",") if r.strip()]
    base = mnem.rstrip("0123456789")
    size_by_mnem = {"strb": 1, "ldrb": 1, "strh": 2, "ldrh": 2, "sturb": 1, "ldurb": 1,
                    "sturh": 2, "ldurh": 2, "ldrsw": 4, "ldrsb": 1, "ldrsh": 2}
    if base in ("str", "stur", "strb", "strh", "sturb", "sturh"):
        kind, n = "store", 1
    elif base in ("ldr", "ldur", "ldrb", "ldrh", "ldurb", "ldurh", "ldrsw", "ldrsb", "ldrsh"):
        kind, n = "load", 1
    elif base == "stp":
        kind, n = "store", 2
    elif base == "ldp":
        kind, n = "load", 2
    else:
        return None
    if not regs:
        return None
    size = size_by_mnem.get(base) or a64_reg_size(regs[0])
    if not size:
        return None
    if kind == "store":
        return [(kind, off, size * n)]  # a pair is stored by one instruction, as one block
    return [(kind, off + i * size, size) for i in range(n)]  # each half must find its store


def parse(lines, wanted):
    """The instructions of each function wanted: {name: [(address, text), ...]}."""
    funcs = {}
    func = None
    head = re.compile(r"^[0-9a-f]+ <(.+)>:$")
    for raw in lines:
        line = raw.rstrip("\n")
        h = head.match(line)
        if h:
            func = h.group(1)
            if not wanted or any(w in func for w in wanted):
                funcs.setdefault(func, [])
            continue
        if func not in funcs:
            continue
        parts = line.split("\t")
        if len(parts) < 2 or ":" not in parts[0]:
            continue
        insn = " ".join(p.strip() for p in parts[1:]).strip()
        if insn:
            funcs[func].append((int(parts[0].strip().rstrip(":"), 16), insn))
    return funcs


BRANCH = re.compile(r"^(j\w+|b|b\.\w+|cbn?z|tbn?z)\s+(?:\w+, )*(?:#\w+, )?([0-9a-f]+) <")


def step(insn, aliases):
    """What one instruction does to the tracked state: (accesses, forgets,
    unconditional, target). Updates the aliases (registers holding a stack
    address) as it goes."""
    fields = insn.split(None, 1)
    mnem = fields[0]
    ops_text = fields[1].split("#")[0] if len(fields) > 1 and "(%" in fields[1] else (
        fields[1] if len(fields) > 1 else "")
    m = BRANCH.match(insn)
    target = int(m.group(2), 16) if m else None
    unconditional = mnem in ("jmp", "b", "ret", "br") or mnem.startswith(("notrack", "ret"))
    # A call forgets the stores (the callee runs in between), and so does a
    # change of the stack pointer.
    if mnem.startswith(("call", "ret")) or mnem in ("bl", "blr"):
        return [], True, unconditional, None
    if re.search(r"(sub|add)\s.*%rsp$", insn) or re.match(r"(sub|add)\s+sp, sp", insn) or \
            mnem in ("push", "pop") or "]!" in insn or re.search(r"\[sp\], #", insn):
        aliases.clear()
        aliases.update({"rsp": 0, "sp": 0})
        return [], True, unconditional, target
    ops = [o.strip() for o in re.split(r",(?![^()\[\]]*[)\]])", ops_text)]
    if "(%" in insn:
        acc = x86_access(mnem, ops, aliases)
        accesses = [acc] if acc else []
    elif "[" in insn:
        accesses = a64_access(mnem, ops_text, aliases) or []
    else:
        accesses = []
    # Registers that hold a stack address: set by "lea off(%rsp), %reg" or
    # "add xN, sp, #off" / "mov xN, sp", dropped when written otherwise.
    if "%" in insn:  # x86-64, AT&T order: a register written is the last operand
        written = ops[-1].lstrip("%") if ops and ops[-1].startswith("%") else None
    else:  # arm64: the first operand, but for stores
        written = ops[0] if ops and "[" not in insn else None
    lea = re.match(r"lea\s+(-?0x[0-9a-f]+|-?\d+)?\(%rsp\),%(\w+)$", insn)
    add = re.match(r"add\s+(x\d+), sp, #(0x[0-9a-f]+|\d+)$", insn)
    movsp = re.match(r"mov\s+(x\d+), sp$", insn)
    if lea:
        aliases[lea.group(2)] = int(lea.group(1) or "0", 0)
    elif add:
        aliases[add.group(1)] = int(add.group(2), 0)
    elif movsp:
        aliases[movsp.group(1)] = 0
    elif written in aliases and written not in ("rsp", "sp"):
        del aliases[written]
    elif mnem in ("ldp", "ldr") and ops and ops[0] in aliases and ops[0] != "sp":
        del aliases[ops[0]]
    return accesses, False, unconditional, target


def scan_function(func, insns, window):
    """The stores that may be in flight at each instruction, along every path
    of direct jumps and fall-throughs (an indirect jump's targets start with
    none), each with the fewest instructions since it on any path."""
    aliases = {"rsp": 0, "sp": 0}
    steps = [step(insn, aliases) for _, insn in insns]  # aliases: in address order
    index_of = {addr: i for i, (addr, _) in enumerate(insns)}
    succ = []
    for i, (accesses, forgets, unconditional, target) in enumerate(steps):
        nxt = [] if unconditional or i + 1 == len(insns) else [i + 1]
        if target in index_of:
            nxt.append(index_of[target])
        succ.append(nxt)
    state_in = [None] * len(insns)
    reports = {}
    work = []
    unreached = 0  # the first instruction that may have no state yet
    while True:
        if not work:
            # The entry, then every instruction that no direct jump or
            # fall-through has reached (an indirect jump's target): from none.
            while unreached < len(insns) and state_in[unreached] is not None:
                unreached += 1
            if unreached == len(insns):
                break
            state_in[unreached] = {}
            work.append(unreached)
        i = work.pop()
        state = state_in[i]
        accesses, forgets, _, _ = steps[i]
        for kind, off, size in accesses:
            if kind != "load":
                continue
            over = [(age, key) for key, age in state.items()
                    if key[0] < off + size and off < key[0] + key[1]]
            if not over:
                continue
            age, key = min(over)
            if not (key[0] <= off and off + size <= key[0] + key[1]):
                reports.setdefault(i, set()).update(k[2] for _, k in over)
        out = {} if forgets else {k: a + 1 for k, a in state.items() if a + 1 <= window}
        for kind, off, size in accesses:
            if kind == "store":
                out[(off, size, insns[i][1])] = 0
        for j in succ[i]:
            old = state_in[j]
            if old is None:
                state_in[j] = dict(out)
                work.append(j)
                continue
            changed = False
            for k, a in out.items():
                if k not in old or a < old[k]:
                    old[k] = a
                    changed = True
            if changed:
                work.append(j)
    return [(func, f"{insns[i][0]:x}", insns[i][1], sorted(stores))
            for i, stores in sorted(reports.items())]


def scan(lines, window, wanted):
    reports = []
    for func, insns in parse(lines, wanted).items():
        if insns:
            reports += scan_function(func, insns, window)
    return reports


def main():
    args = sys.argv[1:]
    window = 40
    if args[:1] == ["--window"]:
        window = int(args[1])
        args = args[2:]
    reports = scan(sys.stdin, window, args)
    for func, addr, insn, stores in reports:
        print(f"{func} {addr}: {insn}")
        for s in stores:
            print(f"    over: {s}")
    print(f"check_wide_reloads: {len(reports)} load(s) wider than the stores under them", file=sys.stderr)
    return 1 if reports else 0


if __name__ == "__main__":
    sys.exit(main())
