#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the results of one run_benchmarks.py run.

    report.py [--results build/bench/bench-results] [--output docs/benchmarks.md]

The report states what that run measured and nothing else: every figure,
ratio and verdict is computed here from the run's own result files. A
target's verdict is "met" or "missed" with the figure; beside a miss it
quotes the perf profile that the same run took of pdev's side of the row,
when it took one. What is known about the misses is written by hand in
bench/known_bottlenecks.md, kept current with the code, each entry with the
command that shows it; the report carries it whole as its "Known
bottlenecks" section, not as figures of the run.

Pairing: a ratio compares two sides measured together. Within a Google
Benchmark process the two sides' repetitions are interleaved; the ratio is
that process's median over its median, and a program run in several
processes gives the median of the per-process ratios with their range. In
the fresh-process measurements, the methods of one round ran one after the
other; the ratio is the median of the per-round ratios, with their range.
"""

import argparse
import json
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# What is known about the misses, written by hand and kept current with the
# code: the report carries it as its "Known bottlenecks" section.
BOTTLENECKS = os.path.join(HERE, "known_bottlenecks.md")


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def median(values):
    return statistics.median(values) if values else None


def span(values):
    return (min(values), max(values)) if values else None


# --- formatting ---------------------------------------------------------------

def fmt_time(ns):
    if ns is None:
        return "n/a"
    for scale, unit in ((1e9, "s"), (1e6, "ms"), (1e3, "us")):
        if ns >= scale:
            return "%.2f %s" % (ns / scale, unit)
    return "%.1f ns" % ns


def fmt_rate(per_second, unit):
    if per_second is None:
        return "n/a"
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if per_second >= scale:
            return "%.2f %s%s/s" % (per_second / scale, prefix, unit)
    return "%.1f %s/s" % (per_second, unit)


def fmt_bytes(n):
    if n is None:
        return "n/a"
    if n >= 1e6:
        return "%.1f MB" % (n / 1e6)
    if n >= 1e3:
        return "%.1f kB" % (n / 1e3)
    return "%d B" % n


def fmt_ratio(x, values=None):
    if x is None:
        return "n/a"
    text = "%.2fx" % x
    if values and len(values) > 1:
        low, high = span(values)
        text += " (%.2f-%.2f)" % (low, high)
    return text


def fmt_spread(values, fmt):
    """The median of `values`, and their range when there are several."""
    if not values:
        return "n/a"
    text = fmt(median(values))
    if len(values) > 1:
        low, high = span(values)
        text += " (%s-%s)" % (fmt(low), fmt(high))
    return text


def times_text(n):
    return "once" if n == 1 else "%d times" % n


def brief(symbol, width=48):
    """A profile's symbol cut to `width` characters."""
    return symbol if len(symbol) <= width else symbol[:width - 3] + "..."


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join(" --- " for _ in header) + "|"]
    for row in rows:
        out.append("| " + " | ".join(str(c) for c in row) + " |")
    return "\n".join(out) + "\n\n"


def code(command):
    return "`%s`" % command if command else ""


# --- Google Benchmark results -----------------------------------------------

class PROGRAM:
    """The repetitions of one Google Benchmark program, per process
    (OUT/<program>.json, OUT/<program>.2.json, ...)."""

    def __init__(self, results_dir, name, command):
        self.name = name
        self.command = command
        self.processes = []  # per process: run name -> [repetition records]
        self.errors = {}
        path = os.path.join(results_dir, name + ".json")
        n = 2
        while os.path.exists(path):
            runs = {}
            for b in load(path)["benchmarks"]:
                if b.get("error_occurred"):
                    self.errors[b["run_name"]] = b.get("error_message", "error")
                elif b.get("run_type") == "iteration":
                    runs.setdefault(b["run_name"], []).append(b)
            self.processes.append(runs)
            path = os.path.join(results_dir, "%s.%d.json" % (name, n))
            n += 1

    def key(self, name):
        """The run name that is `name` or `name` plus a suffix (/4,
        /manual_time, /real_time/threads:N)."""
        names = set().union(*self.processes) if self.processes else set()
        if name in names:
            return name
        matches = sorted(k for k in names if k.startswith(name + "/"))
        return matches[0] if matches else None

    @staticmethod
    def value(record, metric):
        if metric == "ns":
            return record["real_time"] * UNIT_NS[record["time_unit"]]
        return record.get(metric)

    def values(self, name, metric="ns", process=None):
        key = self.key(name)
        if key is None:
            return []
        processes = self.processes if process is None else [self.processes[process]]
        return [v for runs in processes for r in runs.get(key, []) if (v := self.value(r, metric)) is not None]

    def medians(self, name, metric="ns"):
        """One median per process."""
        return [m for p in range(len(self.processes)) if (m := median(self.values(name, metric, p))) is not None]

    def median(self, name, metric="ns"):
        return median(self.medians(name, metric))

    def ratios(self, numerator, denominator, metric="ns"):
        """Per process: the median of `numerator` over that of `denominator`."""
        out = []
        for p in range(len(self.processes)):
            a, b = median(self.values(numerator, metric, p)), median(self.values(denominator, metric, p))
            if a is not None and b:
                out.append(a / b)
        return out

    def filter_command(self, regex):
        if not self.command:
            return ""
        return "%s --benchmark_filter='%s'" % (self.command, regex)


# --- the report ---------------------------------------------------------------

class REPORT:
    def __init__(self, results_dir):
        self.dir = results_dir
        self.run = load(os.path.join(results_dir, "run.json"))
        self.targets = []
        self.programs = {}
        manifest = os.path.join(ROOT, self.run["inputs"], "manifest.json")
        self.manifest = load(manifest) if os.path.exists(manifest) else {"load": {}, "db": {"dies": {}}}
        profiles = os.path.join(results_dir, "profiles.json")
        self.profiles = load(profiles) if os.path.exists(profiles) else {}

    def program(self, name):
        if name not in self.programs:
            command = self.run["programs"].get(name, {}).get("command", "")
            self.programs[name] = PROGRAM(self.dir, name, command)
        return self.programs[name]

    def fresh(self, name):
        path = os.path.join(self.dir, name)
        return load(path) if os.path.exists(path) else None

    def target(self, text, measured, met, profile=None, unprofiled=None):
        """met: True, False, or None when the run has no figure for it. unprofiled: why a row has no
        profile, and where its miss is looked into instead."""
        self.targets.append({"text": text, "measured": measured, "met": met, "profile": profile,
                             "unprofiled": unprofiled})

    # --- loading ------------------------------------------------------------

    PEERS = [("simdjson_ondemand", "simdjson On-Demand"), ("rapidjson_insitu", "RapidJSON ParseInsitu"),
             ("nlohmann_ordered", "nlohmann::ordered_json"), ("ptree", "Boost.PropertyTree read_json")]

    def first_load(self):
        data = self.fresh("first_load.json")
        if not data:
            return ""
        out = ("### Loading: first load from file, fresh processes\n\n"
               "One process per load: it opens the file and loads it once (page cache warm, nothing of the "
               "file in the process). Per round every method ran once, in a shuffled order; %d rounds. pdev: "
               "`read_dag_from_pdb` (the store reads the file itself); the peers read the file once into one "
               "buffer (PropertyTree through its own file stream) and parse it. Time: median over the rounds "
               "(range). Ratio: the peer's time over pdev's in the same round, median (range) over the rounds; "
               "above 1, pdev is faster.\n\n" % data["rounds"])
        rows = []
        for name, entry in data["inputs"].items():
            methods = entry["methods"]
            ours = methods.get("pdev", {}).get("records", [])
            by_round = {r["round"]: r for r in ours}
            for method, label in [("pdev", "pdev")] + self.PEERS:
                if method not in methods:
                    continue
                records = methods[method]["records"]
                times = [r["seconds"] * 1e9 for r in records]
                paired = [r["seconds"] / by_round[r["round"]]["seconds"] for r in records
                          if r["round"] in by_round and method != "pdev"]
                rows.append([name, fmt_bytes(entry["bytes"]), label, fmt_spread(times, fmt_time),
                             fmt_rate(entry["bytes"] / median(times) * 1e9, "B") if times else "n/a",
                             "" if method == "pdev" else fmt_ratio(median(paired), paired), len(records),
                             code(methods[method]["command"])])
                if method == "rapidjson_insitu":
                    need = 1.3 if name.startswith("category") else 1.0
                    self.target("first load from file, %s: >= %gx RapidJSON ParseInsitu (fresh processes)"
                                % (name, need), fmt_ratio(median(paired), paired),
                                None if not paired else median(paired) >= need, "first_load/%s/pdev" % name)
        out += table(["input", "size", "method", "time", "throughput", "peer / pdev", "rounds", "command"], rows)
        out += self.peak_memory(data)
        return out

    def peak_memory(self, data):
        out = ("### Peak memory of a load, fresh processes\n\n"
               "The same processes: the peak resident set after the load (`VmHWM` of /proc/self/status) less "
               "the resident set just before it (`VmRSS`), measured on the resident set, not by counting "
               "allocations. It holds the file's bytes and whatever the method kept or dropped on "
               "the way; pdev's includes its finished tree (shown) and the names it interned. Target: pdev's "
               "peak at most 1.5 x simdjson On-Demand's peak on the same file plus pdev's finished tree; "
               "'of the limit' is pdev's peak over that sum in the same round, median (range).\n\n")
        rows = []
        for name, entry in data["inputs"].items():
            methods = entry["methods"]
            for method, label in [("pdev", "pdev")] + self.PEERS:
                if method not in methods:
                    continue
                records = methods[method]["records"]
                peaks = [r["peak_delta_kib"] * 1024 for r in records]
                tree = median([r["tree_bytes"] for r in records]) if method == "pdev" else None
                rows.append([name, fmt_bytes(entry["bytes"]), label, fmt_spread(peaks, fmt_bytes),
                             "%.2f" % (median(peaks) / entry["bytes"]) if peaks else "n/a",
                             fmt_bytes(tree) if tree else "", code(methods[method]["command"])])
            ours = {r["round"]: r for r in methods.get("pdev", {}).get("records", [])}
            theirs = {r["round"]: r for r in methods.get("simdjson_ondemand", {}).get("records", [])}
            shares = [ours[k]["peak_delta_kib"] * 1024 / (1.5 * theirs[k]["peak_delta_kib"] * 1024 +
                                                           ours[k]["tree_bytes"])
                      for k in ours if k in theirs]
            measured = "n/a" if not shares else "%s of the limit" % fmt_spread(shares, lambda v: "%.2f" % v)
            self.target("peak memory of a load, %s: <= 1.5 x simdjson On-Demand's peak + the finished tree" % name,
                        measured, None if not shares else median(shares) <= 1.0,
                        unprofiled="a peak of memory, not time: its parts are in Results, Peak memory of a load; what holds them "
                                   "is in Known bottlenecks")
        return out + table(["input", "size", "method", "peak added by the load", "per byte of file",
                            "pdev tree", "command"], rows)

    def steady_load(self):
        r = self.program("json_load_bench")
        out = ("### Loading: steady state\n\n"
               "JSON text already in memory to a tree, in one process that has loaded the same input before "
               "(pdev's names known, scratch sized): %d processes, each with the methods' repetitions "
               "interleaved. Time: median of the per-process medians (range over all repetitions). Ratio: "
               "per process the peer's median over pdev's; median (range) over the processes; above 1, pdev "
               "is faster.\n\n" % len(r.processes))
        rows = []
        for data in ("category", "wide"):
            for size in ("s", "m", "l"):
                name = "%s_%s" % (data, size)
                info = self.manifest["load"].get(name, {})
                for method, label in [("pdev", "pdev")] + self.PEERS:
                    row = "load/%s/%s" % (name, method)
                    values = r.values(row)
                    if not values:
                        continue
                    ratios = r.ratios(row, "load/%s/pdev" % name) if method != "pdev" else []
                    rows.append([name, fmt_bytes(info.get("bytes")), label, fmt_spread(values, fmt_time),
                                 fmt_rate(info["bytes"] / median(values) * 1e9, "B") if info else "n/a",
                                 fmt_ratio(median(ratios), ratios) if method != "pdev" else "",
                                 code(r.filter_command("^load/%s/" % name)) if method == "pdev" else ""])
        for method, need, label in (("simdjson_ondemand", 0.5, "simdjson On-Demand"),
                                    ("rapidjson_insitu", 1.5, "RapidJSON ParseInsitu"),
                                    ("nlohmann_ordered", 20.0, "nlohmann::ordered_json"),
                                    ("ptree", 15.0, "Boost.PropertyTree")):
            ratios = r.ratios("load/category_l/%s" % method, "load/category_l/pdev")
            self.target("steady-state load, category_l: >= %gx %s" % (need, label), fmt_ratio(median(ratios), ratios),
                        None if not ratios else median(ratios) >= need, "load/category_l/pdev")
        for size in ("s", "m", "l"):
            ratios = r.ratios("load/wide_%s/rapidjson_insitu" % size, "load/wide_%s/pdev" % size)
            self.target("steady-state load, wide_%s: >= 1x RapidJSON ParseInsitu" % size,
                        fmt_ratio(median(ratios), ratios), None if not ratios else median(ratios) >= 1.0)
        out += table(["input", "size", "method", "time", "throughput", "peer / pdev", "command"], rows)

        rows = []
        for name in ("category_s", "category_m", "category_l", "wide_s", "wide_m", "wide_l"):
            structure = r.median("load/%s/pdev" % name, "struct_bytes_per_node")
            everything = r.median("load/%s/pdev" % name, "bytes_per_node")
            dom = r.median("load/%s/rapidjson_insitu" % name, "dom_bytes_per_node")
            rows.append([name, "%.2f" % structure if structure else "n/a",
                         "%.2f" % everything if everything else "n/a", "%.2f" % dom if dom else "n/a"])
        per_node = r.median("load/category_l/pdev", "struct_bytes_per_node")
        self.target("tree of category data: <= 24 bytes per node besides names and texts",
                    "%.2f B/node" % per_node if per_node else "n/a", None if per_node is None else per_node <= 24)
        out += ("### Loading: bytes per node\n\n"
                "pdev: its node array per node, without the cells that hold text bytes (names live in the key "
                "registry, once per process), and with them. RapidJSON: its DOM's allocator bytes per node "
                "(a member's name and value, 16 bytes each).\n\n")
        out += table(["input", "pdev structure B/node", "pdev all B/node", "RapidJSON DOM B/node"], rows)
        return out

    # --- get_child ----------------------------------------------------------

    def get_child(self):
        r = self.program("utn_get_child_bench")
        rows = []
        cases = [("wide_%s" % s, "unordered_map", "std::unordered_map<int32_t, int32_t>::find") for s in "sml"]
        cases += [("wide_%s" % s, "flat_table", "flat open-addressing table of (key, index) pairs, linear probing")
                  for s in "sml"]
        cases += [("small_%d" % n, "linear_scan", "linear scan of its %d (key, index) pairs" % n) for n in (4, 8, 16)]
        for node, base, label in cases:
            ours = [1e9 / v for v in r.values("get_child/%s/pdev" % node, "items_per_second")]
            theirs = [1e9 / v for v in r.values("get_child/%s/%s" % (node, base), "items_per_second")]
            if not ours or not theirs:
                continue
            ratios = r.ratios("get_child/%s/pdev" % node, "get_child/%s/%s" % (node, base), "items_per_second")
            children = r.median("get_child/%s/pdev" % node, "children")
            rows.append([node, "{:,}".format(int(children or 0)), label, fmt_spread(ours, fmt_time),
                         fmt_spread(theirs, fmt_time), fmt_ratio(median(ratios), ratios),
                         code(r.filter_command("^get_child/%s/" % node))])
            self.target("get_child, %s: at least as fast as the %s" % (node, label), fmt_ratio(median(ratios), ratios),
                        median(ratios) >= 1.0, "get_child/%s/pdev" % node,
                        unprofiled="no profile in this run (perf missing or profiles off)")
        return ("### get_child by key\n\n"
                "Time per lookup: every child once per pass on wide nodes, 1,024 random keys on small ones, in "
                "one order both sides share; both sides handle a missing key. Wide nodes have two baselines: "
                "std::unordered_map, and the strongest simple table, a power-of-two array of (key, index) "
                "pairs at most half full, probed linearly from a multiplicative hash of the key. Ratio: per "
                "process the baseline's median time over pdev's, median (range) over the %d processes (at "
                "least 1: the target is met).\n\n" % len(r.processes) +
                table(["node", "children", "baseline", "pdev", "baseline time", "baseline / pdev", "command"],
                      rows))

    # --- parse --------------------------------------------------------------

    def parse(self):
        r = self.program("pdev_category_parse_bench")
        rows = []
        for kind in ("plain", "attr"):
            previous = None
            for size in ("1K", "10K", "100K"):
                name = "parse/%s_%s" % (kind, size)
                ours = r.values(name + "/pdev")
                if not ours:
                    continue
                definitions = r.median(name + "/pdev", "definitions")
                rate = definitions / median(ours) * 1e9 if definitions else None
                walk = r.ratios(name + "/pdev", name + "/baseline_walk")
                growth = r.ratios(name + "/pdev", previous) if previous else []
                rows.append([name, "{:,}".format(int(definitions or 0)), fmt_spread(ours, fmt_time),
                             fmt_rate(rate, "def"), fmt_spread(r.values(name + "/baseline_walk"), fmt_time),
                             fmt_ratio(median(walk), walk), fmt_ratio(median(growth), growth) if growth else "",
                             code(r.filter_command("^%s/" % name))])
                self.target("parse %s_%s: >= 1 M definitions/s" % (kind, size), fmt_rate(rate, "def"),
                            None if rate is None else rate >= 1e6, "parse/plain_100K/pdev")
                if growth:
                    self.target("parse %s_%s: at most 11x the time of one tenth the size" % (kind, size),
                                fmt_ratio(median(growth), growth), median(growth) <= 11.0, "parse/plain_100K/pdev")
                previous = name + "/pdev"
        out = ("### Parsing die models\n\n"
               "`get_full_category_info` on a die model not parsed yet, by a new manager whose loader has "
               "already read the category data (construction, teardown and `malloc_trim` untimed). Baseline: "
               "a walk recording every definition's combinations and category paths in nested unordered_maps, "
               "without the parse's checks (what reading the tree costs). Ratios and growth (the median time "
               "over that of one tenth the size) per process, median (range) over the %d processes.\n\n"
               % len(r.processes) +
               table(["die model", "definitions", "pdev", "pdev rate", "baseline walk", "pdev / baseline",
                      "growth per 10x", "command"], rows))
        rows = []
        for count in (1, 10, 50):
            row = "parse_sequence/pdev/%d" % count
            totals = r.values(row)
            if not totals:
                continue
            ratios = r.values(row, "last_over_first")
            rows.append(["%d" % count, fmt_spread(totals, fmt_time),
                         fmt_spread(r.values(row, "first_parse_ms"), lambda v: "%.2f ms" % v),
                         fmt_spread(r.values(row, "last_parse_ms"), lambda v: "%.2f ms" % v),
                         fmt_ratio(median(ratios), ratios), len(totals),
                         code(r.filter_command("^%s/" % row))])
            if count == 50:
                self.target("parse of 50 die models in a row: the last at most 1.5x the first",
                            fmt_ratio(median(ratios), ratios), median(ratios) <= 1.5, "parse_sequence/pdev/50")
        seq = self.manifest["db"]["dies"].get("ZSEQ_01", {}).get("definitions", 0)
        out += ("### Parsing die models in a row\n\n"
                "A new manager per run parses 1, 10 or 50 die models of {:,} definitions one after another ".format(seq) +
                "(one shared category hierarchy, molecules of their own). One run per repetition; last / first "
                "compares the last parse of a run with its first, median (range) over the runs.\n\n" +
                table(["die models", "total", "first parse", "last parse", "last / first", "runs", "command"],
                      rows))
        return out + self.check()

    def check(self):
        data = self.fresh("check.json")
        if not data:
            return ""
        rows = []
        sizes = sorted(data, key=int)
        for n in sizes:
            entry = data[n]
            times = [r["seconds"] * 1e9 for r in entry["records"]]
            peaks = [r["max_rss_kib"] * 1024 for r in entry["records"] if "max_rss_kib" in r]
            rows.append([n, fmt_bytes(entry["bytes"]), "{:,}".format(entry["definitions"]),
                         fmt_spread(times, fmt_time),
                         fmt_rate(entry["bytes"] / median(times) * 1e9, "B") if times else "n/a",
                         fmt_spread(peaks, fmt_bytes),
                         "%.2f" % (median(peaks) / entry["bytes"]) if peaks else "n/a",
                         code(entry["command"])])
        small, large = data[sizes[0]], data[sizes[-1]]
        by_round = {r["round"]: r["seconds"] for r in small["records"]}
        size_ratio = large["bytes"] / small["bytes"]
        growth = [r["seconds"] / by_round[r["round"]] / size_ratio for r in large["records"] if r["round"] in by_round]
        measured = "n/a" if not growth else "%s the time per byte" % fmt_ratio(median(growth), growth)
        self.target("`pdev check` time linear in database size: per byte at %s die models at most 1.1x that "
                    "at %s" % (sizes[-1], sizes[0]), measured, None if not growth else median(growth) <= 1.1,
                    "check/%s" % sizes[-1])
        times = [r["seconds"] for r in large["records"]]
        rate = large["bytes"] / median(times) if times else None
        self.target("`pdev check`, %s die models: at least 100 MB/s of JSON" % sizes[-1], fmt_rate(rate, "B"),
                    None if rate is None else rate >= 100e6, "check/%s" % sizes[-1])
        peaks = [r["max_rss_kib"] * 1024 / large["bytes"] for r in large["records"] if "max_rss_kib" in r]
        self.target("`pdev check`, %s die models: peak resident set at most 3x the JSON's size" % sizes[-1],
                    "%s x the JSON" % fmt_spread(peaks, lambda v: "%.2f" % v) if peaks else "n/a",
                    None if not peaks else median(peaks) <= 3.0,
                    unprofiled="a peak of memory, not time: the peak per byte at each size is in Results, "
                               "`pdev check` and database size")
        per_model = "{:,}".format(large["definitions"] // large["die_models"])
        return ("### `pdev check` and database size\n\n"
                "The tool checking a generated database of %s die models of %s definitions (a "
                "fresh process each, started by bench/child_peak, which times it from its fork to its exit and "
                "records its peak resident set, `ru_maxrss` of wait4, a child's high-water mark since its fork "
                "from that small program; per round every size once, in a shuffled order). Throughput: the "
                "database's bytes (every file under its root) over the median time. Peak per byte: the median "
                "peak over those bytes. Linearity: per round, the time at the largest size over that at the "
                "smallest, divided by the ratio of their sizes; median (range).\n\n" % (", ".join(sizes), per_model) +
                table(["die models", "database", "definitions", "time", "throughput", "peak resident set",
                       "peak per byte", "command"], rows))

    # --- the question-level library: first question, sweep -----------------

    FIRST_QUESTION = [("family-category", "pdev::Family: open, then the first category()"),
                      ("family-die-model", "pdev::Family: open, then the first die_model()"),
                      ("manager", "PDEV_MANAGER: construct, then parse_die_model()")]

    def first_question(self):
        data = self.fresh("first_question.json")
        if not data:
            return ""
        rows = []
        for die, entry in data["dies"].items():
            methods = entry["methods"]
            ours = {r["round"]: r for r in methods.get("manager", {}).get("records", [])}
            for method, label in self.FIRST_QUESTION:
                if method not in methods:
                    continue
                records = methods[method]["records"]
                times = [r["seconds"] * 1e9 for r in records]
                kept = [r["kept_kib"] * 1024 for r in records]
                paired_time = [r["seconds"] / ours[r["round"]]["seconds"] for r in records if r["round"] in ours]
                paired_kept = [r["kept_kib"] / ours[r["round"]]["kept_kib"] for r in records
                               if r["round"] in ours and ours[r["round"]]["kept_kib"] > 0]
                rows.append([die, label, fmt_spread([r["open_seconds"] * 1e9 for r in records], fmt_time),
                             fmt_spread(times, fmt_time), fmt_spread(kept, fmt_bytes),
                             fmt_spread([r["peak_delta_kib"] * 1024 for r in records], fmt_bytes),
                             fmt_spread([r["kept_trimmed_kib"] * 1024 for r in records], fmt_bytes),
                             "" if method == "manager" else fmt_ratio(median(paired_time), paired_time),
                             "" if method == "manager" else fmt_ratio(median(paired_kept), paired_kept),
                             len(records), code(methods[method]["command"])])
                if method == "manager":
                    continue
                call = method.split("-", 1)[1].replace("-", "_")
                self.target("first %s() through pdev::Family, %s: at most 1.2x the time of the manager's parse "
                            "(fresh processes)" % (call, die), fmt_ratio(median(paired_time), paired_time),
                            None if not paired_time else median(paired_time) <= 1.2,
                            "first_question/%s/%s" % (die, method))
                self.target("first %s() through pdev::Family, %s: memory kept at most 1.3x the manager's parse "
                            "(fresh processes)" % (call, die), fmt_ratio(median(paired_kept), paired_kept),
                            None if not paired_kept else median(paired_kept) <= 1.3,
                            unprofiled="memory, not time: its figures are in Results, The first category question")
        return ("### The first category question: question-level library against the manager's parse\n\n"
                "A fresh process per question, on the generated database (family fam, configuration cfg); per "
                "round every method once, in a shuffled order. pdev::Family: opening a pdev::Database and the "
                "family (untimed: the open column), then the first `category()` of the die (its first "
                "sample's topcell, molecule and attribute values) or its first `die_model()`; either parses the "
                "die model and builds the library's answers. Manager: opening the database and constructing a "
                "PDEV_MANAGER (the open column), then its own `parse_die_model(die, \"cfg\")`. Both read the "
                "die model's category file inside the timed step. Kept: VmRSS after the step less VmRSS before; "
                "peak: VmHWM after it less VmRSS before; trimmed: kept after `malloc_trim(0)`. Ratios: per round "
                "the library's figure over the manager's, median (range).\n\n" +
                table(["die model", "what", "open", "time", "kept", "peak", "kept, trimmed", "time / manager",
                       "kept / manager", "rounds", "command"], rows))

    def sweep(self):
        data = self.fresh("sweep.json")
        if not data:
            return ""
        rows = []
        for n, entry in sorted(data.items(), key=lambda item: int(item[0])):
            records = entry["records"]
            if not records:
                continue
            rss = [r["rss_per_byte"] for r in records]
            rows.append([n, fmt_bytes(records[0]["bytes"]), "{:,}".format(records[0]["questions"]),
                         fmt_spread([r["seconds"] * 1e9 for r in records], fmt_time),
                         fmt_spread([r["rss_kib"] * 1024 for r in records], fmt_bytes),
                         fmt_spread(rss, lambda v: "%.2f" % v),
                         fmt_spread([r["peak_rss_kib"] * 1024 for r in records], fmt_bytes),
                         fmt_spread([r["peak_per_byte"] for r in records], lambda v: "%.2f" % v),
                         len(records), code(entry["command"])])
            self.target("every category question of the %s-die-model database through pdev::Family: at most 3 "
                        "bytes resident per byte of JSON" % n, "%s B per byte" % fmt_spread(rss, lambda v: "%.2f" % v),
                        median(rss) <= 3.0,
                        unprofiled="a resident set, not time: its figures are in Results, Resident memory after "
                                   "every category question")
        if not rows:
            return ""
        return ("### Resident memory after every category question\n\n"
                "A fresh process opens the `pdev check` database (pdev::Database, family fam) and asks "
                "`Family::category` of every molecule of every topcell of every die of configuration cfg under "
                "every combination of the attribute values `Family::attributes` lists (enumerated with "
                "`dies`, `topcells` and `molecules`), then reads its VmRSS and VmHWM: the whole process (the "
                "program, the store's trees of every file read, the manager's caches and tables, the library's "
                "answers). Per byte: over the bytes of every file under the database's root. Median (range) "
                "over the rounds.\n\n" +
                table(["die models", "database", "questions", "sweep time", "VmRSS", "VmRSS per byte", "VmHWM",
                       "VmHWM per byte", "rounds", "command"], rows))

    # --- lookup -------------------------------------------------------------

    LOOKUPS = [("full_info", "get_full_category_info"), ("pe2", "get_molecule_category(PE2)"),
               ("keys", "get_molecule_category(topcell, molecule): the set")]

    def lookup(self):
        r = self.program("pdev_category_lookup_bench")
        rows = []
        for kind in ("plain", "attr"):
            for method, label in self.LOOKUPS:
                ours = r.values("lookup/%s/pdev_%s" % (kind, method))
                base = r.values("lookup/%s/baseline_%s" % (kind, method))
                if not ours or not base:
                    continue
                costs = r.ratios("lookup/%s/pdev_%s" % (kind, method), "lookup/%s/baseline_%s" % (kind, method))
                count = r.median("lookup/%s/pdev_%s" % (kind, method), "lookups_in_sequence")
                rows.append([kind, label, "{:,}".format(int(count or 0)), fmt_spread(ours, fmt_time),
                             fmt_spread(base, fmt_time), fmt_ratio(median(costs), costs),
                             "%.2f / %.2f" % (r.median("lookup/%s/pdev_%s" % (kind, method), "allocs_per_lookup") or 0,
                                              r.median("lookup/%s/baseline_%s" % (kind, method),
                                                       "allocs_per_lookup") or 0),
                             code(r.filter_command("^lookup/%s/(pdev|baseline)_%s$" % (kind, method)))])
                self.target("cached %s, %s: at most 1.5x the baseline" % (label.split(":")[0], kind),
                            fmt_ratio(median(costs), costs), median(costs) <= 1.5,
                            "lookup/%s/pdev_%s" % (kind, method))
        flat = r.values("lookup/plain/flat_hash")
        rows.append(["plain", "flat-hash find by key, no lock",
                     "{:,}".format(int(r.median("lookup/plain/flat_hash", "lookups_in_sequence") or 0)),
                     fmt_spread(flat, fmt_time), "", "", "", code(r.filter_command("^lookup/plain/flat_hash$"))])
        snapshot = r.values("lookup/plain/snapshot")
        names = r.values("lookup/plain/flat_hash_names")
        if snapshot and names:
            costs = r.ratios("lookup/plain/snapshot", "lookup/plain/flat_hash_names")
            rows.append(["plain", "question-level snapshot: pdev::Family::category, by name",
                         "{:,}".format(int(r.median("lookup/plain/snapshot", "lookups_in_sequence") or 0)),
                         fmt_spread(snapshot, fmt_time), fmt_spread(names, fmt_time), fmt_ratio(median(costs), costs),
                         "%.2f / %.2f" % (r.median("lookup/plain/snapshot", "allocs_per_lookup") or 0,
                                          r.median("lookup/plain/flat_hash_names", "allocs_per_lookup") or 0),
                         code(r.filter_command("^lookup/plain/(snapshot|flat_hash_names)$"))])
            self.target("snapshot lookup (question-level library), plain: at most 1.2x a flat-hash find by name",
                        fmt_ratio(median(costs), costs), median(costs) <= 1.2, "lookup/plain/snapshot")
        else:
            rows.append(["plain", "question-level snapshot", "", "not measured: not in this build", "", "", "", ""])
            self.target("snapshot lookup (question-level library), plain: at most 1.2x a flat-hash find by name",
                        "not measured (no snapshot lookup in this build)", None)
        out = ("### Cached category lookup\n\n"
               "Every lookup of the die model once per pass, in one shuffled order that pdev and its baseline "
               "share: every topcell and molecule, and for `get_molecule_category(PE2)` every combination of "
               "attribute values. Baseline: the same answer, of the same type, from a caller's cache: one lock "
               "of an uncontended std::mutex, four nested std::unordered_map finds (die, model ID string, "
               "topcell, molecule), each checked; for PE2 then the molecule's attribute values asked of the "
               "PE2 and that combination's path found; the set form copies a stored set. The question-level "
               "library's snapshot answers by name; its baseline is one find in an open-addressing table keyed "
               "by the (die, topcell, molecule) names, answering the same pdev::CategoryPath. Cost: per process "
               "pdev's median over the baseline's (repetitions interleaved), median (range) over the %d "
               "processes. Allocations per lookup (pdev / "
               "baseline) were counted on an untimed pass after the timed runs.\n\n" % len(r.processes) +
               table(["die model", "lookup", "lookups per pass", "pdev", "baseline", "pdev / baseline",
                      "allocations", "command"], rows))
        return out + self.threads(r)

    def threads(self, r):
        rows = []
        methods = [("pdev_pe2", "pdev get_molecule_category(PE2), one shared manager"),
                   ("baseline_pe2", "baseline under one std::mutex"),
                   ("snapshot", "question-level snapshot, one shared family"),
                   ("flat_hash", "flat-hash find by key, no lock")]
        for method, label in methods:
            single = r.median("lookup_threads/plain/%s/real_time/threads:1" % method, "items_per_second")
            for threads in (1, 2, 4, 8):
                row = "lookup_threads/plain/%s/real_time/threads:%d" % (method, threads)
                values = r.values(row, "items_per_second")
                if not values:
                    continue
                scaling = median(values) / (threads * single) if single else None
                rows.append([label, threads, fmt_spread(values, lambda v: fmt_rate(v, "lookup")),
                             "%.2f" % scaling if scaling is not None else "n/a",
                             code(r.filter_command("^%s$" % row))])
                if threads > 1 and method == "snapshot" and scaling is not None:
                    self.target("lookups from %d threads (question-level snapshot): at least 0.8 x %d x the "
                                "single-thread throughput" % (threads, threads),
                                "%.2f x %d x single" % (scaling, threads),
                                scaling >= 0.8, "lookup_threads/plain/%s/threads:8" % method)
                if threads > 1 and method == "pdev_pe2":
                    # The manager takes its mutex per question by contract, so its threads cannot
                    # scale; they are held to the single-thread bound against a caller's own cache
                    # under one mutex, at the same thread count.
                    ratios = r.ratios(row, "lookup_threads/plain/baseline_pe2/real_time/threads:%d" % threads,
                                      "items_per_second")
                    if ratios:
                        cost = 1 / median(ratios)
                        self.target("lookups from %d threads (the library's own, under its mutex): at most 1.5x "
                                    "the cost of the baseline under one std::mutex at %d threads"
                                    % (threads, threads), "%.2fx" % cost, cost <= 1.5,
                                    "lookup_threads/plain/%s/threads:8" % method)
        if not r.values("lookup_threads/plain/snapshot/real_time/threads:1", "items_per_second"):
            self.target("snapshot lookups from 2 to 8 threads: at least 0.8 x threads x single-thread",
                        "not measured (no snapshot lookup in this build)", None)
        return ("### Cached category lookup from several threads\n\n"
                "ZPLAIN_10K, every pair in the shuffled order, each thread starting at its own place; total "
                "lookups per second over the threads (wall time), median (range) over the repetitions. Scaling: "
                "the median over threads x the single-thread median of the same method. pdev's threads share "
                "one manager, so every lookup takes the library mutex; the question-level library's threads "
                "share one family and read its snapshot without a lock. So the snapshot is held to scaling, and "
                "the manager, whose mutex per question is its contract, to its single-thread bound against the "
                "baseline under one std::mutex at the same thread count.\n\n" +
                table(["lookup", "threads", "total throughput", "scaling", "command"], rows))

    # --- Python -------------------------------------------------------------

    @staticmethod
    def python_profile(form, threads):
        """The profile of a Python row from threads, which the run takes of each."""
        return {"profile": "python/%s/%d" % (form, threads)}

    def python(self):
        data = self.fresh("python.json")
        if not data:
            self.target("a cached category question from Python: at most 10x the same question from C++",
                        "not measured (no Python module in this build)", None)
            return ""
        cpp, py = data.get("cpp/1", {}).get("records", []), data.get("python/1", {}).get("records", [])
        by_round = {r["round"]: r["ns_per_question"] for r in cpp}
        ratios = [r["ns_per_question"] / by_round[r["round"]] for r in py if r["round"] in by_round]
        rows = [["C++: pdev::Family::category", fmt_spread([r["ns_per_question"] for r in cpp], fmt_time), "",
                 code(data["cpp/1"]["command"])],
                ["Python: pdev.Family.category", fmt_spread([r["ns_per_question"] for r in py], fmt_time),
                 fmt_ratio(median(ratios), ratios), code(data["python/1"]["command"])]]
        self.target("a cached category question from Python: at most 10x the same question from C++",
                    fmt_ratio(median(ratios), ratios), median(ratios) <= 10 if ratios else None,
                    unprofiled="a Python process; profile it with the command of its row under perf")
        thread_rows = []
        for form, label in (("single", "Family.category, one question a call (keeps the GIL)"),
                            ("batch", "Family.categories, every question in one call, each answer distinct"),
                            ("design", "Family.categories, as many instances over 64 molecules")):
            ones = {r["round"]: r["questions_per_second"] for r in data.get("%s/1" % form, {}).get("records", [])}
            for n in (1, 2, 4, 8):
                entry = data.get("%s/%d" % (form, n))
                if not entry or not entry["records"]:
                    continue
                rates = [r["questions_per_second"] for r in entry["records"]]
                scaling = [r["questions_per_second"] / (n * ones[r["round"]]) for r in entry["records"]
                           if r["round"] in ones]
                thread_rows.append([label, n, fmt_spread(rates, lambda v: fmt_rate(v, "question")),
                                    fmt_spread(scaling, lambda v: "%.2f" % v), code(entry["command"])])
                if n == 1 or not scaling:
                    continue
                if form != "single":
                    self.target("batch category questions (%s) from %d Python threads: at least 0.8 x %d x the "
                                "single-thread throughput" % ("distinct answers" if form == "batch" else
                                                              "a design's instances", n, n),
                                "%.2f x %d x single" % (median(scaling), n),
                                median(scaling) >= 0.8,
                                **self.python_profile(form, n))
                else:
                    total = median(scaling) * n
                    self.target("single category questions from %d Python threads: at least 0.8x the "
                                "single-thread throughput in total (no convoy on the GIL)" % n,
                                "%.2fx single" % total, total >= 0.8, **self.python_profile(form, n))
        return ("### Category questions from Python\n\n"
                "%s of the generated database: every (topcell, molecule) of its die model, sorted and visited "
                "with one stride, the same questions in the same order from C++ (`pdev::Family::category`, "
                "bench/pdev_python_twin_bench.cpp) and from Python (`pdev.Family.category`, "
                "bench/python_category_bench.py), the die model parsed and every sample checked first. Time per "
                "question, median (range) over the rounds; Python / C++ pairs the two of a round.\n\n" % (
                    data["cpp/1"]["records"][0]["die"] if cpp else "the die") +
                table(["side", "per question", "Python / C++", "command"], rows) +
                "From several threads, each from its own place in the questions: total questions per second "
                "over the threads (wall time), median (range) over the rounds; scaling: over threads x the "
                "single-thread throughput of the same form in the same round. A single question keeps the GIL "
                "(releasing it would cost more than the answer), so its threads take turns and are held to "
                "their single-thread total; a batch reads its instances with the GIL held, asks them all with "
                "it released, and builds its list with it held again, so its threads are held to scaling. "
                "Two batches: every question once (every answer a distinct object, whose reference count each "
                "thread's list takes in turn), and a design's instances (as many, over 64 molecules).\n\n" +
                table(["call", "threads", "total throughput", "scaling", "command"], thread_rows))

    # --- VID, start-up, store memory ---------------------------------------

    def vid(self):
        r = self.program("pdev_vid_bench")
        ours, base = r.values("vid/dev1_16v_32r/pdev"), r.values("vid/dev1_16v_32r/baseline")
        if not ours:
            return ""
        costs = r.ratios("vid/dev1_16v_32r/pdev", "vid/dev1_16v_32r/baseline")
        return ("### VID computation\n\n"
                "Per call: get_vid_scalers_for_utn_data then compute_vid_and_mos_power_savings (through a "
                "derived manager), at 5 C. Baseline: the same figures worked out directly with std containers "
                "(the arithmetic alone: no checks, no trace lines); both results are checked against each "
                "other.\n\n" +
                table(["input", "pdev per call", "baseline per call", "pdev / baseline", "command"],
                      [["dev1: 16 VID voltages, 32 package rails", fmt_spread(ours, fmt_time),
                        fmt_spread(base, fmt_time), fmt_ratio(median(costs), costs),
                        code(r.filter_command("^vid/"))]]))

    def startup(self):
        data = self.fresh("startup.json")
        if not data or not data.get("construct", {}).get("records"):
            return ""
        ours, theirs = data["construct"]["records"], data["construct-peer"]["records"]
        by_round = {r["round"]: r["seconds"] for r in ours}
        ratios = [by_round[r["round"]] / r["seconds"] for r in theirs if r["round"] in by_round]
        return ("### Start-up\n\n"
                "A fresh process per run, per round pdev and its peer once each in a shuffled order. pdev: "
                "opening data/devdb and constructing a PDEV_MANAGER for family helix (key pins, category names, "
                "SOM and MOS data sets). Peer: reading (once) and parsing the same files with RapidJSON. Ratio: "
                "per round pdev's time over the peer's, median (range).\n\n" +
                table(["what", "pdev", "peer", "pdev / peer", "rounds", "command"],
                      [["construct a manager for helix", fmt_spread([r["seconds"] * 1e9 for r in ours], fmt_time),
                        fmt_spread([r["seconds"] * 1e9 for r in theirs], fmt_time),
                        fmt_ratio(median(ratios), ratios), len(ours),
                        "%s (peer: %s)" % (code(data["construct"]["command"]),
                                           code(data["construct-peer"]["command"]))]]))

    TOOL_STARTUP = [("question", "a question of the sample database"), ("help", "`pdev --help`")]

    def tool_startup(self):
        data = self.fresh("tool_startup.json")
        if not data or not data.get("hello", {}).get("records"):
            return ""
        hello = data["hello"]["records"]
        by_round = {r["round"]: r["seconds"] for r in hello}
        rows = [["C++ hello world (the yardstick)", fmt_spread([r["seconds"] * 1e9 for r in hello], fmt_time), "",
                 code(data["hello"]["command"])]]
        for job, label in self.TOOL_STARTUP:
            records = data[job]["records"]
            ratios = [r["seconds"] / by_round[r["round"]] for r in records if r["round"] in by_round]
            rows.append([label, fmt_spread([r["seconds"] * 1e9 for r in records], fmt_time),
                         fmt_ratio(median(ratios), ratios), code(data[job]["command"])])
            self.target("the tool's start-up, %s: at most 1.5x a C++ hello world process" % label,
                        fmt_ratio(median(ratios), ratios), None if not ratios else median(ratios) <= 1.5,
                        "tool_startup/question" if job == "question" else None,
                        None if job == "question" else
                        "the help's start-up is the question's without the question: see the question's profile")
        return ("### Start-up of the tool\n\n"
                "Whole processes, each started by bench/child_peak, which times it from its fork to its exit. "
                "Per round every command %s, interleaved in a shuffled order; the round keeps each "
                "command's median. Ratio: per round the command's time over the hello world's (a C++ program "
                "printing one line through iostreams, bench/hello_world.cpp, built in the same build), median "
                "(range) over %d rounds.\n\n" % (times_text(hello[0].get("runs", 1)), len(hello)) +
                table(["process", "time", "/ hello world", "command"], rows))

    def store_memory(self):
        r = self.program("utn_memory_bench")
        rows = []
        for fanout in (4, 6, 8):
            row = "BM_UtnLoadCategoryData/%d" % fanout
            if not r.values(row):
                continue
            rows.append([fanout, "{:,}".format(int(r.median(row, "nodes") or 0)),
                         "%.2f" % r.median(row, "struct_bytes_per_node"), "%.2f" % r.median(row, "bytes_per_node"),
                         "%.2f" % r.median(row, "json_bytes_per_node"), fmt_spread(r.values(row), fmt_time),
                         code(r.filter_command("^%s$" % row))])
        if not rows:
            return ""
        return ("### Store: bytes per node of synthetic category data\n\n"
                "A category hierarchy 4 levels deep with 4, 6 or 8 children per category, each leaf category "
                "with topcells, molecules, modes, a float and a text, loaded with utn_dag_from_json.\n\n" +
                table(["fanout", "nodes", "structure B/node", "all B/node", "JSON B/node", "load time",
                       "command"], rows))

    # --- the whole ----------------------------------------------------------

    def verdict_rows(self):
        rows = []
        for t in self.targets:
            if t["met"] is None:
                verdict = "not measured"
            else:
                verdict = "met" if t["met"] else "**missed**"
            profile = ""
            if t["met"] is False and t["profile"] in self.profiles:
                p = self.profiles[t["profile"]]
                profile = "%s: %s" % (t["profile"], "; ".join("%s %.1f%%" % (brief(s), pct) for pct, s in p["top"][:3]))
            elif t["met"] is False and t.get("unprofiled"):
                profile = t["unprofiled"]
            rows.append([t["text"], t["measured"], verdict, profile])
        return rows

    def profiles_section(self):
        if not self.profiles:
            return ""
        rows = [[row, "{:,}".format(p["samples"]), "timed regions" if p.get("timed_regions_only") else "whole process",
                 "; ".join("%s %.1f%%" % (s, pct) for pct, s in p["top"]), code(p["command"])]
                for row, p in self.profiles.items()]
        return ("### Profiles taken by this run\n\n"
                "`perf record -e cpu-clock -F 10000` of pdev's side of each targeted row, in a separate run of "
                "the row's command, sampling only while the benchmark's timed regions ran (`perf record -D -1 "
                "--control`, switched by bench/profiled_region.h; set-up, checks and teardown are not in "
                "them); `pdev check`, timed from start to exit, is profiled whole, the tool's start-up as 200 "
                "runs of its question in a row, under a shell, and the Python rows from threads as whole "
                "processes (the interpreter's symbols beside the extension's). Top symbols by self time "
                "(`perf report --no-children --sort symbol`), template arguments and parameter lists "
                "elided; the get_child rows, whose code is inlined into its benchmark loop, by source line "
                "(`--sort srcline`: the lines of power/interfaces/utn_cell_layout.h and utn_dag.h and of the "
                "SSE intrinsics, emmintrin.h, are get_child's; those of bench/utn_get_child_bench.cpp are "
                "the benchmark loop's).\n\n" +
                table(["row", "samples", "scope", "top symbols or source lines", "command"], rows))

    def write(self, output):
        sections = [self.first_load(), self.steady_load(), self.get_child(), self.parse(), self.first_question(),
                    self.sweep(), self.lookup(), self.python(),
                    self.vid(), self.startup(), self.tool_startup(), self.store_memory(), self.profiles_section()]
        errors = ["%s: %s: %s" % (name, run, message) for name, p in self.programs.items()
                  for run, message in p.errors.items()]
        errors += ["%s failed in this run" % name for name in self.run.get("failed", [])]
        measured = [t for t in self.targets if t["met"] is not None]
        met = sum(1 for t in measured if t["met"])
        run = self.run
        text = HEADER.format(
            cpu=run["cpu"], cores=run["cores"], system=run["system"], revision=run.get("revision", "unknown"),
            started=run["started"], finished=run.get("finished", "?"), scale=run.get("scale", "full"),
            cpus=", ".join(str(c) for c in run.get("cpus", [])) or "none",
            pinned="pinned with taskset" if run.get("pinned") else "not pinned (no taskset)",
            load_start=" ".join("%.2f" % x for x in run.get("load_average_at_start", [])),
            load_end=" ".join("%.2f" % x for x in run.get("load_average_at_end", [])),
            reps=run["repetitions"], min_time=run["min_time"], rounds=run.get("rounds", 1),
            inputs=run["inputs"])
        if run.get("scale") == "tiny":
            text += ("**A smoke run on tiny inputs: its figures show that every benchmark runs and passes its "
                     "checks, and nothing about speed.**\n\n")
        text += "## Targets\n\n%d of %d measured targets met in this run; %d not measured.\n\n" % (
            met, len(measured), len(self.targets) - len(measured))
        text += table(["target", "measured", "verdict",
                       "profile of pdev's side in this run: row, top 3 symbols (all: Profiles, below)"],
                      self.verdict_rows())
        if errors:
            text += "## Failed checks\n\n" + "\n".join("- " + e for e in errors) + "\n\n"
        # The header points to this section, so the file is required.
        with open(BOTTLENECKS, encoding="utf-8") as f:
            text += ("## Known bottlenecks\n\nWritten by hand (bench/known_bottlenecks.md), current with the "
                     "code; not figures of this run.\n\n" + f.read().strip() + "\n\n")
        text += "## Results\n\n" + "".join(sections)
        os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
        with open(output, "w", encoding="utf-8") as f:
            f.write(text.rstrip("\n") + "\n")


HEADER = """# Benchmarks

<!-- Generated by bench/report.py from one run of bench/run_benchmarks.py; `make bench` rewrites it. -->

Every figure, ratio and verdict below was measured by the run described
here, and by nothing else. What is known about the missed targets, written
by hand and kept current with the code, with the command that shows each
cost, is in [Known bottlenecks](#known-bottlenecks); it is not figures of
this run.

What is measured: loading JSON data sets into the tree-node store, first
from file in fresh processes and then in steady state, against other JSON
libraries, with the peak memory of a load; `get_child` against a hash map,
a flat open-addressing table and a linear scan; the parse of die models'
category data, alone, in a row and as `pdev check` (its time, throughput
and peak memory); the first category question through the question-level
library against the manager's own parse, and the resident memory after
every category question of a database; cached category lookups against a
caller's own cache, from one thread and from several; category questions
from Python against the same questions from C++, and from Python threads;
the VID computation; start-up. Every
benchmark checks its answers (a wrong result fails the run with a non-zero
exit status), so no figure comes from a fast wrong path.

How: Google Benchmark programs run {reps} repetitions of each benchmark
(unless its command says otherwise), each at least {min_time} s, in random
interleaved order, so that pdev and the other side of each ratio take turns
in one process. A ratio pairs the two sides of one process (or, for the
fresh-process measurements, of one round); ranges in parentheses are over
repetitions, processes or rounds as each table says. Fresh-process
measurements ran {rounds} rounds. The inputs come from `bench/gen_inputs.py`
at three sizes each, so that the growth of cost with work shows.

Reproduce everything with `make bench` (optimised build, inputs, runs, this
file), one row with the command in its table (from the project root; the
generated inputs are in `{inputs}`). The Debian package of Google Benchmark
prints "Library was built as DEBUG": that is the benchmark library's own
build, not the code measured, which is built with `CMAKE_BUILD_TYPE=Release`
and `-g` (preset `bench`; debugging information changes no code and lets a
profile name source lines).

This run: revision {revision}, inputs at scale {scale}; {cpu}, {cores} cores;
{system}; {pinned} to CPU {cpus} (single-threaded programs on the first);
load average {load_start} at the start, {load_end} at the end; from
{started} to {finished}.

"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--results", default=os.path.join(ROOT, "build", "bench", "bench-results"))
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.results, "run.json")):
        print("report: no results in %s (run bench/run_benchmarks.py first)" % args.results)
        return 1
    REPORT(args.results).write(args.output)
    print("report: wrote %s" % os.path.relpath(args.output, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
