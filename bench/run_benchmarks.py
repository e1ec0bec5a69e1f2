#!/usr/bin/env python3
"""Runs every benchmark and keeps what each run measured.

    run_benchmarks.py [--build-dir build/bench] [--out DIR] [--cpus LIST]
                      [--repetitions N] [--min-time SECONDS] [--rounds N]
                      [--filter TEXT] [--no-profile] [--smoke] [--report FILE]

Generates the inputs first (bench/gen_inputs.py into BUILD_DIR/bench-inputs)
unless they are up to date. Then:

  - each Google Benchmark program, its repetitions in random interleaved
    order (--benchmark_enable_random_interleaving), so that pdev and its
    peer or baseline take turns in one process and share its drift; a
    program that is run in several processes keeps one result file per
    process, and report.py pairs the two sides of a ratio within a process;
  - the fresh-process measurements in rounds: per round every method once,
    in a shuffled order (seeded by the round), one process each; report.py
    pairs the methods of a round:
      first load from file, time and peak memory (json_first_load_bench)
      constructing a manager (pdev_startup_bench)
      the first category question through the question-level library and
        the manager's own parse of the same die model, time and memory
        (pdev_first_question_bench)
      every category question of the 50-die-model database through the
        question-level library, resident memory per byte of its JSON
        (pdev_category_sweep_bench)
      `pdev check` on databases of three sizes (the tool, started through
        bench/child_peak, which records its time and peak resident set);
      the tool's start-up: a question of the sample database and
        `pdev --help` against a C++ hello world of the same build
        (bench/hello_world), each through bench/child_peak, every round
        TOOL_STARTUP_RUNS runs of each, interleaved, of which the round
        keeps each command's median;
      category questions from Python against the same questions from C++
        (bench/python_category_bench.py and pdev_python_twin_bench), and
        single and batch calls from Python threads;
  - unless --no-profile (or perf is missing), a perf profile of pdev's side
    of each targeted row, taken in this run, of the row's timed regions only
    (bench/profiled_region.h; `pdev check`, timed whole, is profiled whole),
    which report.py quotes beside a missed target.

Every command runs pinned with taskset: single-threaded ones on the first
CPU of the list, the lookup program (which runs up to 8 threads) on all of
it. --cpus defaults to the last 8 CPUs this process may use.

Results in OUT (default BUILD_DIR/bench-results):
    <program>.json, <program>.N.json   Google Benchmark's JSON output
    first_load.json, startup.json, first_question.json, sweep.json,
    check.json, python.json             one record per process
    tool_startup.json                   one record per command and round
    profiles.json                       the profiles' top symbols
    run.json                            machine, CPUs, commands, durations

--smoke: the tiny inputs (gen_inputs.py --tiny, into BUILD_DIR/bench-inputs-
tiny), one repetition and one round each, no profiles, results in
BUILD_DIR/bench-smoke-results unless --out says: seconds, to prove that
every benchmark builds, runs and passes its checks.

--report FILE: after a run without failures, writes bench/report.py's report
of its results to FILE.

Exit status 1 when a program fails (a benchmark whose check failed makes its
program exit non-zero).
"""

import argparse
import json
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Google Benchmark programs: repetitions (None: the command line's), number
# of processes, and whether it needs all the CPUs (threads).
# The loader's steady-state figures differ from one process to the next more
# than between the repetitions of one, so its program runs in more processes.
PROGRAMS = [
    ("json_load_bench", None, 5, False),
    ("utn_get_child_bench", 10, 3, False),  # short runs, and the small cases are close: more of them
    ("pdev_category_parse_bench", None, 2, False),
    ("pdev_category_lookup_bench", None, 3, True),
    ("pdev_vid_bench", None, 1, False),
    ("utn_memory_bench", 3, 1, False),
]

FIRST_LOAD_INPUTS = ["category_l", "wide_l"]
FIRST_LOAD_METHODS = ["pdev", "simdjson_ondemand", "rapidjson_insitu", "nlohmann_ordered", "ptree"]
# nlohmann::ordered_json's duplicate check is quadratic in an object's width.
FIRST_LOAD_SKIP = {("wide_l", "nlohmann_ordered")}
STARTUP_MODES = ["construct", "construct-peer"]
FIRST_QUESTION_DIES = ["ZPLAIN_100K", "ZATTR_100K"]
FIRST_QUESTION_METHODS = ["family-category", "family-die-model", "manager"]
SWEEP_SIZES = ["50"]
# The tool's start-up: a real question of the sample database, the help, and
# the yardstick, each run this many times a round (a run takes a millisecond
# or two, which one sample cannot tell from the machine's noise).
TOOL_STARTUP_RUNS = 25
TOOL_QUESTION = ["category", "--die", "Z1801", "--topcell", "TOP_FABRIC", "--molecule", "LUT6"]
PYTHON_DIE = "ZPLAIN_10K"
PYTHON_THREADS = [1, 2, 4, 8]


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def rel(path):
    return os.path.relpath(path, ROOT)


def shown(command):
    """A command as a reader can paste it from the project root."""
    words = []
    for a in command:
        if os.path.isabs(a) and a.startswith(ROOT):
            a = rel(a)
        elif os.path.isabs(a) and os.path.basename(a) in ("taskset", "perf"):
            a = os.path.basename(a)
        words.append(a)
    return " ".join(words)


def git_revision():
    try:
        head = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short=12", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        # The report a run writes is not a change to the code it measured.
        dirty = subprocess.run(["git", "-C", ROOT, "status", "--porcelain", "--untracked-files=no", "--", ".",
                                ":!docs/benchmarks.md"], capture_output=True, text=True, check=True).stdout.strip()
        return head + (" (with uncommitted changes)" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def inputs_current(inputs, scale):
    manifest = os.path.join(inputs, "manifest.json")
    if not os.path.exists(manifest):
        return False
    if os.path.getmtime(manifest) < os.path.getmtime(os.path.join(HERE, "gen_inputs.py")):
        return False
    with open(manifest, encoding="utf-8") as f:
        return json.load(f).get("scale") == scale


def cpu_list(text):
    """The CPUs of a taskset-style list ("2-5,8")."""
    cpus = []
    for part in text.split(","):
        if "-" in part:
            low, high = part.split("-")
            cpus += list(range(int(low), int(high) + 1))
        elif part:
            cpus.append(int(part))
    return cpus


class RUNNER:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build_dir)
        self.bench_dir = os.path.join(self.build, "bench")
        self.tool = os.path.join(self.build, "bin", "pdev")
        self.scale = "tiny" if args.smoke else "full"
        self.inputs = os.path.join(self.build, "bench-inputs-tiny" if args.smoke else "bench-inputs")
        default_out = "bench-smoke-results" if args.smoke else "bench-results"
        self.out = os.path.abspath(args.out or os.path.join(self.build, default_out))
        available = sorted(os.sched_getaffinity(0))
        self.cpus = cpu_list(args.cpus) if args.cpus else available[-8:]
        self.taskset = shutil.which("taskset")
        self.env = dict(os.environ, PDEV_BENCH_INPUTS=self.inputs)
        self.failed = []
        self.run = {
            "cores": os.cpu_count(),
            "cpu": cpu_model(),
            "machine": platform.machine(),
            "system": platform.platform(),
            "revision": git_revision(),
            "scale": self.scale,
            "cpus": self.cpus,
            "pinned": self.taskset is not None,
            "load_average_at_start": list(os.getloadavg()),
            "started": time.strftime("%Y-%m-%d %H:%M:%S %Z"),
            "repetitions": 1 if args.smoke else args.repetitions,
            "min_time": 0.001 if args.smoke else args.min_time,
            "rounds": 1 if args.smoke else args.rounds,
            "inputs": rel(self.inputs),
            "bench_dir": rel(self.bench_dir),
            "programs": {},
        }

    def pinned(self, command, threads=False):
        if self.taskset is None:
            return command
        cpus = self.cpus if threads else self.cpus[:1]
        return [self.taskset, "-c", ",".join(str(c) for c in cpus)] + command

    def wanted(self, name):
        return not self.args.filter or self.args.filter in name

    def fail(self, name, why):
        print("bench: %s: %s" % (name, why), flush=True)
        self.failed.append(name)

    # --- Google Benchmark programs ------------------------------------------

    def google_benchmarks(self):
        for name, repetitions, processes, threads in PROGRAMS:
            if not self.wanted(name):
                continue
            program = os.path.join(self.bench_dir, name)
            if not os.path.exists(program):
                self.fail(name, "%s was not built" % rel(program))
                continue
            if self.args.smoke:
                repetitions, processes = 1, 1
            flags = [
                "--benchmark_repetitions=%d" % (repetitions or self.run["repetitions"]),
                "--benchmark_enable_random_interleaving=true",
                "--benchmark_min_time=%g" % self.run["min_time"],
                "--benchmark_display_aggregates_only=true",
            ]
            started = time.time()
            exit_status = 0
            for process in range(processes):
                result = os.path.join(self.out, name + (".json" if process == 0 else ".%d.json" % (process + 1)))
                command = self.pinned([program] + flags, threads)
                print("== %s%s" % (rel(program), " (process %d of %d)" % (process + 1, processes)
                                   if processes > 1 else ""), flush=True)
                # A smoke run shows a program's output only when it fails.
                quiet = subprocess.PIPE if self.args.smoke else None
                done = subprocess.run(command + ["--benchmark_out=" + result, "--benchmark_out_format=json"],
                                      env=self.env, stdout=quiet, stderr=quiet, text=True)
                if done.returncode != 0:
                    if self.args.smoke:
                        sys.stdout.write(done.stdout[-4000:] + done.stderr[-4000:])
                    exit_status = done.returncode
            self.run["programs"][name] = {"command": "PDEV_BENCH_INPUTS=%s %s" % (
                                              rel(self.inputs), shown(self.pinned([program] + flags, threads))),
                                          "processes": processes, "exit": exit_status,
                                          "seconds": round(time.time() - started, 1)}
            if exit_status != 0:
                self.fail(name, "exit status %d" % exit_status)

    # --- fresh processes, in rounds -----------------------------------------

    def one_process(self, name, command):
        """Runs `command` (pinned), whose last stdout line is a JSON record;
        None when it fails."""
        done = subprocess.run(self.pinned(command), capture_output=True, text=True, env=self.env)
        if done.returncode != 0:
            sys.stderr.write(done.stderr)
            self.fail(name, "%s failed (exit %d)" % (shown(command), done.returncode))
            return None
        record = json.loads(done.stdout.strip().splitlines()[-1])
        if not record.get("ok", True):
            self.fail(name, "%s: check failed" % shown(command))
            return None
        return record

    def rounds(self, name, jobs, run_job):
        """Runs every job once per round in a shuffled order (seeded by the
        round), and gives each record its round."""
        results = {job: [] for job in jobs}
        for r in range(self.run["rounds"]):
            order = list(jobs)
            random.Random(r).shuffle(order)
            for job in order:
                record = run_job(job)
                if record is not None:
                    record["round"] = r
                    results[job].append(record)
        return results

    def first_load(self):
        name = "json_first_load_bench"
        if not self.wanted(name):
            return
        program = os.path.join(self.bench_dir, name)
        print("== %s (a fresh process per load, %d rounds)" % (rel(program), self.run["rounds"]), flush=True)
        started = time.time()
        jobs = [(i, m) for i in FIRST_LOAD_INPUTS for m in FIRST_LOAD_METHODS if (i, m) not in FIRST_LOAD_SKIP]
        path = {i: os.path.join(self.inputs, "load", i + ".json") for i in FIRST_LOAD_INPUTS}
        results = self.rounds(name, jobs, lambda job: self.one_process(name, [program, job[1], path[job[0]]]))
        summary = {"rounds": self.run["rounds"], "inputs": {}}
        for (i, m), records in results.items():
            entry = summary["inputs"].setdefault(i, {"bytes": os.path.getsize(path[i]), "methods": {}})
            entry["methods"][m] = {"command": shown(self.pinned([program, m, path[i]])), "records": records}
        self.save("first_load.json", summary)
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    def startup(self):
        name = "pdev_startup_bench"
        if not self.wanted(name):
            return
        program = os.path.join(self.bench_dir, name)
        devdb = os.path.join(ROOT, "data", "devdb")
        print("== %s (a fresh process per run, %d rounds)" % (rel(program), self.run["rounds"]), flush=True)
        started = time.time()
        commands = {mode: [program, mode, devdb, "helix"] for mode in STARTUP_MODES}
        results = self.rounds(name, STARTUP_MODES, lambda mode: self.one_process(name, commands[mode]))
        self.save("startup.json", {mode: {"command": shown(self.pinned(commands[mode])), "records": records}
                                   for mode, records in results.items()})
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    def first_question(self):
        name = "pdev_first_question_bench"
        if not self.wanted(name):
            return
        program = os.path.join(self.bench_dir, name)
        print("== %s (a fresh process per question, %d rounds)" % (rel(program), self.run["rounds"]), flush=True)
        started = time.time()
        jobs = [(d, m) for d in FIRST_QUESTION_DIES for m in FIRST_QUESTION_METHODS]
        results = self.rounds(name, jobs, lambda job: self.one_process(name, [program, job[1], job[0]]))
        summary = {"rounds": self.run["rounds"], "dies": {}}
        for (d, m), records in results.items():
            entry = summary["dies"].setdefault(d, {"methods": {}})
            entry["methods"][m] = {"command": "PDEV_BENCH_INPUTS=%s %s" % (
                rel(self.inputs), shown(self.pinned([program, m, d]))), "records": records}
        self.save("first_question.json", summary)
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    def sweep(self):
        name = "pdev_category_sweep_bench"
        if not self.wanted(name):
            return
        program = os.path.join(self.bench_dir, name)
        print("== %s (a fresh process per sweep, %d rounds)" % (rel(program), self.run["rounds"]), flush=True)
        started = time.time()
        results = self.rounds(name, SWEEP_SIZES, lambda n: self.one_process(name, [program, n]))
        self.save("sweep.json", {n: {"command": "PDEV_BENCH_INPUTS=%s %s" % (
                                         rel(self.inputs), shown(self.pinned([program, n]))),
                                     "records": records} for n, records in results.items()})
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    def check(self):
        name = "pdev_check"
        if not self.wanted(name):
            return
        child_peak = os.path.join(self.bench_dir, "child_peak")
        for needed in (self.tool, child_peak):
            if not os.path.exists(needed):
                self.fail(name, "%s was not built" % rel(needed))
                return
        with open(os.path.join(self.inputs, "manifest.json"), encoding="utf-8") as f:
            sizes = json.load(f)["check"]
        print("== pdev check on %d databases (a fresh process per run, %d rounds)"
              % (len(sizes), self.run["rounds"]), flush=True)
        started = time.time()
        commands = {n: [self.tool, "--db", info["root"], "--family", "fam", "check"] for n, info in sizes.items()}

        # child_peak times the tool from its fork to its exit and records its
        # peak resident set (ru_maxrss of wait4), which a child of this
        # process would start at this process's own peak.
        def timed(n):
            with tempfile.NamedTemporaryFile(mode="r", suffix=".json") as record:
                done = subprocess.run(self.pinned([child_peak, record.name] + commands[n]), capture_output=True,
                                      text=True)
                if done.returncode != 0:
                    sys.stderr.write(done.stdout[-2000:] + done.stderr[-2000:])
                    self.fail(name, "%s exited with %d" % (shown(commands[n]), done.returncode))
                    return None
                measured = json.load(record)
            return {"seconds": measured["seconds"], "max_rss_kib": measured["max_rss_kib"]}

        results = self.rounds(name, list(sizes), timed)
        self.save("check.json", {n: dict(sizes[n], command=shown(self.pinned(commands[n])),
                                         measured_by=shown(self.pinned([child_peak, "RECORD"] + commands[n])),
                                         records=results[n]) for n in sizes})
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    def tool_commands(self):
        devdb = os.path.join(ROOT, "data", "devdb")
        return {"hello": [os.path.join(self.bench_dir, "hello_world")],
                "question": [self.tool, "--db", devdb] + TOOL_QUESTION,
                "help": [self.tool, "--help"]}

    def tool_startup(self):
        name = "pdev_tool_startup"
        if not self.wanted(name):
            return
        child_peak = os.path.join(self.bench_dir, "child_peak")
        commands = self.tool_commands()
        for needed in (child_peak, commands["hello"][0], self.tool):
            if not os.path.exists(needed):
                self.fail(name, "%s was not built" % rel(needed))
                return
        runs = 1 if self.args.smoke else TOOL_STARTUP_RUNS
        print("== pdev start-up against a hello world (%d runs of each a round, %d rounds)"
              % (runs, self.run["rounds"]), flush=True)
        started = time.time()

        def timed(job):
            with tempfile.NamedTemporaryFile(mode="r", suffix=".json") as record:
                done = subprocess.run(self.pinned([child_peak, record.name] + commands[job]),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if done.returncode != 0:
                    sys.stderr.write(done.stderr[-2000:])
                    self.fail(name, "%s exited with %d" % (shown(commands[job]), done.returncode))
                    return None
                return json.load(record)["seconds"]

        results = {job: [] for job in commands}
        for r in range(self.run["rounds"]):
            times = {job: [] for job in commands}
            for i in range(runs):
                order = list(commands)
                random.Random(r * runs + i).shuffle(order)
                for job in order:
                    seconds = timed(job)
                    if seconds is None:
                        return
                    times[job].append(seconds)
            for job in commands:
                results[job].append({"round": r, "seconds": sorted(times[job])[len(times[job]) // 2],
                                     "runs": runs})
        self.save("tool_startup.json", {job: {"command": shown(self.pinned(commands[job])),
                                              "measured_by": shown(self.pinned([child_peak, "RECORD"] +
                                                                               commands[job])),
                                              "records": results[job]} for job in commands})

    def python_interpreter(self):
        """The interpreter the module was built for (FindPython3 keeps it as
        _Python3_EXECUTABLE unless Python3_EXECUTABLE was given)."""
        python = sys.executable
        with open(os.path.join(self.build, "CMakeCache.txt"), encoding="utf-8") as f:
            found = dict(line.strip().split("=", 1) for line in f if line.startswith(("Python3_EXECUTABLE:",
                                                                                    "_Python3_EXECUTABLE:")))
        return next((v for k, v in sorted(found.items()) if v), python)

    def python(self):
        name = "python_category_bench"
        if not self.wanted(name):
            return
        twin = os.path.join(self.bench_dir, "pdev_python_twin_bench")
        package = os.path.join(self.build, "python")
        if not os.path.exists(twin) or not os.path.isdir(os.path.join(package, "pdev")):
            self.fail(name, "%s or the Python module was not built" % rel(twin))
            return
        python = self.python_interpreter()
        script = os.path.join(HERE, "python_category_bench.py")
        seconds = "0.05" if self.args.smoke else "0.5"
        jobs = [("cpp", 1), ("python", 1)] + [(form, n) for form in ("single", "batch", "design")
                                              for n in PYTHON_THREADS]
        commands = {("cpp", 1): ([twin, PYTHON_DIE, seconds], False),
                    ("python", 1): ([python, script, "single", PYTHON_DIE, seconds], False)}
        for form, n in jobs[2:]:
            commands[(form, n)] = ([python, script, "threads", form, str(n), PYTHON_DIE, seconds], True)
        env = dict(self.env, PYTHONPATH=package, PYTHONDONTWRITEBYTECODE="1")
        print("== %s (a fresh process per run, %d rounds)" % (rel(script), self.run["rounds"]), flush=True)
        started = time.time()

        def run_job(job):
            command, threads = commands[job]
            done = subprocess.run(self.pinned(command, threads), capture_output=True, text=True, env=env)
            if done.returncode != 0:
                sys.stderr.write(done.stderr[-2000:])
                self.fail(name, "%s failed (exit %d)" % (shown(command), done.returncode))
                return None
            return json.loads(done.stdout.strip().splitlines()[-1])

        results = self.rounds(name, jobs, run_job)
        self.save("python.json", {"%s/%d" % job: {
            "command": "PDEV_BENCH_INPUTS=%s PYTHONPATH=%s %s" % (rel(self.inputs), rel(package),
                                                                shown(self.pinned(*commands[job]))),
            "records": records} for job, records in results.items()})
        self.run["programs"][name] = {"seconds": round(time.time() - started, 1)}

    # --- profiles -----------------------------------------------------------

    def profile_jobs(self):
        load = os.path.join(self.inputs, "load")
        lookup = os.path.join(self.bench_dir, "pdev_category_lookup_bench")
        parse = os.path.join(self.bench_dir, "pdev_category_parse_bench")
        first = os.path.join(self.bench_dir, "json_first_load_bench")
        steady = os.path.join(self.bench_dir, "json_load_bench")
        get_child = os.path.join(self.bench_dir, "utn_get_child_bench")
        first_question = os.path.join(self.bench_dir, "pdev_first_question_bench")
        once = ["--benchmark_min_time=0.5", "--benchmark_repetitions=1"]
        with open(os.path.join(self.inputs, "manifest.json"), encoding="utf-8") as f:
            check_root = json.load(f)["check"]["50"]["root"]
        # row: (command, needs every CPU, profile only its timed regions,
        # what perf report sorts by). get_child is inlined into its benchmark
        # loop, where a profile by symbol cannot tell it apart from the loop:
        # its rows are profiled by source line (the bench preset builds with
        # -g, which changes no code).
        jobs = {
            "first_load/category_l/pdev": ([first, "pdev", os.path.join(load, "category_l.json")], False, True,
                                           "symbol"),
            "first_load/wide_l/pdev": ([first, "pdev", os.path.join(load, "wide_l.json")], False, True, "symbol"),
            "load/category_l/pdev": ([steady, "--benchmark_filter=^load/category_l/pdev/"] + once, False, True,
                                     "symbol"),
            "parse/plain_100K/pdev": ([parse, "--benchmark_filter=^parse/plain_100K/pdev/"] + once, False, True,
                                      "symbol"),
            "parse_sequence/pdev/50": ([parse, "--benchmark_filter=^parse_sequence/pdev/50/",
                                        "--benchmark_repetitions=1"], False, True, "symbol"),
            # The tool is timed from its start to its exit: the whole process.
            "check/50": ([self.tool, "--db", check_root, "--family", "fam", "check"], False, False, "symbol"),
            # One start-up is a millisecond or two: the profile is of 200 in a row
            # (the shell's own share is small).
            "tool_startup/question": (["sh", "-c", 'for i in $(seq 200); do "$0" "$@" >/dev/null; done'] +
                                      self.tool_commands()["question"], False, False, "symbol"),
        }
        # The small rows' names end in their argument (/4), the wide rows' do not.
        for node, end in [("small_%d" % n, "/") for n in (4, 8, 16)] + [("wide_%s" % s, "$") for s in "sml"]:
            row = "get_child/%s/pdev" % node
            jobs[row] = ([get_child, "--benchmark_filter=^%s%s" % (row, end)] + once, False, True, "srcline")
        # One first question per process: its timed region is short, so its
        # profile holds fewer samples than the others'.
        for die in FIRST_QUESTION_DIES:
            for method in ("family-category", "family-die-model"):
                jobs["first_question/%s/%s" % (die, method)] = ([first_question, method, die], False, True,
                                                                "symbol")
        for kind in ("plain", "attr"):
            for method in ("pdev_full_info", "pdev_pe2", "pdev_keys"):
                row = "lookup/%s/%s" % (kind, method)
                jobs[row] = ([lookup, "--benchmark_filter=^%s$" % row] + once, False, True, "symbol")
        jobs["lookup/plain/snapshot"] = ([lookup, "--benchmark_filter=^lookup/plain/snapshot$"] + once, False, True,
                                         "symbol")
        # Python's rows from several threads, whole processes (the interpreter's own
        # symbols and the extension's are both in the profile).
        script = os.path.join(HERE, "python_category_bench.py")
        for form in ("single", "batch", "design"):
            for threads in PYTHON_THREADS[1:]:
                jobs["python/%s/%d" % (form, threads)] = ([self.python_interpreter(), script, "threads", form,
                                                           str(threads), PYTHON_DIE, "0.5"], True, False, "symbol")
        for method in ("pdev_pe2", "snapshot"):
            jobs["lookup_threads/plain/%s/threads:8" % method] = (
                [lookup, "--benchmark_filter=^lookup_threads/plain/%s/real_time/threads:8$" % method] + once, True,
                True, "symbol")
        return jobs

    def profiles(self):
        if self.args.smoke or self.args.no_profile or self.args.filter:
            return
        perf = shutil.which("perf")
        if perf is None:
            print("bench: no perf, so no profiles in this run")
            return
        print("== profiles of pdev's side of each targeted row (perf record -e cpu-clock, timed regions only)",
              flush=True)
        started = time.time()
        profiles = {}
        with tempfile.TemporaryDirectory() as scratch:
            data = os.path.join(scratch, "perf.data")
            ctl, ack = os.path.join(scratch, "ctl"), os.path.join(scratch, "ack")
            os.mkfifo(ctl)
            os.mkfifo(ack)
            # Held open both ways, so that neither perf's opens nor the
            # program's block on the other side (bench/profiled_region.h).
            held = [os.open(ctl, os.O_RDWR | os.O_NONBLOCK), os.open(ack, os.O_RDWR | os.O_NONBLOCK)]
            env = dict(self.env, PDEV_BENCH_PERF_CTL=ctl, PDEV_BENCH_PERF_ACK=ack,
                       PYTHONPATH=os.path.join(self.build, "python"), PYTHONDONTWRITEBYTECODE="1")
            try:
                for row, (command, threads, regions, sort) in self.profile_jobs().items():
                    record = [perf, "record", "-q", "-e", "cpu-clock", "-F", "10000", "-o", data]
                    if regions:
                        record += ["-D", "-1", "--control=fifo:%s,%s" % (ctl, ack)]
                    done = subprocess.run(self.pinned(record + ["--"] + command, threads), env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                    if done.returncode != 0:
                        print("bench: profile of %s failed: %s" % (row, done.stderr.strip()[-300:]))
                        continue
                    report = subprocess.run([perf, "report", "-i", data, "--stdio", "--no-children", "--sort",
                                             sort, "-n"], capture_output=True, text=True)
                    samples, top = parse_perf_report(report.stdout)
                    profiles[row] = {"command": shown(self.pinned(command, threads)), "samples": samples,
                                     "top": top, "timed_regions_only": regions, "by": sort}
            finally:
                for fd in held:
                    os.close(fd)
        self.save("profiles.json", profiles)
        self.run["programs"]["profiles"] = {"seconds": round(time.time() - started, 1)}

    # --- all ----------------------------------------------------------------

    def save(self, name, data):
        with open(os.path.join(self.out, name), "w", encoding="utf-8") as f:
            json.dump(data, f, indent=1)

    def main(self):
        os.makedirs(self.out, exist_ok=True)
        for stale in os.listdir(self.out):
            if stale.endswith(".json"):
                os.remove(os.path.join(self.out, stale))
        if not inputs_current(self.inputs, self.scale):
            print("== generating inputs in %s" % rel(self.inputs), flush=True)
            command = [sys.executable, os.path.join(HERE, "gen_inputs.py"), self.inputs]
            subprocess.run(command + (["--tiny"] if self.args.smoke else []), check=True)
        if self.taskset is None:
            print("bench: taskset not found; the commands run unpinned")
        else:
            print("bench: pinned to CPU %s (threaded runs: %s)"
                  % (self.cpus[0], ",".join(str(c) for c in self.cpus)), flush=True)
        self.google_benchmarks()
        self.first_load()
        self.startup()
        self.first_question()
        self.sweep()
        self.check()
        self.tool_startup()
        self.python()
        self.profiles()
        self.run["finished"] = time.strftime("%Y-%m-%d %H:%M:%S %Z")
        self.run["load_average_at_end"] = list(os.getloadavg())
        self.run["failed"] = self.failed
        self.save("run.json", self.run)
        if self.failed:
            print("bench: FAILED: %s" % ", ".join(self.failed))
            return 1
        print("bench: results in %s" % rel(self.out))
        if self.args.report:
            import report  # bench/report.py, beside this file
            report.REPORT(self.out).write(self.args.report)
            print("bench: report in %s" % rel(os.path.abspath(self.args.report)))
        return 0


def short_symbol(symbol):
    """A C++ symbol without template arguments and parameter lists."""
    out = []
    depth = 0
    for ch in symbol:
        if ch in "<(":
            if depth == 0:
                out.append("<>" if ch == "<" else "()")
            depth += 1
        elif ch in ">)" and depth > 0:
            depth -= 1
        elif depth == 0:
            out.append(ch)
    text = "".join(out).replace("<>", "")
    return text if len(text) <= 90 else text[:87] + "..."


def parse_perf_report(text, keep=8):
    """The sample count and the top symbols (percent, short name) of a
    `perf report --stdio --no-children --sort symbol -n`, or the top source
    lines of one sorted by srcline."""
    samples = 0
    top = []
    for line in text.splitlines():
        found = (re.match(r"\s*([\d.]+)%\s+(\d+)\s+\[[.k]\]\s+(.*?)\s*$", line) or
                 re.match(r"\s*([\d.]+)%\s+(\d+)\s+(\S+)\s*$", line))
        if not found:
            continue
        samples += int(found.group(2))
        if len(top) < keep:
            # Columns perf has no data for (IPC without hardware counters)
            # follow the symbol as "-", after a run of blanks.
            symbol = re.split(r"\s{2,}", found.group(3))[0]
            top.append([float(found.group(1)), short_symbol(symbol)])
    return samples, top


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--out", default=None)
    parser.add_argument("--cpus", default=None, help="CPUs to pin to, as for taskset -c (default: the last 8)")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", type=float, default=0.1)
    parser.add_argument("--rounds", type=int, default=11, help="rounds of the fresh-process measurements")
    parser.add_argument("--filter", default=None, help="run only the programs whose name contains this")
    parser.add_argument("--no-profile", action="store_true", help="take no perf profiles")
    parser.add_argument("--smoke", action="store_true", help="tiny inputs, one run of everything")
    parser.add_argument("--report", default=None, help="then write the report (bench/report.py) to this file")
    return RUNNER(parser.parse_args()).main()


if __name__ == "__main__":
    sys.exit(main())
