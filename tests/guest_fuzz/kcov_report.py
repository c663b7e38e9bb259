#!/usr/bin/python3
"""kcov_report.py [--unreached FILE [--lines LINES.ko]] MODULE.ko CORE.o < console.log

The KCOV coverage of a guest fuzz run: of the points where the module's
.text calls __sanitizer_cov_trace_pc, those the run's commands reached.
KCOV records the return address of each such call, so a point is the
offset just after the call, in .text; the guest prints the offsets it saw
on "KELO-FUZZ-KCOV" lines (the random fuzz, the library module) or
"KELO-FUZZ-COV MODULE .text" lines (the guided fuzz). CORE.o names the
functions of the C++ core (every function it defines); the rest of .text
is the C glue. --unreached writes the source line of each point never
reached (addr2line on LINES.ko, the same code with debug information, or
on MODULE.ko), by function. A figure, not a gate: the script fails
only when it cannot read its inputs.
"""
import os
import subprocess
import sys

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

HOOK = "__sanitizer_cov_trace_pc"


def text_functions(elf, text_index):
    funcs = []
    for sym in elf.get_section_by_name(".symtab").iter_symbols():
        if sym["st_info"]["type"] == "STT_FUNC" and sym["st_shndx"] == text_index:
            funcs.append((sym["st_value"], sym["st_value"] + sym["st_size"], sym.name))
    return sorted(funcs)


def points(elf, text_index):
    """Offsets in .text just after each call of the hook."""
    found = set()
    for sec in elf.iter_sections():
        if not isinstance(sec, RelocationSection) or sec["sh_info"] != text_index:
            continue
        symtab = elf.get_section(sec["sh_link"])
        for rel in sec.iter_relocations():
            if symtab.get_symbol(rel["r_info_sym"]).name == HOOK:
                found.add(rel["r_offset"] + 4)
    return found


def defined_functions(path):
    with open(path, "rb") as f:
        elf = ELFFile(f)
        return {s.name for s in elf.get_section_by_name(".symtab").iter_symbols()
                if s["st_info"]["type"] == "STT_FUNC" and s["st_shndx"] != "SHN_UNDEF"}


def demangled(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True,
                             text=True, check=True).stdout.split("\n")
        return dict(zip(names, out))
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}


def main():
    args = sys.argv[1:]
    unreached_path = lines_ko = None
    if len(args) >= 4 and args[0] == "--unreached":
        unreached_path = args[1]
        args = args[2:]
        if len(args) >= 4 and args[0] == "--lines":
            lines_ko = args[1]
            args = args[2:]
    if len(args) != 2:
        sys.exit(__doc__)
    sys.argv[1:] = args
    module = os.path.basename(args[0])[:-len(".ko")]
    hit = set()
    for line in sys.stdin:
        words = line.split()
        if line.startswith("KELO-FUZZ-KCOV") and module == "tavo_lib_cx25821":
            hit.update(int(w, 16) for w in words[1:])
        elif line.startswith("KELO-FUZZ-COV ") and words[1:3] == [module, ".text"]:
            hit.update(int(w, 16) for w in words[3:])
    core_names = defined_functions(sys.argv[2])
    with open(sys.argv[1], "rb") as f:
        elf = ELFFile(f)
        text_index = [i for i, s in enumerate(elf.iter_sections()) if s.name == ".text"][0]
        funcs = text_functions(elf, text_index)
        pts = points(elf, text_index)

    def owner(off):
        for lo, hi, name in funcs:
            if lo < off <= hi:
                return name
        return None

    parts = {"core (C++)": {}, "glue (C)": {}}
    for p in pts:
        name = owner(p) or "?"
        part = parts["core (C++)" if name in core_names else "glue (C)"]
        part.setdefault(name, [0, 0])
        part[name][0] += 1
        part[name][1] += p in hit
    pretty = demangled(sorted({n for part in parts.values() for n in part}))
    total = [0, 0]
    for label, by_func in parts.items():
        n = sum(v[0] for v in by_func.values())
        h = sum(v[1] for v in by_func.values())
        total[0] += n
        total[1] += h
        reached = sum(1 for v in by_func.values() if v[1])
        print(f"kcov: {label}: {h}/{n} points ({100.0 * h / n if n else 0:.1f}%), "
              f"{reached}/{len(by_func)} functions reached")
        for name, (fn, fh) in sorted(by_func.items()):
            if fh < fn:
                print(f"kcov:   {pretty[name]}: {fh}/{fn}")
    print(f"kcov: module .text: {total[1]}/{total[0]} points ({100.0 * total[1] / total[0] if total[0] else 0:.1f}%)")
    if unreached_path:
        write_unreached(unreached_path, lines_ko or args[0], sorted(p for p in pts if p not in hit), owner, pretty)


def source(where):
    """FILE:LINE with the file as the tree names it (the build links to the sources)."""
    path, _, line = where.partition(":")
    if path.startswith("/") or path.startswith(".."):
        path = os.path.relpath(os.path.realpath(path))
    return f"{path}:{line}"


def write_unreached(path, ko, missed, owner, pretty):
    """Each point never reached: the source line of its call (the point is just after it)."""
    lines = []
    if missed:
        out = subprocess.run(["addr2line", "-e", ko, "-j", ".text"] + [hex(p - 1) for p in missed],
                             capture_output=True, text=True, check=False).stdout.split("\n")
        for p, where in zip(missed, out):
            name = owner(p)
            lines.append(f"{pretty.get(name, name)}\t{source(where)}\t+{p:#x}")
    with open(path, "w") as f:
        f.write("\n".join(lines) + ("\n" if lines else ""))


if __name__ == "__main__":
    main()
