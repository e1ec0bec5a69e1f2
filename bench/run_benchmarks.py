#!/usr/bin/env python3
"""Runs every benchmark program and keeps their JSON results.

    run_benchmarks.py [--build-dir build/bench] [--out DIR] [--repetitions N]
                      [--min-time SECONDS] [--filter REGEX]

Generates the inputs first (bench/gen_inputs.py into BUILD_DIR/bench-inputs)
unless they are up to date. Then runs each Google Benchmark program with
repetitions in random interleaved order (--benchmark_enable_random_interleaving),
so that a program's methods and their peers take turns and share the
machine's drift; report.py takes the medians. Results:

    OUT/<program>.json     Google Benchmark's JSON output (every repetition
                           and the aggregates); OUT/<program>.N.json from
                           the N-th process of a program run in several
    OUT/startup.json       start-up and peak memory: one measurement per
                           process, pdev and its peer alternating
    OUT/run.json           machine, core count, CPU, the commands run

OUT defaults to BUILD_DIR/bench-results. Exit status 1 when a program fails
(a benchmark whose check failed makes its program exit non-zero).
"""

import argparse
import json
import os
import platform
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Google Benchmark programs, with repetitions and minimum time per
# repetition (None: the command line's), and the number of processes that
# run it (the loader's figures differ from one process to the next, by the
# placement of its memory, more than between the repetitions of one).
PROGRAMS = [
    ("json_load_bench", None, None, 3),
    ("utn_get_child_bench", 15, None, 1),  # short runs, and the small case is close: more of them
    ("pdev_category_parse_bench", None, None, 1),
    ("pdev_category_lookup_bench", None, None, 1),
    ("pdev_vid_bench", None, None, 1),
    ("utn_memory_bench", 3, None, 1),
]

# Fresh processes per mode of pdev_startup_bench.
STARTUP_RUNS = 9
RSS_RUNS = 3


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def inputs_current(inputs):
    manifest = os.path.join(inputs, "manifest.json")
    if not os.path.exists(manifest):
        return False
    return os.path.getmtime(manifest) >= os.path.getmtime(os.path.join(HERE, "gen_inputs.py"))


def rel(path):
    return os.path.relpath(path, ROOT)


def run_startup(bench_dir, inputs, out):
    program = os.path.join(bench_dir, "pdev_startup_bench")
    devdb = os.path.join(ROOT, "data", "devdb")
    large = os.path.join(inputs, "load", "category_l.json")
    modes = {
        "construct": [program, "construct", devdb, "helix"],
        "construct-peer": [program, "construct-peer", devdb, "helix"],
        "rss": [program, "rss", large],
        "rss-peer": [program, "rss-peer", large],
    }
    results = {mode: [] for mode in modes}
    ok = True
    # Alternate pdev and its peer so that both see the same drift.
    schedule = []
    for _ in range(STARTUP_RUNS):
        schedule += ["construct", "construct-peer"]
    for _ in range(RSS_RUNS):
        schedule += ["rss", "rss-peer"]
    for mode in schedule:
        done = subprocess.run(modes[mode], capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stderr)
            print("bench: pdev_startup_bench %s failed (exit %d)" % (mode, done.returncode))
            ok = False
            continue
        record = json.loads(done.stdout.strip().splitlines()[-1])
        if not record.get("ok"):
            ok = False
        results[mode].append(record)
    summary = {}
    for mode, records in results.items():
        if not records:
            continue
        entry = {"runs": len(records), "records": records,
                 "command": " ".join(rel(a) if a.startswith(ROOT) else a for a in modes[mode])}
        if mode.startswith("construct"):
            entry["median_seconds"] = statistics.median(r["seconds"] for r in records)
        else:
            entry["median_max_rss_kib"] = statistics.median(r["max_rss_kib"] for r in records)
            entry["median_rss_before_kib"] = statistics.median(r["rss_before_kib"] for r in records)
            entry["nodes"] = records[0]["nodes"]
            entry["tree_bytes"] = records[0]["tree_bytes"]
            entry["input_bytes"] = os.path.getsize(large)
        summary[mode] = entry
    with open(os.path.join(out, "startup.json"), "w", encoding="utf-8") as f:
        json.dump(summary, f, indent=1)
    for mode, entry in summary.items():
        figure = entry.get("median_seconds")
        figure = ("%.3f ms" % (figure * 1e3)) if figure is not None else ("%d KiB peak" % entry["median_max_rss_kib"])
        print("   %-16s %s (median of %d)" % (mode, figure, entry["runs"]))
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--out", default=None)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.1)
    parser.add_argument("--filter", default=None, help="run only programs whose name contains this")
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    bench_dir = os.path.join(build, "bench")
    inputs = os.path.join(build, "bench-inputs")
    out = os.path.abspath(args.out or os.path.join(build, "bench-results"))
    os.makedirs(out, exist_ok=True)

    if not inputs_current(inputs):
        print("== generating inputs in %s" % rel(inputs))
        subprocess.run([sys.executable, os.path.join(HERE, "gen_inputs.py"), inputs], check=True)

    env = dict(os.environ, PDEV_BENCH_INPUTS=inputs)
    run = {
        "cores": os.cpu_count(),
        "cpu": cpu_model(),
        "machine": platform.machine(),
        "system": platform.platform(),
        "started": time.strftime("%Y-%m-%d %H:%M:%S %Z"),
        "repetitions": args.repetitions,
        "min_time": args.min_time,
        "inputs": rel(inputs),
        "bench_dir": rel(bench_dir),
        "programs": {},
    }
    failed = []
    for name, repetitions, min_time, processes in PROGRAMS:
        if args.filter and args.filter not in name:
            continue
        program = os.path.join(bench_dir, name)
        if not os.path.exists(program):
            print("bench: %s was not built" % rel(program))
            failed.append(name)
            continue
        flags = [
            "--benchmark_repetitions=%d" % (repetitions or args.repetitions),
            "--benchmark_enable_random_interleaving=true",
            "--benchmark_min_time=%g" % (min_time or args.min_time),
            "--benchmark_display_aggregates_only=true",
        ]
        started = time.time()
        exit_status = 0
        for process in range(processes):
            # OUT/<program>.json, then OUT/<program>.2.json, ...
            result = os.path.join(out, name + (".json" if process == 0 else ".%d.json" % (process + 1)))
            command = [program] + flags + ["--benchmark_out=" + result, "--benchmark_out_format=json"]
            print("== %s%s" % (rel(program), " (process %d of %d)" % (process + 1, processes) if processes > 1 else ""),
                  flush=True)
            done = subprocess.run(command, env=env)
            if done.returncode != 0:
                exit_status = done.returncode
        run["programs"][name] = {"flags": flags, "processes": processes, "exit": exit_status,
                                 "seconds": round(time.time() - started, 1)}
        if exit_status != 0:
            print("bench: %s failed (exit %d)" % (name, exit_status))
            failed.append(name)

    if not args.filter or args.filter in "pdev_startup_bench":
        print("== %s (fresh process per run)" % rel(os.path.join(bench_dir, "pdev_startup_bench")), flush=True)
        started = time.time()
        ok = run_startup(bench_dir, inputs, out)
        run["programs"]["pdev_startup_bench"] = {"exit": 0 if ok else 1, "seconds": round(time.time() - started, 1)}
        if not ok:
            failed.append("pdev_startup_bench")

    run["finished"] = time.strftime("%Y-%m-%d %H:%M:%S %Z")
    with open(os.path.join(out, "run.json"), "w", encoding="utf-8") as f:
        json.dump(run, f, indent=1)
    if failed:
        print("bench: FAILED: %s" % ", ".join(failed))
        return 1
    print("bench: results in %s" % rel(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
