#!/usr/bin/python3
"""check_objects.py KCONFIG MODULE.ko [--expect FUNCTION]... [--cxx OBJECT]...

Checks the machine code of a kernel module against what its kernel's
configuration (KCONFIG, a /boot/config-* file) demands of every function,
C and C++ alike. On x86-64:

 - indirect-branch tracking (CONFIG_X86_KERNEL_IBT): every function whose
   address is taken, that is every relocation to a function entry that is
   not a direct call or jump (operation tables, the module's init and exit,
   __ksymtab, a function pointer loaded in code), starts with endbr64;
 - call padding (CONFIG_CALL_PADDING): every function is preceded by
   CONFIG_FUNCTION_PADDING_BYTES bytes of NOP, where the kernel writes its
   call-depth accounting;
 - retpolines (CONFIG_MITIGATION_RETPOLINE or CONFIG_RETPOLINE): no bare
   indirect call or jump is left: each goes through the kernel's thunks.

On arm64:

 - no FP/SIMD register anywhere (the kernel's -mgeneral-regs-only: kernel
   code may not touch the user's FP/SIMD state);
 - return-address signing (CONFIG_ARM64_PTR_AUTH_KERNEL): every function
   that saves the link register signs it first (paciasp) and authenticates
   it before it returns (autiasp, retaa);
 - BTI (CONFIG_ARM64_BTI_KERNEL): every function whose address is taken
   starts with a landing pad (bti c, or paciasp, which is one);
 - patchable entries (CONFIG_DYNAMIC_FTRACE_WITH_REGS or _ARGS): every
   function of the C++ objects (--cxx) starts with the two NOPs ftrace
   patches, and with CONFIG_DYNAMIC_FTRACE_WITH_CALL_OPS has two more
   before it (C functions may be notrace, as the kernel's inline helpers
   and __exit functions are);
 - the per-task stack protector (CONFIG_STACKPROTECTOR_PER_TASK): every
   function with a canary reads it from sp_el0, none from the global
   __stack_chk_guard, and some function has one (STACKPROTECTOR_STRONG);
 - no relocation the kernel's arm64 module loader does not apply, no
   thread-local or exception-table section.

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

# arm64 relocation types: those that take a function's address (data
# words, adrp/add pairs), and every one arch/arm64/kernel/module.c applies.
R_AARCH64_ADDRESS = {257, 258, 260, 261, 274, 275, 276, 277}
R_AARCH64_LOADER = {
    257: "ABS64", 258: "ABS32", 259: "ABS16", 260: "PREL64", 261: "PREL32",
    262: "PREL16", 263: "MOVW_UABS_G0", 264: "MOVW_UABS_G0_NC",
    265: "MOVW_UABS_G1", 266: "MOVW_UABS_G1_NC", 267: "MOVW_UABS_G2",
    268: "MOVW_UABS_G2_NC", 269: "MOVW_UABS_G3", 270: "MOVW_SABS_G0",
    271: "MOVW_SABS_G1", 272: "MOVW_SABS_G2", 273: "LD_PREL_LO19",
    274: "ADR_PREL_LO21", 275: "ADR_PREL_PG_HI21", 276: "ADR_PREL_PG_HI21_NC",
    277: "ADD_ABS_LO12_NC", 278: "LDST8_ABS_LO12_NC", 279: "TSTBR14",
    280: "CONDBR19", 282: "JUMP26", 283: "CALL26", 284: "LDST16_ABS_LO12_NC",
    285: "LDST32_ABS_LO12_NC", 286: "LDST64_ABS_LO12_NC", 287: "MOVW_PREL_G0",
    288: "MOVW_PREL_G0_NC", 289: "MOVW_PREL_G1", 290: "MOVW_PREL_G1_NC",
    291: "MOVW_PREL_G2", 292: "MOVW_PREL_G2_NC", 293: "MOVW_PREL_G3",
    299: "LDST128_ABS_LO12_NC"}
# An FP/SIMD register as an operand: v0.16b, q1, d2, s3, h4, b5 (not a
# system register such as s3_0_c4_c2_3).
FP_SIMD_REG = re.compile(r"(?<![\w.])(?:v[0-9]{1,2}\.|[qdshb][0-9]{1,2}(?![\w]))")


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
    arm64 = elf["e_machine"] == "EM_AARCH64"
    symtab = elf.get_section_by_name(".symtab")
    for rel_sec in elf.iter_sections():
        if rel_sec["sh_type"] != "SHT_RELA":
            continue
        target = elf.get_section(rel_sec["sh_info"])
        if BOOKKEEPING.match(target.name):
            continue
        for rel in rel_sec.iter_relocations():
            kind = rel["r_info_type"]
            if arm64:
                if kind not in R_AARCH64_ADDRESS:
                    continue
            elif kind not in (R_X86_64_64, R_X86_64_PC32, R_X86_64_32, R_X86_64_32S):
                continue
            elif kind == R_X86_64_PC32 and is_direct_branch(target, rel["r_offset"]):
                continue
            sym = symtab.get_symbol(rel["r_info_sym"])
            shndx = sym["st_shndx"]
            if not isinstance(shndx, int):
                continue		# undefined: another module's or the kernel's
            base = 0 if sym["st_info"]["type"] == "STT_SECTION" else sym["st_value"]
            offsets = [base + rel["r_addend"]]
            if kind == R_X86_64_PC32 and not arm64:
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


def disassembly(path, objdump):
    """{function name: [(address, mnemonic, operands)]} of every function
    in the module's code."""
    out = subprocess.run([objdump, "-d", "--no-show-raw-insn", path],
                         check=True, capture_output=True, text=True).stdout
    funcs, func = {}, None
    for line in out.splitlines():
        m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
        if m:
            func = m.group(2)
            funcs[func] = []
            continue
        m = re.match(r"^\s+([0-9a-f]+):\s+(\S+)\s*(.*)$", line)
        if m and func is not None:
            ops = re.sub(r"<[^>]*>", "", m.group(3)).split("//")[0].strip()
            funcs[func].append((int(m.group(1), 16), m.group(2), ops))
    return funcs


def cxx_functions(objects):
    """The names of the functions the objects define."""
    names = set()
    for path in objects:
        with open(path, "rb") as f:
            for sym in ELFFile(f).get_section_by_name(".symtab").iter_symbols():
                if sym["st_info"]["type"] == "STT_FUNC" and isinstance(sym["st_shndx"], int):
                    names.add(sym.name)
    return names


def check_arm64(elf, config, args, funcs, taken):
    failures = []
    code = disassembly(args.module, "aarch64-linux-gnu-objdump")
    # objdump names the patch area before a function "<f-0x8>"
    named = {name: insns for name, insns in code.items() if not re.search(r"[-+]0x[0-9a-f]+$", name)}

    # A branch's operands end in a bare hex address ("b.ne b38"), never
    # an FP/SIMD register.
    branch = re.compile(r"^(b|bl|b\..*|cbn?z|tbn?z|adrp?)$")
    fp = [f"{name}: {op} {ops}" for name, insns in code.items()
          for _, op, ops in insns if not branch.match(op) and FP_SIMD_REG.search(ops)]
    failures += [f"FP/SIMD register used: {f}" for f in fp]
    print(f"  FP/SIMD: {'none in ' + str(len(named)) + ' functions' if not fp else 'FAILED'}")

    if config.get("CONFIG_ARM64_PTR_AUTH_KERNEL") == "y":
        saving = 0
        for name, insns in named.items():
            ops_of = [(op, ops) for _, op, ops in insns]
            save = next((i for i, (op, ops) in enumerate(ops_of)
                         if op in ("stp", "str") and re.search(r"\bx30\b", ops.split("[")[0])), None)
            if save is None:
                continue
            saving += 1
            if not any(op in ("paciasp", "pacibsp") for op, _ in ops_of[:save]):
                failures.append(f"{name}: saves the link register unsigned (no paciasp before it)")
            # A return right after the link register came back from the
            # stack uses it unchecked (a path that never saved it, shrink-
            # wrapped, returns through the register it came in).
            restores = lambda op, ops: op in ("ldp", "ldr") and re.search(r"\bx30\b", ops.split("[")[0])
            for i, (op, _) in enumerate(ops_of):
                if op == "ret" and i > 0 and restores(*ops_of[i - 1]):
                    failures.append(f"{name}: returns through a link register loaded from the stack, unauthenticated")
                    break
        print(f"  pointer authentication: checked on {saving} functions that save the link register")
        if not saving:
            failures.append("no function saves the link register: the check saw nothing")
    else:
        print("  pointer authentication: off in this kernel")

    if config.get("CONFIG_ARM64_BTI_KERNEL") == "y":
        for key in sorted(taken, key=lambda k: funcs[k]):
            shndx, off = key
            first = int.from_bytes(elf.get_section(shndx).data()[off:off + 4], "little")
            # bti c / bti jc, paciasp / pacibsp: landing pads of an indirect call
            if first not in (0xd503245f, 0xd50324df, 0xd503233f, 0xd503237f):
                failures.append(f"{funcs[key]}: no BTI landing pad, yet its address is taken in {taken[key]}")
        print(f"  BTI: landing pads checked on {len(taken)} functions")
    else:
        print("  BTI: off in this kernel")

    if config.get("CONFIG_DYNAMIC_FTRACE_WITH_REGS") == "y" or config.get("CONFIG_DYNAMIC_FTRACE_WITH_ARGS") == "y":
        before = 2 if config.get("CONFIG_DYNAMIC_FTRACE_WITH_CALL_OPS") == "y" else 0
        NOP = 0xd503201f
        cxx = cxx_functions(args.cxx)
        checked = untraced = 0
        for (shndx, off), name in sorted(funcs.items(), key=lambda i: i[1]):
            data = elf.get_section(shndx).data()
            words = [int.from_bytes(data[o:o + 4], "little") for o in range(off - 4 * before, off + 8, 4) if o >= 0]
            patched = len(words) == before + 2 and all(w == NOP for w in words)
            if args.cxx and not cxx & set(name.split("/")):
                untraced += not patched
                continue
            checked += 1
            if not patched:
                failures.append(f"{name}: no patchable entry ({before} NOPs before it, 2 at its start)")
        print(f"  patchable entries: {before} + 2 NOPs checked on {checked} C++ functions"
              f" ({untraced} notrace C function(s) without)")
        if args.cxx and not checked:
            failures.append("none of the C++ objects' functions found in the module")
    else:
        print("  patchable entries: off in this kernel")

    if config.get("CONFIG_STACKPROTECTOR_PER_TASK") == "y":
        symtab = elf.get_section_by_name(".symtab")
        if any(sym.name == "__stack_chk_guard" for sym in symtab.iter_symbols()):
            failures.append("references the global __stack_chk_guard, not the task's canary")
        guarded = []
        for name, insns in named.items():
            if any(op == "mrs" and ops.endswith("sp_el0") for _, op, ops in insns):
                guarded.append(name)
        print(f"  stack protector: {len(guarded)} functions read the task's canary from sp_el0")
        if config.get("CONFIG_STACKPROTECTOR_STRONG") == "y" and not guarded:
            failures.append("no function has a stack canary, yet the kernel has STACKPROTECTOR_STRONG")
    else:
        print("  stack protector: no per-task canary in this kernel")

    bad_rel = set()
    for rel_sec in elf.iter_sections():
        if rel_sec["sh_type"] != "SHT_RELA":
            continue
        target = elf.get_section(rel_sec["sh_info"])
        if not target["sh_flags"] & 0x2:	# SHF_ALLOC: what the loader relocates
            continue
        for rel in rel_sec.iter_relocations():
            if rel["r_info_type"] not in R_AARCH64_LOADER:
                bad_rel.add(f"type {rel['r_info_type']} in {target.name}")
    failures += [f"relocation the module loader does not apply: {r}" for r in sorted(bad_rel)]
    bad_sec = [sec.name for sec in elf.iter_sections()
               if sec["sh_flags"] & 0x400 or sec.name in (".gcc_except_table", ".eh_frame_hdr")]
    failures += [f"section the kernel has no use for: {name}" for name in bad_sec]
    print(f"  relocations and sections: {'as the module loader takes them' if not bad_rel and not bad_sec else 'FAILED'}")
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kconfig")
    ap.add_argument("module")
    ap.add_argument("--expect", action="append", default=[])
    ap.add_argument("--cxx", action="append", default=[], help="a C++ object of the module")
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

        if elf["e_machine"] == "EM_AARCH64":
            failures += check_arm64(elf, config, args, funcs, taken)
            for failure in failures:
                print(f"FAILED: {args.module}: {failure}", file=sys.stderr)
            return 1 if failures else 0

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
