#!/usr/bin/python3
"""bcrread-batch against bcrread on a folder of pages.

    bench/batch_bench.py DIR [--build build] [--repeats 3] [--million]

Pages per second past start-up come from two runs, all pages and the first
10: (N - 10) / (time(N) - time(10)); start-up is time(10) less the 10 pages
at that rate. Runs alternate between the programs and the fastest of the
repeats counts (the machine may be shared). Also: 2 local workers against 1,
resuming a finished run, and with --million the client's peak memory for a
list of one million missing files.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

PYTHON = "/usr/bin/python3"
IMAGE_SUFFIXES = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".pdf", ".bmp", ".pnm", ".gif",
                  ".webp"}

# Runs bcrread.batch.main in this process and prints the peak memory of the
# process (the client only) on the last line of standard error.
PEAK_WRAPPER = """
import resource, sys
from bcrread.batch import main
status = main(sys.argv[1:])
sys.stderr.write("peak-kb %d\\n" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
sys.exit(status)
"""


def timed(command, env):
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    if run.returncode not in (0, 1):
        sys.exit(f"{command[:3]} failed ({run.returncode}): {run.stderr.decode()[-2000:]}")
    return elapsed


def best(values):
    return min(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("pages", type=Path)
    parser.add_argument("--build", type=Path, default=Path(__file__).resolve().parents[1] / "build")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--million", action="store_true",
                        help="also the client's memory for one million missing files")
    args = parser.parse_args()

    cli = str(args.build / "tools" / "bcrread")
    env = dict(os.environ, PYTHONPATH=str(args.build / "python"))
    batch = [PYTHON, "-m", "bcrread.batch", "-q"]
    files = sorted(str(p) for p in args.pages.iterdir() if p.suffix.lower() in IMAGE_SUFFIXES)
    small = files[:10]
    work = Path(tempfile.mkdtemp(prefix="batch-bench-"))
    times = {}

    def record(name, seconds):
        times.setdefault(name, []).append(seconds)

    try:
        for repeat in range(args.repeats):
            for label, chosen in (("all", files), ("ten", small)):
                record(f"cli2-{label}", timed([cli, "-q", "-j", "2", *chosen], env))
                for jobs in (2, 1):
                    out = work / f"out-{jobs}-{label}-{repeat}"
                    record(f"batch{jobs}-{label}",
                           timed(batch + ["-j", str(jobs), "--out", str(out), *chosen], env))
            out = work / f"out-2-all-{repeat}"
            record("resume", timed(batch + ["-j", "2", "--out", str(out), *files], env))
        report(times, len(files), len(small))
        if args.million:
            million(work, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def rate(times, name, n_all, n_small):
    return (n_all - n_small) / (best(times[f"{name}-all"]) - best(times[f"{name}-ten"]))


def report(times, n_all, n_small):
    cli = rate(times, "cli2", n_all, n_small)
    two = rate(times, "batch2", n_all, n_small)
    one = rate(times, "batch1", n_all, n_small)
    startup = best(times["batch2-ten"]) - n_small / two
    resume = best(times["resume"])
    print(f"pages: {n_all} (and the first {n_small} for start-up); best of "
          f"{len(times['resume'])} alternating runs")
    for name, values in sorted(times.items()):
        print(f"  {name:12s} " + " ".join(f"{v:7.2f}s" for v in values))
    rows = [
        ("bcrread -j 2 pages/s", f"{cli:.2f}", ""),
        ("bcrread-batch -j 2 pages/s", f"{two:.2f}", f"{100 * two / cli:.1f} % (goal >= 95 %)"),
        ("bcrread-batch start-up", f"{startup:.2f} s", "goal < 2 s"),
        ("bcrread-batch -j 1 pages/s", f"{one:.2f}", f"2 workers {two / one:.2f}x (goal >= 1.8x)"),
        ("resume a finished run", f"{resume:.2f} s", "goal < 1 s"),
    ]
    for name, value, goal in rows:
        print(f"{name:28s} {value:>10s}   {goal}")


def million(work, env):
    listing = work / "million.txt"
    with open(listing, "w") as stream:
        for n in range(1_000_000):
            stream.write(f"{work}/missing/{n // 1000:04d}/page-{n:07d}.tif\n")
    command = [PYTHON, "-c", PEAK_WRAPPER, "-q", "-j", "1", "--out", str(work / "million-out"),
               f"@{listing}"]
    start = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    peak = int(run.stderr.decode().strip().splitlines()[-1].split()[1]) / 1024
    rows = sum(1 for _ in open(work / "million-out" / "pages.jsonl"))
    print(f"{'one million missing files':28s} {peak:8.1f} MB   client peak (goal < 200 MB); "
          f"{rows} rows in {elapsed:.1f} s, exit {run.returncode}")


if __name__ == "__main__":
    main()
