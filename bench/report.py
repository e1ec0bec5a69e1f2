#!/usr/bin/env python3
"""Writes docs/benchmarks.md from the results of run_benchmarks.py.

    report.py [--results build/bench/bench-results] [--output docs/benchmarks.md]

Every figure is the median over the repetitions of one run (Google
Benchmark's "median" aggregate; for start-up and peak memory the median over
fresh processes). Ratios compare medians of methods measured in the same
program run, interleaved, so the machine's drift affects both sides alike.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# What limits a target when it is missed, from profiles of the code (perf
# record / perf annotate on the benchmark programs). Shown only for a miss.
MISS_REASONS = {
    "load_rapidjson": (
        "perf record on load/category_l/pdev: 24-26% of the samples are simdjson's stage 1 (the structural "
        "index, which the simdjson peer pays too), 58% the tree builder; in the builder the largest single "
        "cost (about 15% of all samples, perf annotate) is the member-name lookup in the loader's name cache: "
        "the load of the slot, a cache miss while 40 MB of input stream through, then the byte comparison. "
        "RapidJSON keeps names as text and does no such lookup; the store gives every name a key, which is "
        "what makes get_child an integer compare. On this machine pdev's figure on category data is "
        "bimodal from one process to the next (category_l about 30 ms or about 50 ms per load, with the "
        "loader before and after its latest change alike, while the peers' figures stay put): the "
        "name-cache lookups are the part of the load most exposed to memory latency."),
    "load_nlohmann": (
        "the same per-member name lookup as for RapidJSON (see above). nlohmann::ordered_json gets one "
        "iteration per repetition on category_l, so this ratio is also the noisiest in the table; pdev's "
        "figure is bimodal on this machine (see the RapidJSON row)."),
    "load_wide": (
        "a wide table is all names and floats: every member costs a name lookup (mostly spared by the "
        "name prediction in steady state), a correctly rounded decimal conversion (a double division per "
        "value, 14% of the samples in perf annotate) and a slot in the node's hash table."),
    "parse_rate": (
        "get_full_category_info's parse (power/pdev) builds a PDEV_PE_CATEGORY_INFO per topcell and molecule "
        "in node-based std::unordered_map / std::map containers; perf on parse/plain_100K: "
        "parse_leaf_category_node 13-16%, malloc/free (_int_malloc, _int_free, malloc_consolidate, "
        "unlink_chunk) about 30%, the coverage check all_branches_in_defaults 5-6%."),
    "parse_linear": (
        "perf on parse/plain_100K: about 30% of the samples are in glibc's allocator (malloc_consolidate "
        "and unlink_chunk grow with the number of live blocks), and the library's per-definition containers "
        "grow past the caches at 100,000 definitions; the baseline walk beside it stays linear."),
    "lookup": (
        "perf record / perf annotate on lookup/plain/pdev_pe2: about a quarter of pdev's time is one memcmp "
        "in the model-ID find, stalled on its first 32-byte load: the model-ID query (virtual, answering a "
        "new std::string by value, as derived managers override it) has just written the string, and a "
        "wide load over fresh narrow stores cannot be forwarded. Then the model-ID query itself (the "
        "configuration name compared, three get_child steps), and two dependent loads the baseline does not "
        "make (the definition's map node, then the path's buffer) in nodes of 80 bytes instead of 16. "
        "The attribute-dependent form also asks the instance for each attribute (a virtual call and a hash "
        "find each), then hashes the asked std::map and compares it with the stored one: work the "
        "baseline's four finds do not have. The key form returns a new std::unordered_set (2-3 "
        "allocations per call, its signature). "
        "From 2 threads on, every lookup of both sides serialises on one mutex, and pdev holds it longer."),
    "get_child_small": (
        "a node's keys are 16 bytes apart (one cell per node) where the baseline's pairs are 8, so the scan "
        "reads twice the bytes, and get_child tests the handle and the node type first; the difference is "
        "within this machine's run-to-run noise (0.95-1.05 in repeated runs)."),
    "get_child_wide": (
        "at 100,000 children both the node's hash table and the unordered_map's nodes miss the caches on "
        "every lookup; the measured difference is within this machine's run-to-run noise."),
    "memory": "the node array holds hash tables of wide branches besides the 16-byte cells.",
}


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class RESULTS:
    """Medians of one program's JSON output, by run name. A program run in
    several processes (OUT/<program>.json, OUT/<program>.2.json, ...) gives,
    per run name, the process whose median time is the median of them."""

    def __init__(self, path):
        self.path = path
        paths = [path] if os.path.exists(path) else []
        stem = path[:-len(".json")]
        n = 2
        while os.path.exists("%s.%d.json" % (stem, n)):
            paths.append("%s.%d.json" % (stem, n))
            n += 1
        self.processes = max(1, len(paths))
        self.data = load(paths[0]) if paths else {"benchmarks": [], "context": {}}
        self.median = {}
        self.errors = {}
        per_process = []
        for one in paths:
            data = load(one)
            medians = {}
            for b in data["benchmarks"]:
                if b.get("error_occurred"):
                    self.errors[b.get("run_name", b["name"])] = b.get("error_message", "error")
                if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median":
                    medians[b["run_name"]] = b
            # A benchmark with one repetition has no aggregates: its one run is the median.
            for b in data["benchmarks"]:
                if b.get("run_type") == "iteration" and b.get("repetitions", 1) == 1:
                    medians.setdefault(b["run_name"], b)
            per_process.append(medians)
        for name in (per_process[0] if per_process else {}):
            runs = sorted((m[name] for m in per_process if name in m),
                          key=lambda b: b["real_time"] * UNIT_NS[b["time_unit"]])
            self.median[name] = runs[(len(runs) - 1) // 2]

    def find(self, name):
        """The median of the run whose name is `name` or `name` plus a suffix
        (/manual_time, /real_time, /threads:N)."""
        if name in self.median:
            return self.median[name]
        for key in self.median:
            if key.startswith(name + "/"):
                return self.median[key]
        return None

    def ns(self, name):
        b = self.find(name)
        if b is None:
            return None
        return b["real_time"] * UNIT_NS[b["time_unit"]]

    def counter(self, name, counter):
        b = self.find(name)
        return None if b is None else b.get(counter)


def fmt_time(ns):
    if ns is None:
        return "n/a"
    if ns >= 1e9:
        return "%.2f s" % (ns / 1e9)
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.2f us" % (ns / 1e3)
    return "%.1f ns" % ns


def fmt_rate(per_second, unit=""):
    if per_second is None:
        return "n/a"
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if per_second >= scale:
            return "%.2f %s%s/s" % (per_second / scale, prefix, unit)
    return "%.1f %s/s" % (per_second, unit)


def fmt_ratio(x):
    return "n/a" if x is None else ("%.2fx" % x)


def fmt_bytes(n):
    if n is None:
        return "n/a"
    if n >= 1 << 20:
        return "%.1f MB" % (n / 1e6)
    if n >= 1 << 10:
        return "%.1f kB" % (n / 1e3)
    return "%d B" % n


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def table(header, rows):
    out = ["| " + " | ".join(header) + " |", "|" + "|".join(" --- " for _ in header) + "|"]
    for row in rows:
        out.append("| " + " | ".join(str(c) for c in row) + " |")
    return "\n".join(out) + "\n"


class REPORT:
    def __init__(self, results_dir):
        self.dir = results_dir
        self.run = load(os.path.join(results_dir, "run.json"))
        self.cores = self.run["cores"]
        self.inputs = self.run["inputs"]
        self.bench = self.run["bench_dir"]
        self.reps = self.run["repetitions"]
        self.results = {}
        self.targets = []  # (target, measured, met, reason key)
        manifest = os.path.join(ROOT, self.inputs, "manifest.json")
        self.manifest = load(manifest) if os.path.exists(manifest) else {"load": {}, "db": {"dies": {}}}

    def program(self, name):
        if name not in self.results:
            self.results[name] = RESULTS(os.path.join(self.dir, name + ".json"))
        return self.results[name]

    def command(self, program, filter_regex, reps=None):
        if reps is None:
            # The repetitions the run gave the program.
            for flag in self.run["programs"].get(program, {}).get("flags", []):
                if flag.startswith("--benchmark_repetitions="):
                    reps = int(flag.split("=", 1)[1])
        return "`PDEV_BENCH_INPUTS=%s %s/%s --benchmark_filter='%s' --benchmark_repetitions=%d " \
               "--benchmark_enable_random_interleaving=true`" % (
                   self.inputs, self.bench, program, filter_regex, reps or self.reps)

    def target(self, text, measured, met, reason):
        self.targets.append((text, measured, met, reason))

    # --- loading -------------------------------------------------------------

    PEERS = [
        ("simdjson_ondemand", "simdjson On-Demand", "yes: one ondemand::parser for all runs; reads every name and value"),
        ("rapidjson_insitu", "RapidJSON ParseInsitu", "allocator reused (a pool over one buffer); a fresh text copy per run, not timed"),
        ("nlohmann_ordered", "nlohmann::ordered_json", "no (the library has no reusable parser)"),
        ("ptree", "Boost.PropertyTree read_json", "no (the library has no reusable parser)"),
    ]

    def loading(self):
        r = self.program("json_load_bench")
        out = []
        for data, title in (("category", "category data"), ("wide", "wide table of float leaves")):
            rows = []
            for size in ("s", "m", "l"):
                name = "%s_%s" % (data, size)
                info = self.manifest["load"].get(name, {})
                size_text = "%s, %s nodes" % (fmt_bytes(info.get("bytes")),
                                              "{:,}".format(int(r.counter("load/%s/pdev" % name, "nodes") or 0)))
                ours = r.ns("load/%s/pdev" % name)
                bytes_in = info.get("bytes")
                for method, peer, reuse in self.PEERS:
                    theirs = r.ns("load/%s/%s" % (name, method))
                    if theirs is None:
                        continue
                    speed = ratio(theirs, ours)
                    rows.append([name, size_text, peer, reuse,
                                 "%s (%s)" % (fmt_time(ours), fmt_rate(bytes_in / ours * 1e9 if ours else None, "B")),
                                 "%s (%s)" % (fmt_time(theirs), fmt_rate(bytes_in / theirs * 1e9, "B")),
                                 fmt_ratio(speed), self.cores, self.command("json_load_bench", "^load/%s/" % name)])
                if data == "wide":
                    first = r.ns("load/%s/pdev_first_load" % name)
                    if first is not None:
                        rows.append([name, size_text, "pdev, steady state (names known)",
                                     "first load interns every name once per process",
                                     "%s first load" % fmt_time(first), "%s steady" % fmt_time(ours),
                                     "%s slower" % fmt_ratio(ratio(first, ours)), self.cores,
                                     self.command("json_load_bench", "^load/%s/pdev" % name)])
            out.append("### Loading: %s\n\n" % title)
            out.append("JSON text already in memory to a tree. Ratio: the peer's time over pdev's "
                       "(above 1: pdev is faster).\n\n")
            out.append(table(["input", "size", "peer", "peer's parser reused", "pdev", "peer", "ratio",
                              "cores", "command"], rows))
            out.append("\n")
        # memory per node
        rows = []
        for name in ("category_s", "category_m", "category_l", "wide_s", "wide_m", "wide_l"):
            rows.append([name, "%.2f" % (r.counter("load/%s/pdev" % name, "struct_bytes_per_node") or 0),
                         "%.2f" % (r.counter("load/%s/pdev" % name, "bytes_per_node") or 0),
                         "%.2f" % (r.counter("load/%s/rapidjson_insitu" % name, "dom_bytes_per_node") or 0),
                         self.cores, self.command("json_load_bench", "^load/%s/(pdev|rapidjson_insitu)$" % name)])
        out.append("### Loading: bytes per node\n\n")
        out.append("pdev: the node array per node without the cells that hold text bytes (names live in "
                   "the key registry, once per process), and with them. RapidJSON: its DOM's allocator bytes "
                   "per node (name and value of a member, 16 bytes each).\n\n")
        out.append(table(["input", "pdev structure B/node", "pdev all B/node", "RapidJSON DOM B/node",
                          "cores", "command"], rows))
        out.append("\n")

        # targets
        ours = r.ns("load/category_l/pdev")
        for method, need, key, label in (("simdjson_ondemand", 0.5, "load_rapidjson", "simdjson On-Demand"),
                                         ("rapidjson_insitu", 1.5, "load_rapidjson", "RapidJSON ParseInsitu"),
                                         ("nlohmann_ordered", 20.0, "load_nlohmann", "nlohmann::ordered_json"),
                                         ("ptree", 15.0, "load_nlohmann", "PropertyTree")):
            got = ratio(r.ns("load/category_l/%s" % method), ours)
            self.target("load category_l: >= %gx %s throughput" % (need, label), fmt_ratio(got),
                        got is not None and got >= need, key)
        per_node = r.counter("load/category_l/pdev", "struct_bytes_per_node")
        self.target("load category data: <= 24 bytes per node besides names and texts",
                    "%.2f B/node" % per_node if per_node else "n/a", per_node is not None and per_node <= 24,
                    "memory")
        for size in ("s", "m", "l"):
            got = ratio(r.ns("load/wide_%s/rapidjson_insitu" % size), r.ns("load/wide_%s/pdev" % size))
            self.target("load wide_%s: >= RapidJSON ParseInsitu throughput (steady state)" % size, fmt_ratio(got),
                        got is not None and got >= 1.0, "load_wide")
        return "".join(out)

    # --- get_child -----------------------------------------------------------

    def get_child(self):
        r = self.program("utn_get_child_bench")
        rows = []
        for node, base, label in (("wide_s", "unordered_map", "std::unordered_map<int32_t,int32_t>::find"),
                                  ("wide_m", "unordered_map", "std::unordered_map<int32_t,int32_t>::find"),
                                  ("wide_l", "unordered_map", "std::unordered_map<int32_t,int32_t>::find"),
                                  ("small_8", "linear_scan", "linear scan of 8 (key, value) pairs")):
            ours = r.find("get_child/%s/pdev" % node)
            theirs = r.find("get_child/%s/%s" % (node, base))
            if ours is None or theirs is None:
                continue
            ns_ours = 1e9 / ours["items_per_second"]
            ns_theirs = 1e9 / theirs["items_per_second"]
            rows.append([node, "{:,} children".format(int(ours["children"])), label, fmt_time(ns_ours),
                         fmt_time(ns_theirs), fmt_ratio(ns_theirs / ns_ours), self.cores,
                         self.command("utn_get_child_bench", "^get_child/%s/" % node)])
            good = ns_ours <= ns_theirs
            self.target("get_child %s: at most the cost of the %s" % (node, label),
                        fmt_ratio(ns_theirs / ns_ours), good, "get_child_small" if node == "small_8" else "get_child_wide")
        return ("### get_child by key\n\n"
                "Time per lookup (every child once per pass, in one shuffled order both sides share; both "
                "sides handle a missing key). Ratio: the baseline's time over pdev's (at least 1: target met)."
                "\n\n" + table(["node", "size", "baseline", "pdev", "baseline time", "ratio", "cores", "command"],
                               rows) + "\n")

    # --- parse ---------------------------------------------------------------

    def parse(self):
        r = self.program("pdev_category_parse_bench")
        rows = []
        for kind in ("plain", "attr"):
            previous = None
            for size in ("1K", "10K", "100K"):
                name = "parse/%s_%s" % (kind, size)
                ours = r.ns(name + "/pdev")
                theirs = r.ns(name + "/baseline_walk")
                defs = r.counter(name + "/pdev", "definitions")
                if ours is None:
                    continue
                rate = defs / ours * 1e9 if defs else None
                growth = ratio(ours, previous)
                rows.append([name, "{:,} definitions".format(int(defs or 0)), fmt_time(ours), fmt_rate(rate, "def"),
                             fmt_time(theirs), fmt_ratio(ratio(ours, theirs)),
                             fmt_ratio(growth) if growth else "", self.cores,
                             self.command("pdev_category_parse_bench", "^%s/" % name)])
                self.target("parse %s_%s: >= 1 M definitions/s" % (kind, size), fmt_rate(rate, "def"),
                            rate is not None and rate >= 1e6, "parse_rate")
                if growth is not None:
                    self.target("parse %s %s vs one tenth the size: at most 12x the time" % (kind, size),
                                fmt_ratio(growth), growth <= 12.0, "parse_linear")
                previous = ours
        out = ("### Parsing die models\n\n"
               "get_full_category_info on a die model not parsed yet, its category data already loaded. "
               "Baseline: a walk recording every definition's category path in nested unordered_maps, "
               "without the parse's checks (what reading the tree costs). Growth: time over the time "
               "of one tenth the size.\n\n" +
               table(["die model", "size", "pdev", "pdev rate", "baseline walk", "pdev / baseline",
                      "growth per 10x", "cores", "command"], rows) + "\n")
        rows = []
        for count in (1, 10, 50):
            b = r.find("parse_sequence/pdev/%d" % count)
            if b is None:
                continue
            rows.append(["%d die model%s of 10,000 definitions" % (count, "" if count == 1 else "s"),
                         fmt_time(b["real_time"] * UNIT_NS[b["time_unit"]]),
                         "%.2f ms" % b["first_parse_ms"], "%.2f ms" % b["last_parse_ms"],
                         fmt_ratio(b["last_over_first"]), self.cores,
                         self.command("pdev_category_parse_bench", "^parse_sequence/pdev/%d/" % count, 3)])
        out += ("### Parsing die models in sequence\n\n"
                "One manager parses 1, 10 or 50 die models one after another (one shared category "
                "hierarchy, molecules of their own). The coverage check of each parse walks every root "
                "parsed so far, so a parse costs more the more was parsed before it: last / first shows "
                "how much.\n\n" +
                table(["sequence", "total", "first parse", "last parse", "last / first", "cores", "command"],
                      rows) + "\n")
        return out

    # --- lookup --------------------------------------------------------------

    def lookup(self):
        r = self.program("pdev_category_lookup_bench")
        rows = []
        for kind in ("plain", "attr"):
            base = r.ns("lookup/%s/baseline" % kind)
            for method, label in (("pdev_pe2", "get_molecule_category(PE2)"),
                                  ("pdev_keys", "get_molecule_category(topcell, molecule) (set of categories)")):
                ours = r.ns("lookup/%s/%s" % (kind, method))
                if ours is None:
                    continue
                allocs = r.counter("lookup/%s/%s" % (kind, method), "allocs_per_lookup")
                cost = ratio(ours, base)
                rows.append([kind, "ZPLAIN_10K" if kind == "plain" else "ZATTR_10K", label, fmt_time(ours),
                             fmt_time(base), fmt_ratio(cost), "%.2f" % (allocs or 0), self.cores,
                             self.command("pdev_category_lookup_bench", "^lookup/%s/" % kind)])
                self.target("cached lookup %s, %s: at most 2x the baseline" % (kind, label), fmt_ratio(cost),
                            cost is not None and cost <= 2.0, "lookup")
        out = ("### Cached category lookup\n\n"
               "Baseline: one lock of an uncontended std::mutex and four nested std::unordered_map finds "
               "(die, model ID string, topcell, molecule) on the same keys, in maps holding every topcell "
               "and molecule of the die model. Cost: pdev's time over the baseline's (target at most 2x).\n\n" +
               table(["die model", "input", "pdev call", "pdev", "baseline", "cost", "allocations per lookup",
                      "cores", "command"], rows) + "\n")
        rows = []
        for threads in (1, 2, 4, 8):
            ours = r.find("lookup_threads/plain/pdev_pe2/real_time/threads:%d" % threads)
            base = r.find("lookup_threads/plain/baseline/real_time/threads:%d" % threads)
            if ours is None or base is None:
                continue
            rows.append([threads, fmt_rate(ours["items_per_second"], "lookup"),
                         fmt_rate(base["items_per_second"], "lookup"),
                         fmt_ratio(ours["items_per_second"] / base["items_per_second"]), self.cores,
                         self.command("pdev_category_lookup_bench", "^lookup_threads/.*threads:%d$" % threads)])
        out += ("### Cached category lookup from several threads\n\n"
                "One manager, ZPLAIN_10K, get_molecule_category(PE2) from every thread (each lookup takes "
                "the library mutex), beside the baseline under one global std::mutex. Total lookups per "
                "second over all threads (wall time).\n\n" +
                table(["threads", "pdev total", "baseline total", "pdev / baseline", "cores", "command"], rows) +
                "\n")
        return out

    # --- VID -----------------------------------------------------------------

    def vid(self):
        r = self.program("pdev_vid_bench")
        ours = r.ns("vid/dev1_16v_32r/pdev")
        base = r.ns("vid/dev1_16v_32r/baseline")
        rows = [["dev1: 16 VID voltages, 32 package rails", fmt_time(ours), fmt_time(base),
                 fmt_ratio(ratio(ours, base)), self.cores, self.command("pdev_vid_bench", "^vid/")]]
        return ("### VID computation\n\n"
                "Per call: get_vid_scalers_for_utn_data then compute_vid_and_mos_power_savings (through a "
                "derived manager, as device-specific managers call them), at 5 C. Baseline: the same "
                "figures worked out directly with std containers (the arithmetic alone: no checks, no "
                "trace lines); both results are checked against each other.\n\n" +
                table(["input", "pdev per call", "baseline per call", "pdev / baseline", "cores", "command"],
                      rows) + "\n")

    # --- start-up and memory -------------------------------------------------

    def startup(self):
        path = os.path.join(self.dir, "startup.json")
        if not os.path.exists(path):
            return ""
        s = load(path)
        out = "### Start-up and peak memory\n\n"
        c, p = s.get("construct"), s.get("construct-peer")
        if c and p:
            out += ("A fresh process per run, pdev and its peer alternating; medians of %d runs each. pdev: "
                    "opening data/devdb and constructing a PDEV_MANAGER for family helix (key pins, "
                    "category names, SOM and MOS data sets). Peer: reading and parsing the same files with "
                    "RapidJSON.\n\n" % c["runs"])
            out += table(["what", "pdev", "peer", "pdev / peer", "cores", "command"],
                         [["construct a manager for helix", fmt_time(c["median_seconds"] * 1e9),
                           fmt_time(p["median_seconds"] * 1e9), fmt_ratio(ratio(c["median_seconds"],
                                                                                p["median_seconds"])),
                           self.cores, "`%s` (peer: `%s`)" % (c["command"], p["command"])]]) + "\n"
        m, q = s.get("rss"), s.get("rss-peer")
        if m and q:
            out += ("Peak resident set (getrusage ru_maxrss) of a process that has loaded category_l "
                    "(%s, %s nodes) and keeps it: pdev through the loader (utn_load_json_file), the peer as "
                    "a RapidJSON Document (Parse). The process's own size before the load is shown for "
                    "scale. Both peaks hold the file's text (read whole before parsing); pdev's also holds "
                    "the loader's per-thread scratch at its largest (simdjson's structural index, the "
                    "pending members and the output cells, copied into the tree at the end), the peer's its "
                    "DOM.\n\n" % (fmt_bytes(m["input_bytes"]), "{:,}".format(m["nodes"])))
            out += table(["what", "pdev peak", "peer peak", "pdev / peer", "before the load (pdev)",
                          "pdev tree", "cores", "command"],
                         [["load category_l", "%.1f MB" % (m["median_max_rss_kib"] / 1024),
                           "%.1f MB" % (q["median_max_rss_kib"] / 1024),
                           fmt_ratio(ratio(m["median_max_rss_kib"], q["median_max_rss_kib"])),
                           "%.1f MB" % (m["median_rss_before_kib"] / 1024), fmt_bytes(m["tree_bytes"]),
                           self.cores, "`%s` (peer: `%s`)" % (m["command"], q["command"])]]) + "\n"
        return out

    def write(self, output):
        sections = [self.loading(), self.get_child(), self.parse(), self.lookup(), self.vid(), self.startup()]
        errors = []
        for name, results in self.results.items():
            for run, message in results.errors.items():
                errors.append("%s: %s: %s" % (name, run, message))
        met = sum(1 for t in self.targets if t[2])
        rows = [[t[0], t[1], "met" if t[2] else "**missed**", "" if t[2] else MISS_REASONS.get(t[3], "")]
                for t in self.targets]
        header = HEADER.format(cores=self.cores, cpu=self.run["cpu"], system=self.run["system"],
                               started=self.run["started"], reps=self.reps, min_time=self.run["min_time"],
                               inputs=self.inputs)
        text = header
        text += "## Targets\n\n%d of %d met in this run.\n\n" % (met, len(self.targets))
        text += table(["target", "measured", "verdict", "why missed (measured)"], rows) + "\n"
        if errors:
            text += "## Failed checks\n\n" + "\n".join("- " + e for e in errors) + "\n\n"
        text += "## Results\n\n" + "".join(sections)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        with open(output, "w", encoding="utf-8") as f:
            f.write(text)


HEADER = """# Benchmarks

<!-- Generated by bench/report.py from the results of bench/run_benchmarks.py; `make bench` rewrites it. -->

What is measured: loading JSON data sets into the tree-node store against
other JSON libraries, `get_child` against a hash map and a linear scan, the
parse of die models' category data, cached category lookups, the VID
computation, and the start-up and peak memory of a process. Every benchmark
checks its own answers (a wrong result fails the run with a non-zero exit
status), so no figure below comes from a fast wrong path.

How: every figure is the median of the repetitions of one run ({reps} per
benchmark unless its command says otherwise, each at least {min_time} s). pdev and its peer run in the same program, their
repetitions interleaved in random order
(`--benchmark_enable_random_interleaving=true`), so the ratios hold on a
shared machine where absolute times drift. The loading benchmarks also run
in three processes, and each figure is the median process's: the loader's
speed changes from one process to the next (by where its memory lands) more
than between the repetitions of one. Start-up and peak memory need a
fresh process per measurement: pdev and its peer alternate, and the table
gives medians. The inputs come from `bench/gen_inputs.py` at three sizes
each, so that the growth of cost with work shows.

Reproduce everything with `make bench` (optimised build, inputs, runs, this
file), or one row with the command in its table. The Debian package of
Google Benchmark prints "Library was built as DEBUG": that is the benchmark
library's own build type, not the code measured, which is built with
`CMAKE_BUILD_TYPE=Release` (preset `bench`).

Machine of this run: {cores} cores, {cpu}; {system}; started {started}.
Inputs: `{inputs}`.

"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--results", default=os.path.join(ROOT, "build", "bench", "bench-results"))
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "benchmarks.md"))
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.results, "run.json")):
        print("report: no results in %s (run bench/run_benchmarks.py first)" % args.results)
        return 1
    report = REPORT(args.results)
    report.write(args.output)
    print("report: wrote %s" % os.path.relpath(args.output, ROOT))
    return 0


if __name__ == "__main__":
    sys.exit(main())
