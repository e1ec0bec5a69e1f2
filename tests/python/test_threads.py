"""pdev from several Python threads: calls release the GIL while the
library works, and concurrent questions get the answers a single thread
gets."""

import json
import pathlib
import subprocess
import sys
import threading
import time

import pytest

import pdev
from conftest import SAMPLE_DATABASE

FIGURES_TEXT = (SAMPLE_DATABASE / "helix" / "examples" / "hx4510_power_0c.json").read_text()

def count_while_reading(path: pathlib.Path):
    """Reads power figures from the large file `path` while another thread
    counts. The count goes on during the read only when the library works on
    the text without holding the GIL."""
    counted = [0]
    stop = threading.Event()

    def counter():
        while not stop.is_set():
            counted[0] += 1

    thread = threading.Thread(target=counter)
    thread.start()
    while counted[0] == 0:
        time.sleep(0.001)
    before = counted[0]
    started = time.monotonic()
    figures = pdev.read_power_figures(path)
    seconds = time.monotonic() - started
    during = counted[0] - before
    stop.set()
    thread.join()
    return {"static_power_w": sorted(figures.static_power_w), "seconds": seconds, "counted": during}


def test_a_call_releases_the_gil_while_the_library_works(tmp_path):
    # Every call releases the GIL in the same one place; this call shows it.
    # The figures padded with 64 MiB of blanks take the reader a while.
    figures = tmp_path / "figures.json"
    figures.write_text(FIGURES_TEXT + " " * (64 << 20))
    # In a process of its own, so that its threads meet no others.
    run = subprocess.run([sys.executable, __file__, str(figures)], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    outcome = json.loads(run.stdout)
    assert outcome["static_power_w"] == [805, 853, 950]
    assert outcome["seconds"] > 0.02, "the read was too quick to show anything"
    assert outcome["counted"] > 1000, f"the counter stood still for {outcome['seconds']:.3f} s: the GIL was held"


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
        # Batches: one long enough to be asked without the GIL, one short.
        lambda: helix.categories([("Z1801", "TOP_FABRIC", "LUT6")] * 600
                                 + [("Z1802", "TOP_FABRIC", "MMCM", {"CLKOUT_MODE": "FRACTIONAL"})]),
        lambda: helix.categories([("Z1801", "TOP_FABRIC", "LUTRAM", {"LUT_MODE": "ROM"}),
                                  ("Z1802", "TOP_FABRIC", "LUT7")]),  # an InputError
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
    print(json.dumps(count_while_reading(pathlib.Path(sys.argv[1]))))
