#!/usr/bin/env python3
"""Reports of the chip image, printed by the arm build.

  sizes    text, data and bss against the SRAM window of r48.ld, and the heap
           that is left between the static data and the start-up stack
  stacks   each thread's deepest call path, from the compiler's per-function
           stack use (-fstack-usage) and the image's call graph (its
           disassembly), against the thread's declared stack
  symbols  no firmware object may reference operator new, malloc and its
           family or the exception machinery: the C library's entry points
           are routed (targets/r48/libc) and only cJSON and zlib use them

A failed symbol check, or a thread whose deepest path exceeds its declared
stack, fails the build.
"""
import argparse
import os
import subprocess
import sys

from stack_report import report_stacks

# The image's SRAM window (r48.ld) and the heap the reference board has.
WINDOW_BYTES = 2496 * 1024
REFERENCE_HEAP = 0x1FAEA8

FORBIDDEN = {
    "_Znwj": "operator new", "_Znaj": "operator new[]", "_ZnwjRKSt9nothrow_t": "operator new (nothrow)",
    "_ZdlPv": "operator delete", "_ZdaPv": "operator delete[]", "_ZdlPvj": "operator delete (sized)",
    "malloc": "malloc", "calloc": "calloc", "realloc": "realloc", "free": "free", "strdup": "strdup",
    "__cxa_allocate_exception": "exceptions", "__cxa_throw": "exceptions", "__cxa_begin_catch": "exceptions",
    "__cxa_end_catch": "exceptions", "__cxa_rethrow": "exceptions", "__gxx_personality_v0": "exceptions",
    "_Unwind_Resume": "exceptions", "__cxa_guard_acquire": "thread-safe statics",
}
# The routed entry points themselves and the two dependencies that allocate
# through them.
ROUTED = ("libr48_libc.a", "libchip_cjson.a", "libchip_zlib.a")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# ----- sizes -----------------------------------------------------------------------

def report_sizes(args):
    sections = {}
    for line in run(args.size, "-A", args.elf).splitlines()[2:]:
        parts = line.split()
        if len(parts) == 3 and parts[1].isdigit():
            sections[parts[0]] = int(parts[1])
    symbols = {}
    for line in run(args.nm, args.elf).splitlines():
        parts = line.split()
        if len(parts) == 3:
            symbols[parts[2]] = int(parts[0], 16)
    text = sum(sections.get(s, 0) for s in (".vectors", ".text", ".ARM.exidx", ".init_array"))
    data = sections.get(".data", 0)
    bss = sections.get(".bss", 0)
    stack = symbols["__stack_top"] - symbols["__stack_limit"]
    heap = symbols["__heap_end"] - symbols["__heap_start"]
    print("r48 image sizes (SRAM window 0x20000000, %d KiB)" % (WINDOW_BYTES // 1024))
    print("  %-22s %10s %7s" % ("", "bytes", "window"))
    for label, value in (("text (code, constants)", text), ("data", data), ("bss", bss),
                         ("start-up stack", stack), ("heap", heap)):
        print("  %-22s %10d %6.1f%%" % (label, value, 100.0 * value / WINDOW_BYTES))
    print("  %-22s %10d (reference board: %d, %+d)" % ("heap vs reference", heap, REFERENCE_HEAP, heap - REFERENCE_HEAP))
    used = text + data + bss + stack
    if used + heap > WINDOW_BYTES:
        print("r48 image: the image does not fit its SRAM window", file=sys.stderr)
        return False
    return True


# ----- symbols ---------------------------------------------------------------------

def report_symbols(args):
    bad = []
    for archive in args.archive:
        if os.path.basename(archive) in ROUTED:
            continue
        member = None
        for line in run(args.nm, "-u", archive).splitlines():
            if line.endswith(":") and not line.startswith(" "):
                member = line[:-1]
                continue
            parts = line.split()
            if parts and parts[-1] in FORBIDDEN:
                bad.append("%s(%s): %s" % (os.path.basename(archive), member, FORBIDDEN[parts[-1]]))
    image = set(line.split()[-1] for line in run(args.nm, args.elf).splitlines() if line.strip())
    for symbol in ("_sbrk", "__malloc_free_list", "__malloc_av_", "__cxa_throw", "__gxx_personality_v0"):
        if symbol in image:
            bad.append("image: %s is linked in" % symbol)
    if bad:
        print("r48 image: heap or exception use outside the routed entry points:", file=sys.stderr)
        for line in bad:
            print("  " + line, file=sys.stderr)
        return False
    print("r48 symbols: no firmware object references operator new, malloc or exceptions; "
          "the C library's allocator is not linked")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--elf", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--size", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--demangle", required=True)
    parser.add_argument("--service", action="append", default=[])
    parser.add_argument("--hook", action="append", default=[])
    parser.add_argument("--archive", action="append", default=[])
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    results = [report_sizes(args), report_stacks(args), report_symbols(args)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
