#!/usr/bin/env python3
"""Category questions from Python: what one costs against the same question
from C++ (bench/pdev_python_twin_bench.cpp), and how single and batch calls
go from several threads. run_benchmarks.py starts one process per sample,
every method once per round in a shuffled order, and pairs them by round.

    python_category_bench.py single DIE SECONDS
    python_category_bench.py threads FORM THREADS DIE SECONDS

The questions are those of the C++ twin: every (topcell, molecule) of DIE's
die model (the generated database of $PDEV_BENCH_INPUTS, family "fam",
configuration "cfg"), sorted, visited with the same stride. Before any
timing the die model is parsed and every sample of DIE in the manifest is
asked, its path compared with the manifest's; a mismatch prints "ok": false
and exits 1.

single: Family.category(die, topcell, molecule, {}, "cfg") over the
questions, one thread, passes timed until SECONDS have gone: ns per
question.

threads: THREADS threads, each from its own place in the questions, for
SECONDS (wall time): FORM single asks one Family.category per question;
FORM batch asks Family.categories of every question at once, a batch per
call, each answer a distinct one; FORM design asks batches of as many
instances over the first 64 questions, repeated as a design repeats its
cells. Questions per second, the total over the threads.

Prints one JSON object on stdout.
"""

import json
import math
import os
import sys
import threading
import time

import pdev


def manifest():
    with open(os.path.join(os.environ["PDEV_BENCH_INPUTS"], "manifest.json"), encoding="utf-8") as f:
        return json.load(f)


def visiting_order(count):
    """As pdev_python_twin_bench.cpp: the first odd stride from 7919 that
    shares no factor with the count."""
    stride = 7919
    while math.gcd(stride, count) != 1:
        stride += 2
    return [(i * stride) % count for i in range(count)]


def set_up(die):
    info = manifest()
    family = pdev.Database(info["db"]["root"]).family("fam")
    model = family.die_model(die, "cfg")
    ordered = [(topcell, molecule) for topcell in model.topcells() for molecule in model.molecules(topcell)]
    questions = [ordered[i] for i in visiting_order(len(ordered))]
    wrong = ""
    for sample in info["db"]["dies"][die]["samples"]:
        path = family.category(die, sample["topcell"], sample["molecule"], sample.get("attributes", {}), "cfg")
        if [c.name for c in path.path] != sample["path"]:
            wrong = "%s/%s: %s, expected %s" % (sample["topcell"], sample["molecule"],
                                                 "/".join(c.name for c in path.path), "/".join(sample["path"]))
            break
    if wrong:
        print("BENCHMARK CHECK FAILED: " + wrong, file=sys.stderr)
    return family, questions, wrong


def single(die, seconds):
    family, questions, wrong = set_up(die)
    category, none = family.category, {}
    asked = 0
    start = time.perf_counter()
    while True:
        for topcell, molecule in questions:
            category(die, topcell, molecule, none, "cfg")
        asked += len(questions)
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            break
    return {"method": "single", "die": die, "questions": len(questions), "asked": asked,
            "ns_per_question": elapsed * 1e9 / asked, "ok": not wrong}


def threads(form, count, die, seconds):
    family, questions, wrong = set_up(die)
    instances = [(die, topcell, molecule) for topcell, molecule in questions]
    if form == "design":
        instances = [instances[i % min(64, len(instances))] for i in range(len(instances))]
    asked = [0] * count
    stop = threading.Event()
    ready = threading.Barrier(count + 1)

    def worker(index):
        # Each thread from its own place, so that they do not ask in step.
        start = index * len(instances) // count
        mine = instances[start:] + instances[:start]
        category, none = family.category, {}
        ready.wait()
        done = 0
        if form in ("batch", "design"):
            while not stop.is_set():
                done += len(family.categories(mine, "cfg"))
        else:
            while not stop.is_set():
                for d, topcell, molecule in mine:
                    category(d, topcell, molecule, none, "cfg")
                done += len(mine)
        asked[index] = done

    workers = [threading.Thread(target=worker, args=(i,)) for i in range(count)]
    for thread in workers:
        thread.start()
    ready.wait()
    start = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for thread in workers:
        thread.join()
    elapsed = time.perf_counter() - start
    return {"method": form, "threads": count, "die": die, "questions": len(questions), "asked": sum(asked),
            "seconds": elapsed, "questions_per_second": sum(asked) / elapsed, "ok": not wrong}


def main(args):
    if len(args) == 3 and args[0] == "single":
        record = single(args[1], float(args[2]))
    elif len(args) == 5 and args[0] == "threads" and args[1] in ("single", "batch", "design"):
        record = threads(args[1], int(args[2]), args[3], float(args[4]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(json.dumps(record))
    return 0 if record["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
