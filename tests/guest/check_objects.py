#!/usr/bin/python3
"""check_objects.py KCONFIG MODULE.ko [--expect FUNCTION]...

Checks the machine code of a kernel module against what its kernel's
configuration (KCONFIG, a /boot/config-* file) demands of every function:

 - indirect-branch tracking (CONFIG_X86_KERNEL_IBT): every function whose
   address is taken, that is every relocation to a function entry that is
   not a direct call or jump (operation tables, the module's init and exit,
   __ksymtab, a function pointer loaded in code), starts with endbr64;
 - call padding (CONFIG_CALL_PADDING): every function is preceded by
   CONFIG_FUNCTION_PADDING_BYTES bytes of NOP, where the kernel writes its
   call-depth accounting;
 - retpolines (CONFIG_MITIGATION_RETPOLINE or CONFIG_RETPOLINE): no bare
   indirect call or jump is left: each goes through the kernel's thunks.

--expect names a function that must be among those whose address is taken
(the tick, the host's operations): it keeps the check from passing on a
module where the relocations were not understood.
"""
import argparse
import re
import subprocess
import sys

from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

ENDBR64 = bytes.fromhex("f30f1efa")
NOP = 0x90

# Sections that record code addresses for the kernel's own bookkeeping
# (unwinding, patching, tracing, debugging): not calls through a pointer.
BOOKKEEPING = re.compile(
    r"^(\.debug_|\.orc_|\.eh_frame|__mcount_loc|__patchable_function_entries|"
    r"\.call_sites|\.return_sites|\.retpoline_sites|\.ibt_endbr_seal|"
    r"__bug_table|__jump_table|\.altinstr|\.static_call|__ex_table|"
    r"\.discard|\.note|\.comment|__tracepoints|\.init\.rodata)")

# x86-64 relocation types
R_X86_64_64, R_X86_64_PC32, R_X86_64_32, R_X86_64_32S = 1, 2, 10, 11


def read_config(path):
    config = {}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^(CONFIG_[A-Z0-9_]+)=(.*)$", line.strip())
            if m:
                config[m.group(1)] = m.group(2).strip('"')
    return config


def functions_of(elf):
    """{(section index, offset): name} of the defined functions; aliases
    (init_module for the init function) are joined as "a/b"."""
    funcs = {}
    symtab = elf.get_section_by_name(".symtab")
    for sym in symtab.iter_symbols():
        if sym["st_info"]["type"] != "STT_FUNC":
            continue
        shndx = sym["st_shndx"]
        if not isinstance(shndx, int) or sym.name.startswith(("__pfx_", "__cfi_")):
            continue
        key = (shndx, sym["st_value"])
        funcs[key] = f"{funcs[key]}/{sym.name}" if key in funcs else sym.name
    return funcs


def is_direct_branch(section, offset):
    """The rel32 at offset is the operand of a call, jmp or jcc."""
    if not section["sh_flags"] & 0x4:	# SHF_EXECINSTR
        return False
    code = section.data()
    return (offset >= 1 and code[offset - 1] in (0xE8, 0xE9)) or \
        (offset >= 2 and code[offset - 2] == 0x0F and 0x80 <= code[offset - 1] <= 0x8F)


def address_taken(elf, funcs):
    """{(section index, offset)} of the functions reached by a relocation
    other than a direct branch, with where each was seen."""
    taken = {}
    symtab = elf.get_section_by_name(".symtab")
    for rel_sec in elf.iter_sections():
        if rel_sec["sh_type"] != "SHT_RELA":
            continue
        target = elf.get_section(rel_sec["sh_info"])
        if BOOKKEEPING.match(target.name):
            continue
        for rel in rel_sec.iter_relocations():
            kind = rel["r_info_type"]
            if kind not in (R_X86_64_64, R_X86_64_PC32, R_X86_64_32, R_X86_64_32S):
                continue
            if kind == R_X86_64_PC32 and is_direct_branch(target, rel["r_offset"]):
                continue
            sym = symtab.get_symbol(rel["r_info_sym"])
            shndx = sym["st_shndx"]
            if not isinstance(shndx, int):
                continue		# undefined: another module's or the kernel's
            base = 0 if sym["st_info"]["type"] == "STT_SECTION" else sym["st_value"]
            offsets = [base + rel["r_addend"]]
            if kind == R_X86_64_PC32:
                # rip-relative in code: the addend holds -4
                offsets.append(base + rel["r_addend"] + 4)
            for off in offsets:
                if (shndx, off) in funcs:
                    taken.setdefault((shndx, off), target.name)
    return taken


def bare_indirect_branches(path):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path],
                         check=True, capture_output=True, text=True).stdout
    found, func = [], "?"
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            func = m.group(1)
        elif re.search(r"\s(call|jmp)\s+\*", line):
            found.append(f"{func}: {line.strip()}")
    return found


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kconfig")
    ap.add_argument("module")
    ap.add_argument("--expect", action="append", default=[])
    args = ap.parse_args()
    config = read_config(args.kconfig)
    failures = []

    with open(args.module, "rb") as f:
        elf = ELFFile(f)
        funcs = functions_of(elf)
        taken = address_taken(elf, funcs)
        taken_names = {name for k in taken for name in funcs[k].split("/")}
        print(f"{args.module}: {len(funcs)} functions, {len(taken)} with their address taken")

        for name in args.expect:
            if name not in taken_names:
                failures.append(f"{name}: expected among the functions called through a pointer")

        if config.get("CONFIG_X86_KERNEL_IBT") == "y":
            for key in sorted(taken, key=lambda k: funcs[k]):
                shndx, off = key
                code = elf.get_section(shndx).data()[off:off + 4]
                if code != ENDBR64:
                    failures.append(f"{funcs[key]}: no endbr64, yet its address is taken in {taken[key]}")
            print(f"  IBT: endbr64 checked on {len(taken)} functions")
        else:
            print("  IBT: off in this kernel")

        pad = int(config.get("CONFIG_FUNCTION_PADDING_BYTES", "0") or 0)
        if config.get("CONFIG_CALL_PADDING") == "y" and pad:
            for (shndx, off), name in sorted(funcs.items(), key=lambda i: i[1]):
                data = elf.get_section(shndx).data()
                if off < pad or any(b != NOP for b in data[off - pad:off]):
                    failures.append(f"{name}: not preceded by {pad} bytes of padding")
            print(f"  call padding: {pad} bytes checked before {len(funcs)} functions")
        else:
            print("  call padding: off in this kernel")

    if config.get("CONFIG_MITIGATION_RETPOLINE") == "y" or config.get("CONFIG_RETPOLINE") == "y":
        bare = bare_indirect_branches(args.module)
        failures += [f"bare indirect branch: {b}" for b in bare]
        print("  retpolines: no bare indirect branch" if not bare else "  retpolines: FAILED")

    for failure in failures:
        print(f"FAILED: {args.module}: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
