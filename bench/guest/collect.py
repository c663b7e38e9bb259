#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0
"""collect.py - the guest benchmark's results in one JSON file.

    bench/guest/collect.py OUT

Reads OUT/manifest (one guest a line: "SECTION KERNEL NAME"), each such
guest's KELO-BENCH-JSON lines from OUT/NAME/console.log and the run's
conditions from OUT/meta.json; writes OUT/guest_bench.json and prints the
tick table.
"""
import json
import sys
from pathlib import Path


def results(out, name):
    console = out / name / "console.log"
    if not console.exists():
        return []
    found = []
    for line in console.read_text(errors="replace").splitlines():
        if line.startswith("KELO-BENCH-JSON "):
            found.append(json.loads(line[len("KELO-BENCH-JSON "):]))
    return found


def main():
    out = Path(sys.argv[1])
    doc = json.loads((out / "meta.json").read_text())
    doc.update({"commands": [], "locks": [], "lifecycle": [], "ticks": [], "arm64": None})
    manifest = out / "manifest"
    lines = manifest.read_text().splitlines() if manifest.exists() else []
    for line in lines:
        section, kernel, name = line.split()
        for r in results(out, name):
            r.setdefault("kernel", kernel)
            if section == "commands" and r.get("kind") == "commands":
                doc["commands"].append(r)
            elif section == "lock" and r.get("kind") == "lock":
                doc["locks"].append(r)
            elif section == "lifecycle" and r.get("kind") == "lifecycle":
                doc["lifecycle"].append(r)
            elif section == "tick" and r.get("kind") == "tick":
                doc["ticks"].append(r)
            elif section == "arm64-commands":
                doc["arm64"] = dict(doc["arm64"] or {}, kernel=kernel, commands=r)
            elif section == "arm64-tick" and r.get("kind") == "tick":
                doc["arm64"] = dict(doc["arm64"] or {}, kernel=kernel, tick=r)
    (out / "guest_bench.json").write_text(json.dumps(doc, indent=1) + "\n")

    print("%-17s %6s %5s %7s %10s %9s %9s %9s %9s %11s %11s" % (
        "config", "boards", "load", "periods", "mean_ms", "mean-1s", "stdev_ms", "worst_ms",
        "p99_ms", "tick_cpu_us/s", "peer_run_us"))
    for t in doc["ticks"]:
        print("%-17s %6s %5s %7d %10.3f %+9.3f %9.3f %9.3f %9.3f %11s %11s" % (
            t["label"], t["boards"], t["load_processes"], t["periods"], t["mean_ms"],
            t["mean_ms"] - 1000, t["stdev_ms"], t["worst_dev_ms"], t["p99_dev_ms"],
            "%.1f" % t["tick_cpu_us_per_s"] if "tick_cpu_us_per_s" in t else "-",
            "%.1f" % t["peer_run_median_us"] if "peer_run_median_us" in t else "-"))


if __name__ == "__main__":
    main()
