#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0
"""report.py - docs/benchmarks.md, whole, from the results of one run of
scripts/bench in OUT (default build-bench): conditions.json,
userspace.txt, footprint/footprint.json and guest/guest_bench.json.
Prints the Markdown on stdout. With gnuplot installed it also draws the
tick's periods into PICTURE (default docs/benchmarks-tick.png) through
bench/plot_ticks.gp; without it, the report says the picture was skipped.

    bench/report.py [OUT [PICTURE]]

Every figure comes from those files; the text beside a figure that says
where its time goes is printed only where the figure shows what the text
explains (a ratio above 1.1).
"""
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GOAL = 1.1


def load(path):
    return json.loads(path.read_text()) if path.exists() and path.stat().st_size else None


def t_ns(ns):
    if ns is None:
        return "-"
    if abs(ns) >= 1e6:
        return "%.3f ms" % (ns / 1e6)
    return "%.2f us" % (ns / 1e3)


def t_us(us):
    return "%.2f ms" % (us / 1000) if us >= 1000 else "%.1f us" % us


def table(head, rows, align=None):
    out = ["| " + " | ".join(head) + " |",
           "|" + "|".join(align or ["---"] + ["---:"] * (len(head) - 1)) + "|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def rows_of(commands, group):
    return [r for r in commands["rows"] if r["group"] == group]


def path_row(commands, group, path):
    for r in rows_of(commands, group):
        if r["path"] == path:
            return r
    return None


# ---- where the time goes, beside a figure above the goal ----
# Keyed by the anchor's name; each says what the board's path does that the
# kernel's own driver does not, as read from the sources of both.
REASONS = {
    "gpiochip read": (
        "gpio-mockup's get reads a bitmap under its mutex. The board's chip calls the "
        "library's pin get, which holds the board for the call (an atomic increment with a full "
        "barrier and an acquire load of the state word, then an atomic decrement that may wake "
        "unbind) and checks the pin against the table, then the host's get-pin operation; the "
        "simulated host's operation reads the bank under its raw spinlock between two "
        "acquire loads of its unbind mark (its checks for calls after unbind). Under TCG each "
        "atomic and barrier is a helper call of the emulator."),
    "gpiochip drive": (
        "The same hold of the board as a read, around the host's set-pin operation "
        "(kelo_chip_set, kelo_face_pin_set, kelo_pin_drive's table check, an indirect call). The "
        "simulated host's set-pin operation records every call for the tests: it takes two "
        "time stamps and two raw-spinlock sections (the call's record, then its exit time), "
        "counts itself in and out with two atomics and checks its unbind mark twice; its own "
        "gpiochip's set, the host-chip row, takes one stamp and one section, and gpio-mockup's "
        "set stores a bit under its mutex. The excess is thus part the simulated host's "
        "recording, which a real host's operation (a register write) has not, and part the "
        "library's hold of the board, which unbind's drain needs."),
    "watchdog open": (
        "The library's start (kelo_wdt_take) takes the board lock, waits out a tick in flight "
        "and tells the board's controller to switch its watchdog on: an I2C write of the "
        "controller's frame through the host; softdog's start arms an hrtimer. The transfer "
        "is the board's protocol, not overhead."),
    "watchdog close": (
        "A close without the magic keeps the device running in both: the watchdog core logs "
        "that it did not stop and pings it once (watchdog_release). The library's ping kicks "
        "line 7 through the host's set-pin operation, recorded for the tests (see the drive); "
        "softdog's restarts an hrtimer."),
    "watchdog magic close": (
        "The library's stop takes the board lock and tells the controller to switch its "
        "watchdog off, an I2C write as at open; softdog's stop cancels an hrtimer."),
    "bus scan, whole": (
        "The same 128 transfers through the kernel's I2C core and the same log lines as the "
        "anchor's. The excess is in how a line reaches printk: the library's wrapper "
        "(kelo_vprintk) hands it over as \"%pV\" of a va_format, so that printk formats the "
        "line inside its own format, in each of its formatting passes; the anchor's scan with "
        "its lines handed over the same way is the library's scan's time (the ratio to it: "
        "below the table)."),
    "bus scan, transfers": (
        "This split subtracts the kernel's own log lines, so the hand-over of each line to "
        "printk (the row above) shows here. Beside it, per probe the library checks that the board is still bound, sets the probe's client "
        "flags and calls the host's transfer operation through its table; the simulated "
        "host's operation checks its unbind mark twice, reads its knobs under a spinlock and "
        "notes the caller before it calls i2c_transfer, the anchor's whole path, and its "
        "board model then treats the library's transfer as the board's own (faults, record). "
        "Not traced further: the figure is a difference of separately timed ones and carries "
        "their spread."),
    "bus scan, log lines": (
        "The library's lines are the anchor's lines (same format, same count), handed to "
        "printk as \"%pV\" (see the whole scan). A difference of separately timed figures."),
    "bind": (
        "The library's bind also reads the controller's identity (three requests, each "
        "answered 20 ms later by the board: the waits, given apart) and sets up the board's "
        "tick; less the waits, it registers a software node of line names, the gpiochip and "
        "the watchdog device, as gpio-mockup's probe and the peer's registration do."),
    "unbind": (
        "Where the library's unbind still ends the watchdog device's starts with an RCU Tasks "
        "grace period (synchronize_rcu_tasks, once or more, before it unregisters the faces, "
        "drains the board's users and cancels the tick), that wait is nearly all of it: "
        "watchdog_unregister_device waits for no grace period. The gpiochip's removal waits "
        "for gpiolib's SRCU readers in both (the slow gpio-mockup unbind on PREEMPT_RT)."),
    "tick run": (
        "The tick's run drives line 7 through the host's set-pin operation, which records the "
        "call for the tests (two time stamps, two raw-spinlock sections, see the gpiochip "
        "drive), and re-arms itself; the peer's run only stamps its time and re-arms."),
    "unload": (
        "The host's unload unbinds every board (each as the unbind row) and removes its "
        "own adapters and chips; the anchors' unloads remove chips and watchdog devices only."),
}


def note(anchor, ratio):
    if ratio is None or ratio <= GOAL or anchor not in REASONS:
        return ""
    return REASONS[anchor]


# ---- sections ----

def header(cond, out):
    c = cond or {}
    kver = c.get("kelo_kver") or "the default guest kernel"
    lines = [
        "# Benchmarks",
        "",
        "Produced by `scripts/bench`%s on %s, at commit %s. Every figure below "
        "comes from that one run; the raw results are in `%s/`." % (
            " (`KELO_KVER=%s`)" % c["kelo_kver"] if c.get("kelo_kver") else "",
            c.get("date", "?"), c.get("commit", "?"), str(out).rstrip("/")),
        "",
        "Conditions of the run:",
        "",
        "- host: %s, %s CPUs, kernel %s, shared with other work: load average (1, 5, 15 min) "
        "%s at the start and %s at the end of the run" % (
            c.get("cpu", "?"), c.get("cpus", "?"), c.get("host_kernel", "?"),
            c.get("load_start", "?"), c.get("load_end", "?")),
        "- the whole run took %s s" % c.get("seconds", "?"),
        "- guests: QEMU TCG (no KVM), 2 virtual CPUs each; the guest kernel: %s" % kver,
        "",
        "Goal: each of the board's paths at most %.1fx the kernel's own driver on the same path; "
        "where a ratio is above, the reason is written beside it." % GOAL,
        "",
    ]
    return lines


def userspace(out):
    p = out / "userspace.txt"
    if not p.exists():
        return []
    text = re.sub(r"\x1b\[[0-9;]*m", "", p.read_text())
    body = []
    inside = False
    for line in text.splitlines():
        if line.startswith("command  "):
            inside = True
            continue
        if inside and line.startswith("overhead ="):
            break
        if inside and line.split():
            body.append(line.split()[:7])
    if not body:
        return []
    return [
        "## User space: one command, simulated board, virtual time",
        "",
        "The command entry as the host's ioctl handler calls it, against a direct call of the host "
        "operation the command ends in. Median of 5 repetitions (Google Benchmark). *seam* is what "
        "the user-space stand-ins of the user copies and the board lock cost the command, timed on "
        "their own; *core* = overhead - seam, the library's own share (a difference of separately "
        "timed figures, good to a few tens of ns only). The watchdog modes 98 and 99 call no host "
        "operation: their baseline is the one store of the enable word.",
        "",
        table(["command", "library ns", "host op ns", "overhead ns", "ratio", "seam ns", "core ns"], body),
        "",
    ]


ANCHORS = [
    # (anchor group, the board's path, what it is)
    ("watchdog WDIOC_KEEPALIVE", "keep-alive: WDIOC_KEEPALIVE"),
    ("watchdog write", "keep-alive: a write"),
    ("watchdog open", "open (starts the device)"),
    ("watchdog magic close", "magic close (\"V\", close: stops it)"),
    ("watchdog close", "close without the magic (keeps it running)"),
    ("gpiochip read", "gpiochip line read (GET_VALUES)"),
    ("gpiochip drive", "gpiochip line drive (SET_VALUES)"),
    ("bus scan, whole", "bus scan: KELO_I2C_SCAN against the same scan in the kernel"),
    ("bus scan, transfers", "bus scan: its 128 transfers"),
    ("bus scan, log lines", "bus scan: its log lines"),
]


def anchor_ratio(cmds, group):
    rows = rows_of(cmds, group)
    base = [r for r in rows[1:] if r["path"] == rows[0]["baseline"]] if rows else []
    if not base:
        return None, None, None
    return rows[0]["ratio"], rows[0]["median_ns"], base[0]["median_ns"]


def guest_commands(g):
    cmds = g.get("commands") or []
    if not cmds:
        return []
    kernels = [c["kernel"] for c in cmds]
    out = [
        "## Guest: the board's paths against the kernel's own drivers",
        "",
        "Each figure is the median of its batches (31 rounds, the first dropped as a warm-up), "
        "the two sides of a pair timed in turn in the same rounds of the same guest. "
        "The kernel's own drivers: Debian's softdog (`soft_noboot=1`); gpio-mockup, built at bench "
        "time from Debian's linux-source of the kernel's release (`bench/gpio_mockup.sh`) with as "
        "many lines as the board's chip; for the bus scan, `kelo_peer_kernel` "
        "(`bench/guest/peer_kernel`), which scans the same adapter with 128 `i2c_transfer` calls "
        "in the kernel and writes the board's log line after each, and does either alone. "
        "The transfers and log lines of the library's scan are its time less the kernel's "
        "log lines, and less the kernel's transfers: differences of figures timed apart.",
        "",
    ]
    head = ["path"]
    for k in kernels:
        head += ["board (%s)" % k, "kernel's own", "ratio"]
    head.append("where the time goes (ratios above %.1f)" % GOAL)
    rows = []
    for group, what in ANCHORS:
        row = [what]
        reason = ""
        seen = False
        for c in cmds:
            ratio, mine, theirs = anchor_ratio(c, group)
            if ratio is None:
                row += ["-", "-", "-"]
                continue
            seen = True
            row += [t_ns(mine), t_ns(theirs), "%.3f" % ratio]
            reason = reason or note(group, ratio)
        if seen:
            rows.append(row + [reason])
    out += [table(head, rows, ["---"] + ["---:"] * (len(head) - 2) + ["---"]), ""]
    handed = []
    for c in cmds:
        lib = path_row(c, "bus scan, whole", "library KELO_I2C_SCAN")
        pv = path_row(c, "bus scan, whole", "kernel: the same, lines handed over as %pV")
        if lib and pv:
            handed.append("%.3f on %s" % (lib["median_ns"] / pv["median_ns"], c["kernel"]))
    if handed:
        out += ["The library's bus scan against the kernel's same scan whose log lines are handed "
                "to printk as the library's wrapper hands them (`\"%%pV\"` of a va_format): %s." %
                "; ".join(handed), ""]
    for c in cmds:
        out += [
            "### Every row of the command guest on %s" % c["kernel"],
            "",
            "Ratio: to the group's baseline, measured in the same rounds. Pin read and drive also "
            "go against the host's own gpiochip of the same bank; the controller information is "
            "bounded by its three 20 ms waits.",
            "",
            table(["group", "path", "median", "ratio", "baseline"],
                  [[r["group"], r["path"], t_ns(r["median_ns"]), "%.3f" % r["ratio"], r["baseline"]]
                   for r in c["rows"]], ["---", "---", "---:", "---:", "---"]),
            "",
        ]
    return out


def lifecycle(g):
    rows = g.get("lifecycle") or []
    if not rows:
        return []
    out = [
        "## Guest: bind, unbind and the host's unload, per board",
        "",
        "With 1, 4 and 16 boards, each in its own guest (three guests at once). *bind*: the host's "
        "debugfs `bound` <- 1, which binds the library to the board; against it a watchdog device "
        "registered as softdog registers its own (`kelo_peer_kernel`'s `wdt` <- `+`: "
        "`watchdog_register_device`) plus a gpio-mockup chip bound to its driver (sysfs `bind`: its "
        "probe registers the chip). *unbind*: `bound` <- 0 against `watchdog_unregister_device` "
        "plus gpio-mockup's `unbind`. *unload*: `delete_module` of the host with every board "
        "bound, per board, against those of gpio-mockup with as many chips and of "
        "`kelo_peer_kernel` with as many watchdog devices. Each write timed alone from user "
        "space; medians over the boards and the rounds (%s)." % ", ".join(
            "%d with %d board%s" % (r["rounds"], r["boards"], "" if r["boards"] == 1 else "s")
            for r in rows if r["kernel"] == rows[0]["kernel"]),
        "",
    ]
    table_rows = []
    for r in sorted(rows, key=lambda r: (r["kernel"], r["boards"])):
        reg = r["wdt_register_ns"] + r["chip_bind_ns"]
        unreg = r["wdt_unregister_ns"] + r["chip_unbind_ns"]
        peers = r["mockup_unload_per_board_ns"] + r["peer_unload_per_board_ns"]
        table_rows.append([
            r["kernel"], r["boards"],
            t_ns(r["bind_ns"]), t_ns(r["bind_less_waits_ns"]),
            "%s + %s" % (t_ns(r["wdt_register_ns"]), t_ns(r["chip_bind_ns"])),
            "%.2f" % (r["bind_less_waits_ns"] / reg),
            t_ns(r["unbind_ns"]),
            "%s + %s" % (t_ns(r["wdt_unregister_ns"]), t_ns(r["chip_unbind_ns"])),
            "%.1f" % (r["unbind_ns"] / unreg),
            t_ns(r["host_unload_per_board_ns"]), t_ns(peers),
            "%.1f" % (r["host_unload_per_board_ns"] / peers),
        ])
    out += [table(["kernel", "boards", "bind", "bind less the controller's waits",
                   "kernel: watchdog + gpiochip registration", "ratio (less waits)",
                   "unbind", "kernel: watchdog + gpiochip unregistration", "ratio",
                   "host's unload per board", "kernel's unloads per board", "ratio"],
                  table_rows, ["---"] + ["---:"] * 11), ""]
    worst = {k: max(r[k] for r in rows) for k in ("bind_less_waits_ns", "unbind_ns")}
    reg_min = min(r["wdt_register_ns"] + r["chip_bind_ns"] for r in rows)
    unreg_min = min(r["wdt_unregister_ns"] + r["chip_unbind_ns"] for r in rows)
    for key, what, ratio in (("bind", "Bind", worst["bind_less_waits_ns"] / reg_min),
                             ("unbind", "Unbind", worst["unbind_ns"] / unreg_min),
                             ("unload", "The host's unload", None)):
        text = REASONS[key] if ratio is None or ratio > GOAL else ""
        if text:
            out += ["- **%s**: %s" % (what, text)]
    out.append("")
    return out


def contention(g):
    locks = g.get("locks") or []
    if not locks:
        return []
    before = g.get("before") or "none"
    out = [
        "## Guest: contention on one board, against an earlier library",
        "",
        "*before-%s*: the library of commit %s, the one default of `KELO_BENCH_BEFORE`: its board "
        "lock a mutex held over the whole watchdog command, so that a kick waits behind a "
        "controller read. *after-C*: this tree's library. Each library in its own guest, the two "
        "guests of a kernel at once, the kernels in turn." % (before, before),
        "",
        "*Callers' CPU*: two processes each issue three controller-information reads to board 0 at "
        "once and time their own CPU over them; the baselines are their controller waits (6 x 60 ms "
        "nominal: what the waits cost a library that busy-waits through them) and one process "
        "issuing the same reads alone, doubled. Median of the rounds.",
        "",
    ]
    rows = []
    for l in locks:
        rows.append([l.get("kernel", "-"), l["label"], "%.1f ms" % l["pair_cpu_ms"],
                     "%.0f ms" % l["nominal_wait_ms"], "%.1f ms" % (2 * l["lone_cpu_ms"]),
                     "%.3f" % (l["pair_cpu_ms"] / l["nominal_wait_ms"]),
                     "%.3f" % (l["pair_cpu_ms"] / (2 * l["lone_cpu_ms"])),
                     "%.1f ms" % l["pair_cpu_max_ms"], "%.1f ms" % l["pair_wall_ms"]])
    out += [table(["kernel", "library", "callers' CPU", "nominal waits", "2 x one caller alone",
                   "ratio to nominal", "ratio to alone", "worst round", "slowest caller, wall"],
                  rows, ["---", "---"] + ["---:"] * 7), ""]
    out += [
        "*Kick latency*: one process issues watchdog mode 98 (no bus traffic) to board 0 at "
        "irregular gaps of 0.1 to 3.3 ms and times each command: alone (the baseline), while "
        "another process scans the bus back to back, and while another reads the controller back "
        "to back. Ratio: median to the idle median of the same guest.",
        "",
    ]
    rows = []
    for l in locks:
        for k in l["kicks"]:
            o = k.get("other_median_us", 0)
            rows.append([l.get("kernel", "-"), l["label"], k["condition"], k["kicks"],
                         t_us(k["median_us"]), t_us(k["p90_us"]), t_us(k["p99_us"]), t_us(k["max_us"]),
                         "%.2f" % k["ratio"], t_us(o) if o > 0 else "-"])
    out += [table(["kernel", "library", "condition", "kicks", "median", "p90", "p99", "max", "ratio",
                   "the other's command, median"], rows, ["---", "---", "---"] + ["---:"] * 7), ""]
    return out


def tick_picture(ticks, wheel, out_dir, picture):
    if not shutil.which("gnuplot"):
        return "*The picture of the periods was skipped: gnuplot is not installed (`apt-get install gnuplot-nox`).*"
    d = out_dir / "tick-periods"
    shutil.rmtree(d, ignore_errors=True)
    d.mkdir(parents=True)
    names = []
    for t in ticks:
        if not t.get("tick_periods_ms"):
            continue
        (d / (t["label"] + ".tick")).write_text("".join("%s\n" % p for p in t["tick_periods_ms"]))
        (d / (t["label"] + ".peer")).write_text("".join("%s\n" % p for p in t.get("peer_periods_ms", [])))
        names.append(t["label"])
    if not names:
        return "*The picture of the periods was skipped: these results carry only summaries, no individual periods.*"
    m = re.search(r" = ([0-9.]+) ms$", wheel or "")
    picture.parent.mkdir(parents=True, exist_ok=True)
    log = d / "gnuplot.log"
    with open(log, "w") as f:
        rc = subprocess.call(["gnuplot", "-e", "dir='%s'; configs='%s'; out='%s'; wheel_ms=%s" % (
            d, " ".join(names), picture, m.group(1) if m else 0), str(ROOT / "bench/plot_ticks.gp")],
            stdout=f, stderr=subprocess.STDOUT)
    if rc != 0:
        last = [l for l in log.read_text().splitlines() if l.strip()][-1:]
        return "*The picture of the periods was skipped: gnuplot failed (`%s`): %s*" % (log, "".join(last))
    return "![Histograms of the tick's and the peer's periods, one row per configuration](%s)" % (
        os.path.relpath(picture, ROOT / "docs"))


def ticks(g, out_dir, picture):
    ts = g.get("ticks") or []
    if not ts:
        return []
    wheel = g.get("wheel") or "HZ unknown"
    out = [
        "## Guest: the keep-alive tick, against the kernel's bare delayed work (%s, HZ=%s)" % (
            g.get("kernel"), g.get("hz")),
        "",
        "Gaps between a board's successive line-7 calls, from the host's debugfs record; %s s per "
        "configuration, six guests at once. Under load, two processes issue commands to every board "
        "(pin reads, register field sets, mode 98, the host's do-nothing ioctl and, unless marked "
        "*nomcu*, a controller-information read every 32 rounds, asleep 60 ms in the kernel). "
        "*peer*: `kelo_peer_tick`'s bare delayed work, re-armed for 1000 ms at the end of each run "
        "and doing nothing else, in the same guest over the same seconds. *run*: the length of one "
        "run of the work item, between the workqueue's execute start and end events (tracefs); "
        "*CPU per s*: the tick's runs of all boards summed, per second." % g.get("tick_seconds"),
        "",
    ]
    rows = []
    for t in ts:
        b = t["boards"] if t["boards"] == t["boards_requested"] else "%s (of %s asked)" % (
            t["boards"], t["boards_requested"])
        rows.append([
            t["label"], b, t["periods"], "%.3f" % t["mean_ms"], "%+.3f" % (t["mean_ms"] - 1000),
            "%.3f" % t["stdev_ms"], "%.3f" % t["worst_dev_ms"], "%.3f" % t["p99_dev_ms"],
            "%.3f" % t["peer_mean_ms"] if "peer_mean_ms" in t else "-",
            "%+.3f" % (t["mean_ms"] - t["peer_mean_ms"]) if "peer_mean_ms" in t else "-",
            "%.3f" % t["peer_worst_dev_ms"] if "peer_worst_dev_ms" in t else "-",
            "%.1f us" % t["tick_run_median_us"] if "tick_run_median_us" in t else "-",
            "%.1f us" % t["peer_run_median_us"] if "peer_run_median_us" in t else "-",
            "%.1f us" % t["tick_cpu_us_per_s"] if "tick_cpu_us_per_s" in t else "-",
        ])
    out += [table(["configuration", "boards", "periods", "mean ms", "mean - 1000", "stdev ms",
                   "worst \\|p - 1000\\| ms", "p99 \\|p - 1000\\| ms", "peer mean ms",
                   "tick - peer mean ms", "peer worst ms", "tick run, median", "peer run, median",
                   "tick CPU per s"], rows, ["---"] + ["---:"] * 13), ""]
    runs = [t["tick_run_median_us"] / t["peer_run_median_us"] for t in ts
            if t.get("peer_run_median_us") and "tick_run_median_us" in t]
    if runs:
        out += ["One run of the tick against one run of the peer: %.2f to %.2fx (medians). %s" % (
            min(runs), max(runs), note("tick run", max(runs))), ""]
    idle = sorted((t for t in ts if t["load_processes"] == 0 and "tick_cpu_us_per_s" in t),
                  key=lambda t: t["boards"])
    if len(idle) >= 2:
        per = ["%d board(s): %.1f us per board per second" % (t["boards"], t["tick_cpu_us_per_s"] / t["boards"])
               for t in idle]
        out += ["Growth, idle: %s; the peer's one work item runs %s each second." % (
            "; ".join(per), "%.1f us" % idle[0]["peer_run_median_us"] if "peer_run_median_us" in idle[0] else "-"), ""]
    out += [
        "Every period of the table, drawn: the tick's (left; all boards of the configuration together) "
        "beside the peer's (right), in 1 ms bins centred on whole milliseconds; the black dashed "
        "line marks 1000 ms, the red dotted one the period the timer wheel gives a 1000 ms delayed "
        "work here (%s)." % wheel,
        "",
        tick_picture(ts, wheel, out_dir, picture),
        "",
        "The tick re-arms itself 1000 ms after its own run, so its period is 1000 ms plus the run, "
        "the workqueue's delay and the timer wheel's rounding (%s); the peer re-arms the same way, "
        "so where *tick - peer mean* is near 0 the offset from 1000 ms is the kernel's, not the "
        "library's. The worst is a single period and moves with any stall of the guest's CPUs on "
        "a busy host (host load average as each phase started: %s)." % (
            wheel, "; ".join("%s %s" % kv for kv in (g.get("host_load") or {}).items())),
        "",
    ]
    return out


def footprint(f):
    if not f:
        return []
    m, s, gm = f["module"], f["softdog"], f.get("gpio_mockup")
    rows = [["tavo_lib_cx25821.ko", m["text"], m["data"], m["bss"], m["text"] + m["data"] + m["bss"]],
            ["softdog.ko", s["text"], s["data"], s["bss"], s["text"] + s["data"] + s["bss"]]]
    if gm:
        both = {k: s[k] + gm[k] for k in ("text", "data", "bss")}
        rows += [["gpio-mockup.ko (less our interrupt stand-in)", gm["text"], gm["data"], gm["bss"],
                  gm["text"] + gm["data"] + gm["bss"]],
                 ["softdog + gpio-mockup", both["text"], both["data"], both["bss"], sum(both.values())],
                 ["ratio to the two"] + ["%.2f" % (m[k] / both[k]) for k in ("text", "data", "bss")] +
                 ["%.2f" % ((m["text"] + m["data"] + m["bss"]) / sum(both.values()))]]
    out = ["## Footprint: tavo_lib_cx25821.ko against softdog and gpio-mockup together (%s)" % f["kernel"], "",
           "The board's faces are a watchdog driver and a gpio driver: the anchor is the kernel's "
           "two, softdog as Debian ships it and gpio-mockup built from Debian's linux-source.", "",
           table(["module", "text", "data", "bss", "total"], rows), ""]
    objs = f.get("largest_objects") or []
    bss = [o for o in objs if o["section"] == "bss"]
    if bss:
        out += ["The module's bss is all static, so it is what the module holds with no board bound: "
                "%d bytes, of which %s." % (m["bss"], ", ".join("%s %d" % (o["name"], o["bytes"]) for o in bss[:3]))]
        if gm and m["bss"] > s["bss"] + gm["bss"]:
            out += ["The board's faces (gpiochip, watchdog device, their labels and software node) "
                    "are kept for every board the library can take in that static table; softdog "
                    "keeps its one device static and gpio-mockup allocates each chip at probe."]
        out.append("")
    lf = f["largest_frame"]
    dp = f["deepest_path"]
    out += ["- Largest stack frame: %d bytes (%s)." % (lf["bytes"], lf["function"]),
            "- Deepest command path, the module's frames only: %d bytes: %s." % (
                dp["kelo_z7_r10_gpio_ioctl"]["bytes"], dp["kelo_z7_r10_gpio_ioctl"]["path"]),
            "- Tick: %d bytes: %s." % (dp["kelo_work"]["bytes"], dp["kelo_work"]["path"]),
            "- Undefined symbols: %d (softdog: %d); allocator symbols among them: %s." % (
                f["undefined_symbols"], f["softdog_undefined_symbols"], f["allocator_symbols"] or "none")]
    if f.get("arm64"):
        out += ["", table(["arm64 kernel", "text", "data", "bss", "softdog text", "softdog data", "softdog bss"],
                          [[k, v["module"]["text"], v["module"]["data"], v["module"]["bss"],
                            v["softdog"]["text"], v["softdog"]["data"], v["softdog"]["bss"]]
                           for k, v in f["arm64"].items()])]
    out.append("")
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if any(a.startswith("-") for a in sys.argv[1:]) or len(sys.argv) > 3:
        print("usage: bench/report.py [OUT [PICTURE]]", file=sys.stderr)
        return 2
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
    picture = Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "docs/benchmarks-tick.png").resolve()
    cond = load(out / "conditions.json")
    g = load(out / "guest/guest_bench.json") or {}
    lines = header(cond, out)
    lines += userspace(out)
    lines += guest_commands(g)
    lines += lifecycle(g)
    lines += contention(g)
    lines += ticks(g, out, picture)
    lines += footprint(load(out / "footprint/footprint.json"))
    lines += ["Produced by: `scripts/bench` (user space, footprint and guest; `scripts/bench --no-guest` "
              "skips the guest). Its parts: `bench/footprint.sh`, `bench/guest/run.sh`, `bench/report.py`."]
    print("\n".join(lines))


if __name__ == "__main__":
    sys.exit(main())
