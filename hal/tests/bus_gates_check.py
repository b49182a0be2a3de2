#!/usr/bin/env python3
"""Checks the bus-gate table of the board layer against the chip's facts.

    bus_gates_check.py FACTS.json BUS_H BUS_CPP

Every identifier of VoraHalBus (bus.h) has an entry in the gate table
(bus.cpp): an enable register number (0 AHB1ENR ... 7 APB3ENR) and a bit,
or 0xFF where the chip has no gate. An entry with a gate must be the field
<NAME>EN of that register; an entry without one must have no such field in
any enable register; where the matching reset register has a field
<NAME>RST, it sits at the same bit. Names that differ between the board
layer and the facts are listed in ALIASES.
"""
import json
import re
import sys

ENABLE = ["AHB1ENR", "AHB2ENR1", "AHB2ENR2", "AHB3ENR", "APB1ENR1", "APB1ENR2", "APB2ENR", "APB3ENR"]
RESET = ["AHB1RSTR", "AHB2RSTR1", "AHB2RSTR2", "AHB3RSTR", "APB1RSTR1", "APB1RSTR2", "APB2RSTR", "APB3RSTR"]
# Our identifier: the facts' peripheral name in the clock controller.
ALIASES = {"OTGHSPHY": "USBPHYC"}


def main():
    facts_path, bus_h, bus_cpp = sys.argv[1:4]
    facts = json.load(open(facts_path))
    registers = {r["name"]: {f["name"]: f for f in r["fields"]} for r in facts["blocks"]["RCC"]["registers"]}

    names = re.findall(r"^\s*VoraHalBus(\w+),\s*//\s*(\d+)", open(bus_h).read(), re.M)
    names = [name for name, _ in names if name != "MAX"]
    table = re.search(r"kGates = \{\{(.*?)\}\};", open(bus_cpp).read(), re.S).group(1)
    entries = re.findall(r"\{(0x[0-9A-Fa-f]+|\d+),\s*(\d+)\},\s*//\s*(\w+)", table)

    errors = []
    if len(entries) != len(names):
        errors.append(f"the table has {len(entries)} entries for {len(names)} identifiers")
    for name, (reg, bit, comment) in zip(names, entries):
        reg, bit = int(reg, 0), int(bit)
        if comment != name:
            errors.append(f"{name}: the entry is commented {comment}")
        peripheral = ALIASES.get(name, name)
        homes = [r for r in ENABLE if peripheral + "EN" in registers[r]]
        if reg == 0xFF:
            if homes:
                errors.append(f"{name}: no gate in the table, but the chip has {homes[0]}.{peripheral}EN")
            continue
        if reg >= len(ENABLE):
            errors.append(f"{name}: register number {reg} out of range")
            continue
        field = registers[ENABLE[reg]].get(peripheral + "EN")
        if field is None:
            errors.append(f"{name}: {ENABLE[reg]} has no field {peripheral}EN"
                          + (f" (it is in {homes[0]})" if homes else " (the chip has no such gate)"))
        elif field["bit"] != bit:
            errors.append(f"{name}: {ENABLE[reg]}.{peripheral}EN is bit {field['bit']}, the table says {bit}")
        reset = registers[RESET[reg]].get(peripheral + "RST")
        if reset is not None and reset["bit"] != bit:
            errors.append(f"{name}: {RESET[reg]}.{peripheral}RST is bit {reset['bit']}, the gate's bit is {bit}")

    for error in errors:
        print(error)
    print(f"{len(entries)} bus gates checked against {facts_path.split('/')[-1]}: "
          + ("ok" if not errors else f"{len(errors)} wrong"))
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
