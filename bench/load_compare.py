#!/usr/bin/python3
"""Whole-process cost of a page: bcrread against ZXingReader (zxing-cpp) on the
same page files, in one run.

Usage:
    bench/load_compare.py [--pages DIR] [--limit N] [--bcrread PATH]
                          [--also NAME=PATH ...] [--rounds R]

Every page is read by `bcrread -q PAGE` (all symbologies) and by
`ZXingReader PAGE` (its defaults, all formats), each in a process of its own,
one after the other (the order alternates between rounds); the time of a page
is the wall time of its process, and each reader's median over the pages is
printed with bcrread's median over the peer's. Then bcrread reads all the
pages in one process with -j 1 and with -j 2: pages per second and their
ratio, with the CPU time per page and the share of a core each run got
(on a machine busy with other work -j 2 cannot scale beyond the cores it is
given). The peak resident memory of each single-page bcrread process, less
that of a process reading a tiny page, is printed in grey page sizes
(width x height bytes), without and with --annotate (the annotated picture
is drawn on a copy of one byte a pixel and written a row at a time).

--also NAME=PATH times another bcrread build alongside (e.g. the one before a
change). First, unless --no-decode is given, build/bench/bench_load runs its
per-format comparison of acquisition with a bare decode and its ratios are
printed, so that one run gives both comparisons. Defaults: pages in ../corpus-seed1, bcrread in build/tools, the peer
in ../shared/peers/zxing-cpp/example (all relative to the repository root).
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, ".."))
PEER = os.path.join(REPO, "..", "shared", "peers", "zxing-cpp", "example", "ZXingReader")


def run(argv, cpu=False):
    """Wall seconds and peak resident kilobytes of one process (and its CPU
    seconds when `cpu`)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.perf_counter() - start
    if cpu:
        return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime
    return wall, usage.ru_maxrss


def peak_kb(argv, tmp):
    """Peak resident kilobytes of a process, as /usr/bin/time sees it (a
    child forked from this script would count the script's own memory)."""
    out = os.path.join(tmp, "peak.txt")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", out] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        return int(f.read().split()[-1])


def page_pixels(path):
    """Width x height of a PNG or JPEG page, from its header."""
    with open(path, "rb") as f:
        data = f.read(1 << 16)
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        w, h = struct.unpack(">II", data[16:24])
        return w * h
    pos = 2
    while pos + 9 < len(data):
        if data[pos] != 0xFF:
            pos += 1
            continue
        marker = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[pos + 5:pos + 9])
            return w * h
        pos += 2 + length
    return 0


def tiny_page(directory):
    """A 16 x 16 white PGM: the memory of a process that holds no page."""
    path = os.path.join(directory, "tiny.pgm")
    with open(path, "wb") as f:
        f.write(b"P5\n16 16\n255\n" + b"\xff" * 256)
    return path


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--pages", default=os.path.join(REPO, "..", "corpus-seed1"))
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--bcrread", default=os.path.join(REPO, "build", "tools", "bcrread"))
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--no-decode", action="store_true")
    args = ap.parse_args()

    bench = os.path.join(REPO, "build", "bench", "bench_load")
    if not args.no_decode and os.access(bench, os.X_OK):
        out = subprocess.run([bench, "--benchmark_filter=BM_BareDecode|BM_Acquire",
                              "--benchmark_min_time=1", "--benchmark_color=false"],
                             capture_output=True, text=True).stdout
        print(out[out.find("Acquisition over bare decode"):].rstrip() + "\n")

    pages = sorted(os.path.join(args.pages, n) for n in os.listdir(args.pages)
                   if n.endswith((".png", ".jpg")))
    if args.limit:
        pages = pages[:args.limit]
    if not pages:
        sys.exit("no pages in " + args.pages)
    readers = [("bcrread", args.bcrread)] + [tuple(a.split("=", 1)) for a in args.also]
    for name, path in readers + [("ZXingReader", PEER)]:
        if not os.access(path, os.X_OK):
            sys.exit(f"{name} not found at {path}")

    times = {name: [] for name, _ in readers}
    times["ZXingReader"] = []
    peaks = {name: [] for name, _ in readers}
    annotated = {name: [] for name, _ in readers}
    with tempfile.TemporaryDirectory() as tmp:
        tiny = tiny_page(tmp)
        base = {name: min(peak_kb([path, "-q", tiny], tmp) for _ in range(3))
                for name, path in readers}
        for r in range(args.rounds):
            for i, page in enumerate(pages):
                order = readers + [("ZXingReader", PEER)]
                if (i + r) % 2:
                    order.reverse()
                for name, path in order:
                    argv = [path, page] if name == "ZXingReader" else [path, "-q", page]
                    seconds, _ = run(argv)
                    times[name].append(seconds)
        for name, path in readers:
            for page in pages:
                pixels = page_pixels(page)
                if pixels:
                    kb = peak_kb([path, "-q", page], tmp)
                    peaks[name].append((kb - base[name]) * 1024.0 / pixels)
                    pictures = os.path.join(tmp, "annotated")
                    kb = peak_kb([path, "-q", "--annotate", pictures, page], tmp)
                    annotated[name].append((kb - base[name]) * 1024.0 / pixels)

    peer = statistics.median(times["ZXingReader"])
    print(f"{len(pages)} pages from {args.pages}, {args.rounds} round(s)")
    print(f"{'reader':<14} {'median ms/page':>15} {'over ZXingReader':>17} "
          f"{'peak pages (median/max)':>24} {'with --annotate':>16}")
    print(f"{'ZXingReader':<14} {peer * 1000:15.1f} {1.0:17.2f}")
    for name, _ in readers:
        m = statistics.median(times[name])
        p, a = peaks[name], annotated[name]
        print(f"{name:<14} {m * 1000:15.1f} {m / peer:17.2f} "
              f"{statistics.median(p):12.2f} /{max(p):5.2f} "
              f"{statistics.median(a):9.2f} /{max(a):5.2f}")

    for name, path in readers:
        rates = {}
        for jobs in (1, 2):
            seconds, _, cpu = run([path, "-q", "-j", str(jobs)] + pages, cpu=True)
            with tempfile.TemporaryDirectory() as tmp:
                kb = peak_kb([path, "-q", "-j", str(jobs)] + pages, tmp)
            rates[jobs] = len(pages) / seconds
            # The share of the cores the run got: on a busy machine -j 2
            # cannot go faster than the cores it is given.
            print(f"{name} -j {jobs}: {rates[jobs]:.2f} pages/s, peak {kb / 1024:.0f} MB, "
                  f"{cpu / len(pages) * 1000:.0f} CPU ms/page, {100 * cpu / seconds:.0f}% CPU")
        print(f"{name} -j 2 over -j 1: {rates[2] / rates[1]:.2f}x")


if __name__ == "__main__":
    main()
