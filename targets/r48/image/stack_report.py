"""Each thread's deepest call path against its declared stack.

Frames come from the compiler's per-function stack use (-fstack-usage, the
.su file beside each object), matched to the image's functions through the
linker map; functions without one (the C library's) are measured from their
prologue. Calls come from the image's disassembly; calls through pointers
cannot be followed and are only counted.
"""
import collections
import glob
import os
import re
import subprocess
import sys


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def demangle(tool, names):
    if not names:
        return {}
    out = subprocess.run([tool], input="\n".join(names), check=True, capture_output=True, text=True).stdout
    return dict(zip(names, out.splitlines()))


def base_name(demangled):
    """'ns::f(int) const' -> 'ns::f', '(anonymous namespace)::g(void*)' -> 'g'."""
    name = demangled.replace("(anonymous namespace)::", "").replace("{anonymous}::", "")
    depth, cut = 0, len(name)
    for i, c in enumerate(name):
        if c == "(" and depth == 0 and i > 0:
            cut = i
            break
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
    name = name[:cut]
    name = name.split(" ")[-1] if " " in name and "operator" not in name else name
    return name


# What the core stacks on a thread's stack besides its calls: an exception
# entry with the FPU's extended frame (26 words) and the context the kernel
# saves at a switch (r4-r11, EXC_RETURN and s16-s31: 25 words).
CONTEXT_BYTES = 26 * 4 + 25 * 4

# Threads besides the services: (name, functions from the outermost in,
# (source file, pattern of the declared stack in bytes)).
THREADS = [
    ("Init", ["thread_body", "init_task"], ("targets/r48/src/main.cpp", r'"Init",\s*(\d+)')),
    ("SerialControlDriver", ["thread_body", "control_thread"],
     ("hal/drivers/serial_control.cpp", r"kStackSize\s*=\s*(\d+)")),
    ("UpdateWorker", ["thread_body", "update_executor_task_worker_general"],
     ("applications/system/updater/update_executor/worker/update_task.cpp", r"kWorkerStackSize\s*=\s*(\d+)")),
    ("swdraw", ["thread_body", "lv_thread_vora_callback", "draw_thread"],
     ("lib/lvgl/lv_conf.h", r"LV_DRAW_THREAD_STACK_SIZE\s+(\d+)")),
    ("TimersSrv", ["timer_task"], ("lib/vora/core/kernel.cpp", r"kTimerStackBytes\s*=\s*(\d+)")),
    ("(-_-) idle", ["idle_task"], ("lib/vora/core/kernel.cpp", r"kIdleStackBytes\s*=\s*(\d+)")),
]

def parse_map(path):
    """Mangled function name -> object it came from (archive member's file name)."""
    owner = {}
    pending = None
    for line in open(path, errors="replace"):
        m = re.match(r"^ \.text\.(\S+)(?:\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S+))?\s*$", line)
        if m:
            if m.group(2):
                owner[m.group(1)] = m.group(2)
                pending = None
            else:
                pending = m.group(1)
            continue
        if pending:
            m = re.match(r"^\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S+)\s*$", line)
            if m:
                owner[pending] = m.group(1)
            pending = None
    return owner


def object_source(owner):
    """'lib/x/liba.a(memmgr.cpp.obj)' -> 'memmgr.cpp'."""
    m = re.search(r"\(([^)]+)\)$", owner)
    member = m.group(1) if m else os.path.basename(owner)
    return re.sub(r"\.(obj|o)$", "", member)


def parse_stack_usage(build_dir):
    """(source file name, base name) -> (bytes, qualifier) from every .su file."""
    frames = {}
    for path in glob.glob(os.path.join(build_dir, "**", "*.su"), recursive=True):
        for line in open(path, errors="replace"):
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3:
                continue
            location, size, qualifier = parts
            pieces = location.split(":", 3)
            if len(pieces) < 4:
                continue
            key = (os.path.basename(pieces[0]), base_name(pieces[3]))
            old = frames.get(key)
            if not old or int(size) > old[0]:
                frames[key] = (int(size), qualifier)
    return frames


PUSH = re.compile(r"^(?:push|push\.w|stmdb(?:\.w)?\s+sp!,)\s*\{([^}]*)\}")
VPUSH = re.compile(r"^vpush\s*\{([^}]*)\}")
SUBSP = re.compile(r"^sub(?:w|\.w)?\s+sp,\s*(?:sp,\s*)?#(\d+)")
CALL = re.compile(r"^(bl|blx|b|b\.w|b\.n)\s+[0-9a-f]+\s+<([^>+]+)>")
INDIRECT = re.compile(r"^blx\s+r\d+|^bx\s+r(?:[0-9]|1[0-2])\b")


def count_registers(listing, width):
    total = 0
    for part in listing.split(","):
        part = part.strip()
        if "-" in part:
            a, b = part.split("-")
            total += int(b[1:]) - int(a[1:]) + 1
        elif part:
            total += 1
    return total * width


def parse_disassembly(objdump, elf):
    """Per function: prologue frame estimate, direct callees, indirect call count."""
    functions = {}
    current = None
    for line in run(objdump, "-d", "--no-show-raw-insn", elf).splitlines():
        m = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if m:
            current = {"prologue": 0, "in_prologue": True, "calls": set(), "indirect": 0}
            functions[m.group(1)] = current
            continue
        if current is None:
            continue
        m = re.match(r"^\s*[0-9a-f]+:\s+(.*)$", line)
        if not m:
            continue
        insn = re.sub(r"\s*;.*$", "", m.group(1)).strip()
        if current["in_prologue"]:
            p = PUSH.match(insn)
            v = VPUSH.match(insn)
            s = SUBSP.match(insn)
            if p:
                current["prologue"] += count_registers(p.group(1), 4)
            elif v:
                current["prologue"] += count_registers(v.group(1), 8 if "d" in v.group(1) else 4)
            elif s:
                current["prologue"] += int(s.group(1))
                current["in_prologue"] = False
            elif not insn.startswith(("mov", "ldr", "add", "str", "cmp", "sub")):
                current["in_prologue"] = False
        c = CALL.match(insn)
        if c:
            target = c.group(2)
            if c.group(1) in ("bl", "blx") or target != next(reversed(functions)):
                current["calls"].add(target)
        elif INDIRECT.match(insn):
            current["indirect"] += 1
    return functions


def report_stacks(args):
    functions = parse_disassembly(args.objdump, args.elf)
    # Branches to labels inside a function show up as calls to that function.
    for name, f in functions.items():
        f["calls"] = {c for c in f["calls"] if c in functions and c != name}
    names = demangle(args.demangle, list(functions))
    owner = parse_map(args.map)
    frames = parse_stack_usage(args.build_dir)

    def frame(mangled):
        source = object_source(owner[mangled]) if mangled in owner else None
        found = frames.get((source, base_name(names[mangled]))) if source else None
        if found:
            return found[0], found[1] != "static"
        return functions[mangled]["prologue"], False

    memo = {}

    def deepest(mangled, path):
        if mangled in memo:
            return memo[mangled]
        size, dynamic = frame(mangled)
        best, best_path = 0, []
        recursion = False
        for callee in functions[mangled]["calls"]:
            if callee in path:
                recursion = True
                continue
            depth, callee_path, r, dyn = deepest(callee, path | {callee})
            recursion |= r
            dynamic |= dyn
            if depth > best:
                best, best_path = depth, callee_path
        result = (size + best, [mangled] + best_path, recursion, dynamic)
        if not recursion:
            memo[mangled] = result
        return result

    def pointer_callers(root):
        """How many functions reachable from root call through a pointer."""
        seen, todo = {root}, [root]
        while todo:
            for callee in functions[todo.pop()]["calls"]:
                if callee not in seen:
                    seen.add(callee)
                    todo.append(callee)
        return sum(1 for m in seen if functions[m]["indirect"])

    by_base = collections.defaultdict(list)
    for mangled, demangled in names.items():
        by_base[base_name(demangled)].append(mangled)

    threads = []
    for row in args.service:
        entry, name, _, stack = row.split("|")
        threads.append((name, ["thread_body", entry], int(stack)))
    for row in args.hook:
        entry, stack = row.split("|")
        threads.append(("Hook thread (%s)" % entry, ["thread_body", "hook_runner", entry], int(stack)))
    for name, chain, (source, pattern) in THREADS:
        text = open(os.path.join(args.source_dir, source)).read()
        m = re.search(pattern, text)
        if not m:
            print("r48 image: no declared stack for %s in %s" % (name, source), file=sys.stderr)
            return False
        threads.append((name, chain, int(m.group(1))))

    print("r48 thread stacks: deepest direct call path + %d bytes of exception and switch frames "
          "(calls through pointers are not followed)" % CONTEXT_BYTES)
    print("  %-34s %8s %8s %6s  %s" % ("thread", "declared", "deepest", "use", "notes"))
    ok = True
    for name, chain, declared in threads:
        mangled_chain = []
        for function in chain:
            found = by_base.get(function)
            if not found:
                break
            mangled_chain.append(found[0])
        if len(mangled_chain) != len(chain):
            print("  %-34s %8d %8s %6s  not in the image (%s is not linked)" % (name, declared, "-", "-", chain[len(mangled_chain)]))
            continue
        wrappers = sum(frame(m)[0] for m in mangled_chain[:-1])
        depth, path, recursion, dynamic = deepest(mangled_chain[-1], {mangled_chain[-1]})
        indirect = pointer_callers(mangled_chain[-1])
        total = wrappers + depth + CONTEXT_BYTES
        notes = []
        if indirect:
            notes.append("%d functions call through pointers" % indirect)
        if recursion:
            notes.append("recursion cut")
        if dynamic:
            notes.append("dynamic frames")
        share = 100.0 * total / declared
        if share > 80:
            notes.append("OVER 80%")
        if total > declared:
            ok = False
        print("  %-34s %8d %8d %5.0f%%  %s" % (name, declared, total, share, ", ".join(notes)))
        if args.verbose:
            print("      " + " > ".join(base_name(names[m]) for m in path))
    if not ok:
        print("r48 image: a thread's deepest path exceeds its declared stack", file=sys.stderr)
    return ok
