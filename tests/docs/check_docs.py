#!/usr/bin/env python3
# check_docs.py SOURCE BUILD: the commands of README.md and docs/*.md hold.
#
# A fenced block is a command block (```sh), a command block the check runs
# (```sh run: user space, quick, in a scratch folder whose build/ is BUILD
# and whose other entries are the tree's), or anything else (```text). In
# every command block the commands of the tree are checked: the paths they
# name exist, a script's or kelo's options are in its --help, a ctest -R or
# -L matches a test or label of BUILD, a --gtest_filter a case of its
# program, a cmake -D names an option of the project, a kernel is named by
# role; docs/tools.md runs every form of kelo --help and injects every
# fault kind of the simulator. Prose names no
# kernel release, and its paths and links exist. Every script answers --help with exit status 0
# and names the KELO_* variables it reads, refuses an unknown option with 2,
# and docs/environment.md lists every variable the tree reads.
#
# The records (docs/changelog.md) and the generated docs/benchmarks.md keep
# the releases and commands of their day and are not checked.
import fnmatch
import os
import re
import shlex
import subprocess
import sys
import tempfile

SRC, BUILD = (os.path.abspath(p) for p in sys.argv[1:3])
RECORDS = {"docs/changelog.md", "docs/benchmarks.md"}
problems = []


def problem(where, what):
	problems.append(f"{where}: {what}")


def run(cmd, cwd=SRC, env=None, timeout=30):
	"""Runs cmd in a session of its own, so that a timeout ends all of it."""
	p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
			     stdin=subprocess.DEVNULL, start_new_session=True, text=True)
	try:
		out, _ = p.communicate(timeout=timeout)
	except subprocess.TimeoutExpired:
		os.killpg(p.pid, 9)
		out, _ = p.communicate()
		return 124, out
	return p.returncode, out


# ---- what the tree offers ----

TOP = sorted(e for e in os.listdir(SRC) if not e.startswith(".") and not e.startswith("build"))
SCRIPTS = sorted([f"scripts/{f}" for f in os.listdir(f"{SRC}/scripts") if os.path.isfile(f"{SRC}/scripts/{f}")] +
		 [f"scripts/stages/{f}" for f in os.listdir(f"{SRC}/scripts/stages") if f.endswith(".sh")] +
		 ["tests/guest_stress/run.sh", "tests/guest_fuzz/run.sh", "bench/footprint.sh",
		  "bench/guest/run.sh", "bench/report.py"])
FRAGMENTS = {f[:-7] for f in os.listdir(f"{SRC}/kernels") if f.endswith(".config") and f != "guest.config"}
ROLES = {"6.1", "6.12", "6.12-rt", "6.1-arm64", "6.12-arm64"} | FRAGMENTS

_help = {}


def help_of(cmd):
	"""The --help text of a script or of kelo / kelo sim, cached."""
	key = tuple(cmd)
	if key not in _help:
		status, out = run(["bash", *cmd, "--help"] if cmd[0].endswith((".sh",)) or cmd[0].startswith("scripts/")
				  else [*cmd, "--help"], timeout=20)
		_help[key] = out if status == 0 else None
	return _help[key]


def ctest_list(*args):
	_, out = run(["ctest", "--test-dir", BUILD, *args], timeout=60)
	return out


TESTS = re.findall(r"Test +#\d+: (\S+)", ctest_list("-N"))
labels_out = ctest_list("--print-labels")
LABELS = [l.strip() for l in labels_out.split("All Labels:", 1)[-1].splitlines() if l.strip()]
CACHE = set()
for dirpath, _, files in os.walk(SRC):
	if "/build" in dirpath[len(SRC):] or "/." in dirpath[len(SRC):]:
		continue
	for f in files:
		if f == "CMakeLists.txt":
			text = open(os.path.join(dirpath, f)).read()
			CACHE |= set(re.findall(r"option\((KELO_\w+)", text))
			CACHE |= set(re.findall(r"set\((KELO_\w+)[^)]*CACHE", text))
KELO = f"{BUILD}/tools/kelo"
kelo_help = help_of([KELO]) or ""
KELO_COMMANDS = set(re.findall(r"^  ([a-z0-9]+)\b", kelo_help.split("Options", 1)[0], re.M)) | {"sim"}

RELEASE = re.compile(r"\b\d+\.\d+\.\d+(?:-\d+)?(?:\+deb\d+)?-(?:rt-)?(?:amd64|arm64)\b|\b\d+\.\d+\.\d+-kelo-\w+")
PLACEHOLDER = re.compile(r"[A-Z]{2,}|\.\.\.|[*$<>{}]")


def check_path(where, word, built=False):
	"""A word that names a path of the tree must exist; one of BUILD (build/)
	only where it is a program or an input (built), not an output folder."""
	word = word.split(":", 1)[0].rstrip(".,;")
	if PLACEHOLDER.search(word) or word.startswith("/"):
		return
	if word.startswith("build/"):
		if not built:
			return
		if not os.path.exists(f"{BUILD}/{word[6:]}"):
			problem(where, f"{word}: not in the build folder")
	elif word.split("/", 1)[0] in TOP and "/" in word:
		if not os.path.exists(f"{SRC}/{word}"):
			problem(where, f"{word}: no such path in the tree")


def check_kernel(where, value):
	for k in value.split(";"):
		if not k or PLACEHOLDER.search(k):
			continue
		if k not in ROLES:
			problem(where, f"kernel {k}: name it by role ({', '.join(sorted(ROLES))}), as scripts/guest-kernel --roles maps them")


def check_options(where, cmd, words, help_text):
	if help_text is None:
		problem(where, f"{' '.join(cmd)} --help fails")
		return
	for w in words:
		if w == "--":
			break
		if w.startswith("-") and len(w) > 1 and not re.fullmatch(r"-\d+", w):
			opt = w.split("=", 1)[0]
			if not re.search(r"(?<![\w-])" + re.escape(opt) + r"(?![\w-])", help_text):
				problem(where, f"{' '.join(cmd)}: option {opt} is not in its --help")


def check_kelo(where, words):
	"""kelo [OPTIONS] COMMAND ...: the options and the command are kelo's."""
	i = 0
	while i < len(words) and words[i].startswith("-"):
		i += 2 if words[i] in ("-d", "--device") else 1
	if i == len(words):
		return
	shown.setdefault(where.split(":")[0], []).append(words[i:])
	if words[i] not in KELO_COMMANDS:
		problem(where, f"kelo {words[i]}: not a kelo command ({', '.join(sorted(KELO_COMMANDS))})")
	elif words[i] == "sim":
		check_options(where, ["kelo", "sim"], words[i + 1:], help_of([KELO, "sim"]))
		return
	check_options(where, ["kelo"], [w for w in words if w.startswith("--")], kelo_help)


def check_ctest(where, words):
	test_dir = words[words.index("--test-dir") + 1] if "--test-dir" in words else None
	if test_dir != "build":
		return
	for flag, pattern in zip(words, words[1:]):
		if flag == "-R" and not any(re.search(pattern, t) for t in TESTS):
			problem(where, f"ctest -R {pattern}: matches no test of the build")
		if flag in ("-L", "-LE") and not any(re.search(pattern, l) for l in LABELS):
			problem(where, f"ctest {flag} {pattern}: matches no label of the build")


_cases = {}
shown = {}	# page -> the kelo commands its commands run, from the command's name on


def check_gtest_filter(where, program, pattern):
	"""A --gtest_filter names at least one case of its program."""
	if program not in _cases:
		status, out = run([f"{BUILD}/{program[6:]}", "--gtest_list_tests"], timeout=30)
		suite, cases = "", []
		for line in out.splitlines() if status == 0 else []:
			if re.match(r"^\S+\.$", line):
				suite = line.split()[0]
			elif line.startswith("  "):
				cases.append(suite + line.split()[0])
		_cases[program] = cases
	if not _cases[program]:
		problem(where, f"{program} --gtest_list_tests lists nothing")
		return
	positive = pattern.split("-", 1)[0]
	if not any(fnmatch.fnmatchcase(c, p) for p in positive.split(":") if p for c in _cases[program]):
		problem(where, f"--gtest_filter={pattern}: matches no case of {program}")


def check_segment(where, words, prose=False):
	while words and re.match(r"^[A-Za-z_]\w*=", words[0]):
		name, value = words[0].split("=", 1)
		if name == "KELO_KVER":
			check_kernel(where, value)
		words = words[1:]
	while words and words[0] in ("sudo", "env", "time", "exec", "nice", "bash", "eval"):
		words = words[1:]
	if not words:
		return
	for w in words:	# what a $(...) runs is a command too
		for inner in re.findall(r"\$\(([^()]*)\)", w):
			check_block(where, inner, prose)
	cmd = words[0]
	for i, w in enumerate(words):
		check_path(where, w, not prose and (i == 0 or words[i - 1] in ("--test", "--kmod", "--add")))
		if w == "--kernel" and i + 1 < len(words):
			check_kernel(where, words[i + 1])
		if w.startswith("-DKELO_"):
			name, _, value = w[2:].partition("=")
			if name not in CACHE:
				problem(where, f"cmake -D{name}: not an option of the project")
			if name == "KELO_GUEST_KERNELS":
				check_kernel(where, value)
	program = words[words.index("--test") + 1] if "--test" in words[:-1] else cmd
	for w in words:
		if w.startswith("--gtest_filter=") and program.startswith("build/") and not PLACEHOLDER.search(program):
			check_gtest_filter(where, program, w.split("=", 1)[1])
	if cmd in SCRIPTS:
		check_options(where, [cmd], words[1:], help_of([cmd]))
	elif cmd in ("kelo", "build/tools/kelo", "kelo-sim", "build/tools/kelo-sim"):
		check_kelo(where, (["sim"] if cmd.endswith("kelo-sim") else []) + words[1:])
	elif cmd == "ctest":
		check_ctest(where, words)
	elif cmd in ("make", "cd") and len(words) > 1:
		d = words[words.index("-C") + 1] if "-C" in words else (words[1] if cmd == "cd" else None)
		if d and not d.startswith("/") and not PLACEHOLDER.search(d) and not os.path.isdir(f"{SRC}/{d}"):
			problem(where, f"{cmd}: no folder {d}")


def check_block(where, text, prose=False):
	text = re.sub(r"\\\n", " ", text)
	for n, line in enumerate(text.splitlines()):
		lex = shlex.shlex(line, posix=True, punctuation_chars=";&|()")
		lex.whitespace_split = True
		lex.commenters = "#"
		try:
			tokens = list(lex)
		except ValueError as e:
			problem(where, f"cannot read the line {line!r}: {e}")
			continue
		segment = []
		for t in tokens + [";"]:
			if t and set(t) <= set(";&|()"):
				check_segment(where if prose else f"{where} (line {n + 1} of the block)", segment, prose)
				segment = []
			else:
				segment.append(t)


def run_block(where, text):
	with tempfile.TemporaryDirectory(prefix="kelo-docs-") as scratch:
		for e in TOP:
			os.symlink(f"{SRC}/{e}", f"{scratch}/{e}")
		os.symlink(BUILD, f"{scratch}/build")
		status, out = run(["bash", "-euo", "pipefail", "-c", text], cwd=scratch, timeout=60)
		if status != 0:
			problem(where, f"the block exits {status}:\n{out[-2000:]}")


# ---- the pages ----

pages = ["README.md"] + sorted(f"docs/{f}" for f in os.listdir(f"{SRC}/docs") if f.endswith(".md"))
for page in pages:
	if page in RECORDS:
		continue
	lines = open(f"{SRC}/{page}").read().split("\n")
	i = 0
	while i < len(lines):
		m = re.match(r"^ *```(.*)$", lines[i])
		if not m:
			# A paragraph at a time, so that a code span may cross a line end.
			start = i
			while i < len(lines) and lines[i].strip() and not re.match(r"^ *```", lines[i]):
				i += 1
			i = max(i, start + 1)
			text = " ".join(lines[start:i])
			where = f"{page}:{start + 1}"
			for release in RELEASE.findall(text):
				problem(where, f"{release}: a kernel's release typed by hand; name it by role")
			for code in re.findall(r"`([^`]+)`", text):
				check_block(where, code, prose=True)
			for link in re.findall(r"\]\(([^)#:]+)(?:#[^)]*)?\)", text):
				if not os.path.exists(os.path.normpath(f"{SRC}/{os.path.dirname(page)}/{link}")):
					problem(where, f"link {link}: no such file")
			continue
		info, start = m.group(1).split(), i + 1
		i += 1
		while i < len(lines) and not re.match(r"^ *```\s*$", lines[i]):
			i += 1
		block = "\n".join(lines[start:i])
		where = f"{page}:{start}"
		i += 1
		if not info:
			problem(where, "a fence without its kind: ```sh (commands), ```sh run (commands run by this check) or ```text")
			continue
		for release in RELEASE.findall(block):
			problem(where, f"{release}: a kernel's release typed by hand; name it by role")
		if info[0] == "sh":
			check_block(where, block)
			if info[1:] == ["run"]:
				run_block(where, block)

# The tools' page shows every form of kelo's table (one of a form's
# alternatives will do): a new command or form has its line there.
def form_words(form):
	"""A --help form's fixed words, each a set of alternatives, up to its first placeholder."""
	fixed = []
	for w in form.split():
		alts = {a for a in w.split("|") if a and not PLACEHOLDER.search(a) and not re.search(r"[\[=]", a)}
		if not alts:
			break
		fixed.append(alts)
	return fixed


FORMS = re.findall(r"^  ([a-z0-9]\S*(?: \S+)*?)(?: {2,}|$)", kelo_help.split("Commands:", 1)[-1].split("\n\n", 1)[0], re.M)
if not FORMS:
	problem("kelo --help", "no command forms found under 'Commands:'")
for form in FORMS:
	fixed = form_words(form)
	if not any(len(run) >= len(fixed) and all(run[k] in alts for k, alts in enumerate(fixed))
		   for run in shown.get("docs/tools.md", [])):
		problem("docs/tools.md", f"kelo {form}: a form of kelo --help that no command of the page runs")

# And every fault kind of the simulator's help, by its name or its alias.
status, fault_help = run([KELO, "sim", "--quiet", "--run", "help fault"], timeout=20)
KINDS = []	# (name, alias or "") of each entry "  fault NAME ADDR ..." and the lines below it
for entry in re.split(r"\n(?=  \S)", fault_help.split("Faults:", 1)[-1]):
	m = re.match(r"\s*fault (\w+) ADDR", entry)
	if m:
		alias = re.search(r"\(also '(\w+)'\)", entry)
		KINDS.append((m.group(1), alias.group(1) if alias else ""))
if status != 0 or not KINDS:
	problem("kelo sim", f"help fault lists no fault kinds (exit status {status})")
tools_page = open(f"{SRC}/docs/tools.md").read()
for name, alias in KINDS:
	if not any(re.search(r"`fault " + re.escape(n) + r"\b", tools_page) for n in (name, alias) if n):
		problem("docs/tools.md", f"fault {name}: a fault kind of the simulator that the page never injects")

# ---- the scripts' --help and the environment ----

READS = re.compile(r"\$\{?(KELO_[A-Z0-9_]+)")
env_page = open(f"{SRC}/docs/environment.md").read()
read_anywhere = {}
for script in SCRIPTS:
	text = open(f"{SRC}/{script}").read()
	reads = set(READS.findall(text))
	for v in reads:
		read_anywhere.setdefault(v, script)
	h = help_of([script])
	if h is None or not h.strip():
		problem(script, "--help does not answer with exit status 0 and its usage")
		continue
	for v in sorted(reads):
		if v not in h:
			problem(script, f"--help does not name {v}, which it reads")
	if script != "scripts/run":	# its arguments go to kelo sim, after the build
		status, out = run(["bash", script, "--no-such-option"], timeout=20)
		if status != 2:
			problem(script, f"an unknown option exits {status}, not 2: {out[-300:]}")
for dirpath, _, files in os.walk(SRC):
	rel = os.path.relpath(dirpath, SRC)
	if rel.split("/")[0].startswith(("build", ".")):
		continue
	for f in files:
		path = os.path.join(rel, f)
		if f.endswith((".sh", ".py")):
			found = READS.findall(open(os.path.join(dirpath, f), errors="replace").read())
		elif f.endswith((".c", ".cpp", ".h")):
			found = re.findall(r'getenv\("(KELO_\w+)"\)', open(os.path.join(dirpath, f), errors="replace").read())
		else:
			continue
		for v in found:
			read_anywhere.setdefault(v, path)
for v, where in sorted(read_anywhere.items()):
	if f"`{v}`" not in env_page:
		problem("docs/environment.md", f"{v} (read by {where}) is not listed")
# And what it lists is read somewhere: by a script or program, a module's
# make (.mk, Makefile, Kbuild) or the build (CMake options).
known = set(read_anywhere) | CACHE
for dirpath, _, files in os.walk(SRC):
	rel = os.path.relpath(dirpath, SRC)
	if rel.split("/")[0].startswith(("build", ".")):
		continue
	for f in files:
		if f.endswith(".mk") or f in ("Makefile", "Kbuild"):
			known |= set(re.findall(r"\$\((?:value )?(KELO_\w+)\)", open(os.path.join(dirpath, f)).read()))
		if f.endswith(".cmake"):
			known |= set(re.findall(r"\$(?:ENV)?\{(KELO_\w+)\}", open(os.path.join(dirpath, f)).read()))
for v in re.findall(r"^\| `(KELO_\w+)`", env_page, re.M):
	if v not in known:
		problem("docs/environment.md", f"{v}: listed, but nothing reads it")

for p in problems:
	print(p)
print(f"docs check: {len(pages)} pages, {len(SCRIPTS)} scripts, {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
