#!/usr/bin/env python3
"""Headless Chromium for pdev's pages: the rendered DOM of a page, or a
screenshot of it.

    headless_chromium.py dom PAGE.html              the DOM after the page's script ran, on stdout
    headless_chromium.py screenshot PAGE.html OUT.png [--size 1280x1600]

The browser is $PDEV_CHROMIUM, else chromium (or chromium-browser,
google-chrome) on PATH. Each run gets a fresh profile folder and the flags
that keep Chromium off the network (no background requests, updates or
sync): a page of pdev needs none. --no-sandbox only as root, where Chromium
won't start without it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

QUIET_FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--hide-scrollbars",
]
TIMEOUT_SECONDS = 60


def find_chromium():
    """The browser's path, or None when there is none."""
    given = os.environ.get("PDEV_CHROMIUM")
    if given:
        return shutil.which(given) or (given if os.access(given, os.X_OK) else None)
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def run_chromium(chromium, page, extra):
    """Runs the browser on `page` (a file) with `extra` flags; its stdout as text.
    RuntimeError with the browser's stderr when it fails."""
    url = Path(page).resolve().as_uri()
    with tempfile.TemporaryDirectory(prefix="pdev-chromium-") as profile:
        command = [chromium] + QUIET_FLAGS + [f"--user-data-dir={profile}"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.append("--no-sandbox")
        result = subprocess.run(command + extra + [url], capture_output=True, text=True,
                                timeout=TIMEOUT_SECONDS)
    if result.returncode != 0:
        raise RuntimeError(f"{chromium} failed (exit code {result.returncode}):\n{result.stderr}")
    return result.stdout


def dump_dom(chromium, page):
    """The page's DOM as HTML once it has loaded and its script has run."""
    return run_chromium(chromium, page, ["--dump-dom"])


def screenshot(chromium, page, output, width, height):
    """A PNG of the page's first width x height pixels."""
    output = Path(output).resolve()
    run_chromium(chromium, page, [f"--window-size={width},{height}", f"--screenshot={output}"])
    if not output.is_file():
        raise RuntimeError(f"{chromium} wrote no screenshot to {output}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="what", required=True)
    dom = sub.add_parser("dom")
    dom.add_argument("page")
    shot = sub.add_parser("screenshot")
    shot.add_argument("page")
    shot.add_argument("output")
    shot.add_argument("--size", default="1280x1600", help="WIDTHxHEIGHT in pixels")
    args = parser.parse_args()
    chromium = find_chromium()
    if chromium is None:
        sys.exit("headless_chromium: no chromium on PATH (scripts/install-deps installs it); "
                 "or set PDEV_CHROMIUM")
    if args.what == "dom":
        sys.stdout.write(dump_dom(chromium, args.page))
    else:
        width, _, height = args.size.partition("x")
        screenshot(chromium, args.page, args.output, int(width), int(height))


if __name__ == "__main__":
    main()
