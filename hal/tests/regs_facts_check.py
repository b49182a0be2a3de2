#!/usr/bin/env python3
"""Checks the firmware's register definitions against the chip's facts file.

    regs_facts_check.py FACTS.json HEADER...

Each register header says what it describes in lines of the form
"// facts: ..." (the checker refuses a header whose blocks it cannot place):

    // facts: struct VoraHalSpiRegs = SPI              a block's registers from offset 0
    // facts: struct VoraHalPwrUcpdRegs = PWR + 0x2C   ... from an offset inside the block
    // facts: prefix SPI = SPI                        SPI_<REG>_<FIELD>... are fields of SPI
    // facts: alias SDMMC IDMABASE = IDMABASER         our name of a register, the facts' name
    // facts: alias OCTOSPIM PCR2 = PCR + 0x4          ... the next of a row of like registers
    // facts: alias DMA_Channel CTR1.SBL = SBL_1       ... of a field
    // facts: instance VORA_HAL_GPDMA1_CHANNEL(n) = GPDMA1_Channel{n} for n < 16
    // facts: instance VORA_HAL_GPIO(n) = GPIO{letter} for n < 10     (A, B, ...)
    // facts: overlaps TIM SMCR.SMS                     the facts' field overlaps another
                                                      field of its register (a malformed
                                                      description): ours is not checked

Checked: every named member of a described struct sits at its register's
offset; every instance macro of the chip's side (#if defined(__arm__)) is
its instance's base address and the instance is of the struct's block;
every define <PREFIX>_<REG>_<FIELD> is the field's mask, <..>_Pos its first
bit, <..>_Msk its mask, <..>_<VALUE> a value inside the field, a _Pos or
_Msk define names a field, and any other define <PREFIX>_<REG>_<NAME> lies
within the register's fields.
Instances named VORA_HAL_<INSTANCE> need no instance line. Defines whose
value is not a constant expression, and those whose second part is not a
register of the block, are the project's own and are not checked.
"""
import json
import re
import sys

errors = []


def fail(where, text):
    errors.append(f"{where}: {text}")


def number(text):
    return int(text, 16) if isinstance(text, str) else int(text)


def evaluate(expr, known):
    """The value of a C constant expression of numbers, shifts, ors and
    earlier defines, or None."""
    expr = re.sub(r"//.*", "", expr)
    expr = re.sub(r"/\*.*?\*/", "", expr).strip()
    expr = re.sub(r"\(\s*[A-Za-z_][A-Za-z_0-9]*\s*\*\s*\)", "", expr)  # pointer casts
    expr = re.sub(r"\b(0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b", r"\1", expr)
    names = set(re.findall(r"\b[A-Za-z_][A-Za-z_0-9]*\b", expr))
    values = {}
    for name in names:
        if name not in known or known[name] is None:
            return None
        values[name] = known[name]
    if not re.fullmatch(r"[\sA-Za-z_0-9()|&<>~+*-]*", expr) or not expr:
        return None
    try:
        value = eval(expr, {"__builtins__": {}}, values)  # noqa: S307 - digits and operators only
    except Exception:
        return None
    return value & 0xFFFFFFFF if isinstance(value, int) else None


def field_mask(field):
    return ((1 << field["width"]) - 1) << field["bit"]


def check_header(path, facts):
    blocks = facts["blocks"]
    instances = facts["instances"]
    text = open(path).read()
    where = path.split("/")[-1]

    structs = {}  # struct name -> (block, offset)
    prefixes = {}  # define prefix -> block
    aliases = {}  # (block, our register name) -> facts name
    field_aliases = {}  # (block, facts register name, our field name) -> facts name
    named_instances = {}  # macro name -> (pattern, count or None)
    overlapping = set()  # (block, register, field) malformed in the facts
    first_error = len(errors)
    for line in re.findall(r"^//\s*facts:\s*(.*)$", text, re.M):
        m = re.fullmatch(r"struct (\w+) = (\w+)(?: \+ (0x[0-9a-fA-F]+|\d+))?", line.strip())
        if m:
            structs[m[1]] = (m[2], int(m[3], 0) if m[3] else 0)
            continue
        m = re.fullmatch(r"prefix (\w+) = (\w+)", line.strip())
        if m:
            prefixes[m[1]] = m[2]
            continue
        m = re.fullmatch(r"alias (\w+) (\w+) = (\w+)(?: \+ (0x[0-9a-fA-F]+|\d+))?", line.strip())
        if m:
            aliases[(m[1], m[2])] = (m[3], int(m[4], 0) if m[4] else 0)
            continue
        m = re.fullmatch(r"alias (\w+) (\w+)\.(\w+) = (\w+)", line.strip())
        if m:
            field_aliases[(m[1], m[2], m[3])] = m[4]
            continue
        m = re.fullmatch(r"overlaps (\w+) (\w+)\.(\w+)", line.strip())
        if m:
            overlapping.add((m[1], m[2], m[3]))
            continue
        m = re.fullmatch(r"instance (\w+)(?:\(n\))? = (\S+)(?: for n < (\d+))?", line.strip())
        if m:
            named_instances[m[1]] = (m[2], int(m[3]) if m[3] else None)
            continue
        fail(where, f"facts line not understood: {line}")
    for block in list(structs.values()) + [(b, 0) for b in prefixes.values()]:
        if block[0] not in blocks:
            fail(where, f"no block {block[0]} in the facts")
    for block, reg_name, field_name in overlapping:
        reg = {r["name"]: r for r in blocks[block]["registers"]}.get(reg_name)
        field = next((f for f in reg["fields"] if f["name"] == field_name), None) if reg else None
        if field is None:
            fail(where, f"overlaps: no field {block} {reg_name}.{field_name} in the facts")
        elif not any(f is not field and field_mask(f) & field_mask(field) for f in reg["fields"]):
            fail(where, f"overlaps: {block} {reg_name}.{field_name} overlaps no other field in the facts")
    if len(errors) > first_error:
        return

    def registers(block):
        return {r["name"]: r for r in blocks[block]["registers"]}

    def register(block, name):
        """The facts' register behind one of our names, with its offset
        (an alias may name the next of a row of like registers)."""
        theirs, step = aliases.get((block, name), (name, 0))
        reg = registers(block).get(theirs)
        if reg is None:
            return None
        return dict(reg, offset=number(reg["offset"]) + step)

    # Struct layouts: every member is a 32-bit word or an array of them.
    struct_of = {}
    for body, name in re.findall(r"typedef struct\s*\{(.*?)\}\s*(\w+)\s*;", text, re.S):
        if name not in structs:
            fail(where, f"struct {name} has no facts line")
            continue
        block, offset = structs[name]
        struct_of[name] = block
        for member_type, member, count in re.findall(r"(\w+)\s+(\w+)\s*(?:\[(\w+)\])?\s*;", body):
            if member_type != "uint32_t":
                fail(where, f"{name}.{member}: registers are 32-bit words")
            if not member.startswith("RESERVED"):
                reg = register(block, member)
                if reg is None:
                    fail(where, f"{name}.{member}: {block} has no register {member}")
                elif reg["offset"] != offset:
                    fail(where, f"{name}.{member} at 0x{offset:03X}, the facts say 0x{reg['offset']:03X}")
            offset += 4 * (int(count, 0) if count else 1)

    # Instance addresses: the chip's side of the header.
    arm = re.search(r"#if defined\(__arm__\)(.*?)#(?:else|endif)", text, re.S)
    known = {}
    if arm:
        for macro, params, expr in re.findall(r"#define (VORA_HAL_\w+?)(\(n\))?\s+(.+)", arm[1]):
            cast = re.search(r"\(\s*(\w+)\s*\*\s*\)", expr)
            if not cast:
                continue
            struct = cast[1]
            if struct not in structs:
                fail(where, f"{macro} points at {struct}, which has no facts line")
                continue
            block, offset = structs[struct]
            pattern, count = named_instances.get(macro, (macro[len("VORA_HAL_"):], None))
            ns = range(count) if params else [None]
            for n in ns:
                instance = pattern
                if n is not None:
                    instance = pattern.replace("{n}", str(n)).replace("{letter}", chr(ord("A") + n))
                value = evaluate(expr.replace("(n)", f"({n})"), {}) if n is not None else evaluate(expr, {})
                if instance not in instances:
                    fail(where, f"{macro}: no instance {instance} in the facts")
                elif value is None:
                    fail(where, f"{macro}: address not understood")
                else:
                    fact = instances[instance]
                    if fact["block"] != block:
                        fail(where, f"{macro}: {instance} is a {fact['block']} block, not {block}")
                    if number(fact["base"]) + offset != value:
                        fail(where, f"{macro}: 0x{value:08X}, the facts put {instance}"
                                    f"{' + 0x%X' % offset if offset else ''} at {fact['base']}")

    # Field definitions.
    for name, expr in re.findall(r"^#define (\w+)[ \t]+(.+?)\s*$", text, re.M):
        value = evaluate(expr, known)
        known[name] = value
        prefix = next((p for p in sorted(prefixes, key=len, reverse=True) if name.startswith(p + "_")), None)
        if prefix is None or value is None:
            continue
        block = prefixes[prefix]
        rest = name[len(prefix) + 1:]
        reg_names = sorted(set(registers(block)) | {a for (b, a) in aliases if b == block}, key=len, reverse=True)
        reg_name = next((r for r in reg_names if rest.startswith(r + "_")), None)
        if reg_name is None:
            continue
        reg = register(block, reg_name)
        rest = rest[len(reg_name) + 1:]
        if not reg["fields"]:
            continue  # the facts describe no fields of this register
        by_name = {f["name"]: f for f in reg["fields"]}
        for (b, r, ours), theirs in field_aliases.items():
            if b == block and r == reg["name"] and theirs in by_name:
                by_name[ours] = dict(by_name[theirs], name=ours)
        fields = sorted(by_name.values(), key=lambda f: len(f["name"]), reverse=True)
        field = next((f for f in fields if rest == f["name"] or rest.startswith(f["name"] + "_")), None)
        label = f"{name} ({block} {reg['name']})"
        if field is None and re.search(r"_(Pos|Msk)$", name):
            fail(where, f"{label}: no field {rest[:-4]} in the facts")
            continue
        if field is None:
            union = 0
            for f in reg["fields"]:
                union |= field_mask(f)
            if value & ~union:
                fail(where, f"{label}: 0x{value:X} has bits outside the register's fields")
            continue
        if (block, reg["name"], field["name"]) in overlapping:
            continue
        suffix = rest[len(field["name"]):].lstrip("_")
        mask = field_mask(field)
        if suffix == "Pos":
            if value != field["bit"]:
                fail(where, f"{label}: position {value}, the facts say {field['bit']}")
        elif suffix in ("", "Msk"):
            if value != mask:
                fail(where, f"{label}: mask 0x{value:X}, the facts say 0x{mask:X}")
        elif value & ~mask:
            fail(where, f"{label}: 0x{value:X} lies outside {field['name']} (0x{mask:X})")


def main():
    facts = json.load(open(sys.argv[1]))
    for path in sys.argv[2:]:
        check_header(path, facts)
    for e in errors:
        print(e)
    print(f"{len(sys.argv) - 2} headers checked against {sys.argv[1].split('/')[-1]}: "
          f"{'ok' if not errors else str(len(errors)) + ' disagreements'}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
