#!/usr/bin/env python3
"""Finds the board-layer functions without a chip side in the probe link.

Board-layer functions (vora_hal_*) whose chip side is not written yet are
listed by name and mapped, in a linker-script fragment, to
vora_hal_driver_missing, which stops the system when called. Every other
symbol is left to the real link, which fails on anything it cannot resolve
(the probe's list also names symbols that only discarded sections use).
"""
import argparse
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", required=True)
    parser.add_argument("--demangle", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("elf")
    args = parser.parse_args()

    listing = subprocess.run([args.nm, "-u", args.elf], check=True, capture_output=True, text=True).stdout
    symbols = sorted({line.split()[-1] for line in listing.splitlines() if line.strip()})
    names = subprocess.run([args.demangle], input="\n".join(symbols), check=True,
                           capture_output=True, text=True).stdout.splitlines() if symbols else []
    drivers = [(symbol, name) for symbol, name in zip(symbols, names) if name.startswith("vora_hal_")]

    with open(args.out, "w") as out:
        out.write("/* Board-layer functions without a chip side yet (see missing_drivers.py). */\n")
        out.write("EXTERN(vora_hal_driver_missing)\n")
        for symbol, _ in drivers:
            out.write(f"PROVIDE({symbol} = vora_hal_driver_missing);\n")
    if drivers:
        print(f"r48 image: {len(drivers)} board-layer functions have no chip side yet; "
              "each stops the system with \"chip driver missing\":")
        for _, name in drivers:
            print(f"  {name.split('(')[0]}")
    else:
        print("r48 image: every board-layer function has its chip side")
    return 0


if __name__ == "__main__":
    sys.exit(main())
