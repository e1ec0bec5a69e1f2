"""pdev from several Python threads: calls release the GIL while the
library works, and concurrent questions get the answers a single thread
gets."""

import json
import os
import pathlib
import subprocess
import sys
import threading
import time

import pytest

import pdev
from conftest import SAMPLE_DATABASE

FIGURES_TEXT = (SAMPLE_DATABASE / "helix" / "examples" / "hx4510_power_0c.json").read_text()

def feed_while_reading(fifo: pathlib.Path):
    """Reads power figures from the FIFO `fifo` in a thread of its own, and
    meanwhile writes them into the FIFO from this thread. That works only
    when the reader waits for the text inside the library without holding
    the GIL; else neither thread can go on, for good. (read_power_figures
    reads whatever can be read, a FIFO too; the tree-node store's readers
    take regular files only.)"""
    outcome = {}

    def worker():
        try:
            outcome["answer"] = sorted(pdev.read_power_figures(fifo).static_power_w)
        except BaseException as error:  # handed to this thread
            outcome["error"] = error

    thread = threading.Thread(target=worker)
    thread.start()
    # Opening for writing succeeds once the library has opened the FIFO for
    # reading; until then try again (unless the reader failed before).
    descriptor = None
    while descriptor is None and thread.is_alive():
        try:
            descriptor = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.001)
    if descriptor is not None:
        os.set_blocking(descriptor, True)
        with os.fdopen(descriptor, "w") as pipe:
            pipe.write(FIGURES_TEXT)
    thread.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["answer"]


def test_a_call_releases_the_gil_while_the_library_works(tmp_path):
    # Every call releases the GIL in the same one place; this call shows it.
    fifo = tmp_path / "figures.json"
    os.mkfifo(fifo)
    # In a process of its own: a held GIL hangs it, and only a process can be
    # stopped from outside.
    try:
        run = subprocess.run([sys.executable, __file__, str(fifo)], capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail("read_power_figures held the GIL while it waited for its file")
    assert run.returncode == 0, run.stderr
    assert json.loads(run.stdout) == [805, 853, 950]


def questions(helix):
    """One question of each kind, the category ones first and on both dies;
    the first of them parses a die model."""
    return [
        lambda: helix.category("Z1802", "TOP_FABRIC", "MMCM", {"CLKOUT_MODE": "FRACTIONAL"}),
        lambda: helix.category("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "ROM"}),
        lambda: helix.molecule_categories("Z1801", "TOP_FABRIC", "DSP58"),
        lambda: helix.die_model("Z1802").category("TOP_FABRIC", "LUT6"),
        lambda: helix.topcells("Z1802"),
        lambda: helix.model_names("Z1801", "TOP_FABRIC"),
        lambda: helix.vid_table("hx4510", "SG_2", "PM_PRODUCTION", 0.0),
        lambda: helix.som_scalers("Z1801", "VCCINT_BUMP", "SG_2", "PM_PRODUCTION", "hx4510"),
        lambda: helix.mos_factors("hx4510", "SG_2", "PM_PRODUCTION", 850),
        lambda: helix.rail("hx4510", "VCCAUX_PM", path=["BANK_1", "AUX_LDO_1"]),
        lambda: helix.category("Z1802", "TOP_FABRIC", "LUT7"),  # an InputError
    ]


def answer(ask):
    try:
        return ask()
    except pdev.Error as error:
        return type(error), str(error)


def test_threads_asking_at_once_get_the_answers_one_thread_gets():
    helix = pdev.Database(SAMPLE_DATABASE).family("helix")
    threads, rounds = 8, 20
    start = threading.Barrier(threads)
    answers = [None] * threads

    def worker(index):
        asks = questions(helix)
        start.wait()
        # Each thread goes through the questions in its own order.
        answers[index] = [[answer(asks[(index + step) % len(asks)]) for step in range(len(asks))]
                          for _ in range(rounds)]

    workers = [threading.Thread(target=worker, args=(index,)) for index in range(threads)]
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()

    expected = [answer(ask) for ask in questions(helix)]
    for index, per_round in enumerate(answers):
        in_order = expected[index % len(expected):] + expected[:index % len(expected)]
        assert per_round == [in_order] * rounds, f"thread {index}"


if __name__ == "__main__":
    print(json.dumps(feed_while_reading(pathlib.Path(sys.argv[1]))))
