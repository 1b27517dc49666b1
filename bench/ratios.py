#!/usr/bin/env python3
"""Turns morv_bench JSON runs into the table of bench/README.md.

Usage: ratios.py RUN.json [RUN.json ...]   (one run per target)

Per family: the median time per call of the library's routine, of the bare
JNI sequence and of the floor (one call of the host method with a cached
method id), the two ratios, and whether the goal is met (1.10 for the
scalar and message routines, 1.25 for the array routines). Then the
resident-memory growth of the soak loops.
"""
import json
import sys

GOALS = {"scalar": 1.10, "array": 1.25}


def family_kind(family):
    return "array" if family.startswith(("get1", "put1")) else "scalar"


def load(path):
    with open(path) as f:
        run = json.load(f)
    times, cvs, soak, paired = {}, {}, {}, {}
    plain = {}
    for b in run["benchmarks"]:
        name = b.get("run_name", b["name"])
        if name.startswith("soak/"):
            if b.get("run_type") == "iteration":
                soak[name.split("/")[1]] = (b.get("calls", 0), b.get("rss_growth_KiB", 0))
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        if name.endswith("/paired"):
            family = name.rsplit("/", 1)[0]
            if b.get("error_occurred"):
                continue
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                paired.setdefault(family + "#median", (b["library_ns"], b["bare_ns"], b["ratio"]))
            elif b.get("run_type") == "iteration":
                paired.setdefault(family + "#runs", []).append((b["library_ns"], b["bare_ns"], b["ratio"]))
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                times[name] = b["real_time"] * scale
            elif b.get("aggregate_name") == "cv":
                cvs[name] = b["real_time"]
        elif not b.get("error_occurred"):
            plain.setdefault(name, []).append(b["real_time"] * scale)
    for name, values in plain.items():
        if name not in times:
            values.sort()
            times[name] = values[len(values) // 2]
    # The repetition of median ratio, with its own two times, so that the
    # row's times and ratio agree; the medians of the aggregate otherwise.
    for key in [k for k in paired if k.endswith("#runs")]:
        runs = sorted(paired.pop(key), key=lambda r: r[2])
        paired[key[:-5]] = runs[len(runs) // 2]
    for key in [k for k in paired if k.endswith("#median")]:
        paired.setdefault(key[:-7], paired[key])
        del paired[key]
    target = run.get("context", {}).get("target", path)
    date = run.get("context", {}).get("date", "")
    return target, date, times, cvs, soak, paired


def fmt_time(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e4:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


ORDER = ["findpar"] + [v + "0" + t for v in ("get", "put", "def") for t in "cdilr"] + \
    [v + "1" + t for v in ("get", "put") for t in "cdilr"] + ["write"]


def order_key(family):
    stem, _, size = family.partition("/")
    return (ORDER.index(stem) if stem in ORDER else len(ORDER), int(size) if size.isdigit() else 0)


def table(path):
    target, date, times, cvs, soak, paired = load(path)
    families = sorted({name.rsplit("/", 1)[0] for name in times} | set(paired), key=order_key)
    lines = ["### %s (%s)" % (target, date[:10]), "",
             "| family | library | bare | floor | library / bare | separate runs | library / floor | goal |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    missed = []
    for family in families:
        lib, bare, floor = (times.get(family + "/" + m) for m in ("library", "bare", "floor"))
        if family in paired:  # the interleaved blocks: the ratio the goal is judged by
            lib_p, bare_p, ratio = paired[family]
        elif lib is not None and bare is not None:
            lib_p, bare_p, ratio = lib, bare, lib / bare
        else:
            continue
        goal = GOALS[family_kind(family)]
        met = ratio <= goal
        if not met:
            missed.append(family)
        ratio_text = ("%.3f" if met else "**%.3f**") % ratio
        separate = "%.3f" % (lib / bare) if lib and bare else "-"
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %.2f |" % (
            family, fmt_time(lib_p), fmt_time(bare_p), fmt_time(floor) if floor else "-", ratio_text,
            separate, "%.2f" % (lib_p / floor) if floor else "-", goal))
    if soak:
        lines += ["", "| soak loop | calls | resident growth |", "|---|---:|---:|"]
        order = ["get0i", "get0c_fresh_1KiB", "get1i_1000", "put1i_1000", "write"]
        for loop, (calls, growth) in sorted(soak.items(), key=lambda kv: order.index(kv[0]) if kv[0] in order else 99):
            lines.append("| %s | %d | %d KiB |" % (loop, calls, growth))
    if missed:
        lines += ["", "Goal missed: " + ", ".join(missed)]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    print("\n\n".join(table(path) for path in sys.argv[1:]))


if __name__ == "__main__":
    main()
