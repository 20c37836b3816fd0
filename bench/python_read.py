#!/usr/bin/python3
"""Cost of a page through the Python package bcrread against the same reads
in C++, and how reads on two threads scale.

Usage:
    bench/python_read.py [--pages DIR] [--build DIR] [--limit N] [--rounds R]
                         [--only files|memory|threads ...]

Three comparisons over the page files of DIR (PNG, JPEG, TIFF):

1. Files: bcrread.read_file(page) against bcrread reading the same page.
   CPU time, so that other work on the machine counts little. Each page's
   Python time is the least of R rounds over all pages (the rounds go
   through every page, so no page is in the component's file cache from the
   round before); each page's bcrread time is the least of R processes
   `bcrread -q --json PAGE`, less the median of R processes reading a tiny
   blank page (starting a process and loading the libraries). Medians over
   the pages and their ratio; then the whole folder in one bcrread process
   (-j 1) against one loop of read_file, total CPU per page and its ratio.
2. Images in memory: bcrread.read(numpy page) against bench_corpus_read's
   in-memory read through the detector library (bcrReadSymbols, the call
   read() makes): the least of R thread-CPU reads per page, medians over the
   pages and their ratio. Pages are made grey with PIL (the corpus pages are
   grey already, so both see the same pixels). Then the same comparison in
   this process, page by page and alternating: read() against the detector
   library's bcrReadSymbols called through ctypes on the same array.
3. Threads: read_file over every page on one thread and on two threads
   (wall time), after one unmeasured pass: pages per second and their
   ratio, with the share of a core the run got. A machine busy with other
   work gives two threads less than two cores; where the kernel shares the
   processors out by session (autogroups), a second thread gets no more
   time at all. Run it alone in a session of its own with a raised share:
       setsid sh -c 'echo -20 > /proc/self/autogroup; exec bench/python_read.py --only threads'
   (as root).

Defaults: pages in /work/corpus/seed1 when it exists, else ../corpus-seed1;
the build in build/ (build/python for the package, build/tools/bcrread,
build/bench/bench_corpus_read); all relative to the repository root.
"""

import argparse
import glob
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    default_pages = "/work/corpus/seed1"
    if not os.path.isdir(default_pages):
        default_pages = os.path.join(ROOT, "..", "corpus-seed1")
    parser.add_argument("--pages", default=default_pages)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", nargs="+", choices=["files", "memory", "threads"],
                        default=["files", "memory", "threads"])
    return parser.parse_args()


def page_files(folder, limit):
    files = sorted(os.path.abspath(f) for ext in ("png", "jpg", "tif")
                   for f in glob.glob(os.path.join(folder, "*." + ext)))
    return files[:limit] if limit else files


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def process_ms(command):
    """CPU milliseconds of one process running `command`."""
    before = children_cpu()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return (children_cpu() - before) * 1e3


def ratio_line(name, ours, theirs):
    return "%-44s %8.2f ms  %8.2f ms  %+6.1f %%" % (name, ours, theirs, (ours / theirs - 1) * 100)


def files_comparison(bcrread, cli, pages, rounds):
    from PIL import Image

    blank = os.path.join(tempfile.mkdtemp(), "blank.png")
    Image.new("L", (16, 16), 255).save(blank)
    start_ms = statistics.median(process_ms([cli, "-q", "--json", blank]) for _ in range(rounds))
    python_ms = {p: float("inf") for p in pages}
    cli_ms = {p: float("inf") for p in pages}
    bcrread.read_file(pages[0])  # loads the component once, as bcrread does at its start
    for _ in range(rounds):
        for page in pages:
            begin = time.process_time()
            bcrread.read_file(page)
            python_ms[page] = min(python_ms[page], (time.process_time() - begin) * 1e3)
            cli_ms[page] = min(cli_ms[page], process_ms([cli, "-q", "--json", page]) - start_ms)
    print("bcrread process start (tiny page): %.2f ms CPU, taken off each page" % start_ms)
    print(ratio_line("read_file vs bcrread, median per page",
                     statistics.median(python_ms.values()), statistics.median(cli_ms.values())))
    begin = time.process_time()
    for page in pages:
        bcrread.read_file(page)
    python_total = (time.process_time() - begin) * 1e3
    cli_total = process_ms([cli, "-q", "--json", "-j", "1", *pages]) - start_ms
    print(ratio_line("read_file vs bcrread, one run, CPU per page", python_total / len(pages),
                     cli_total / len(pages)))


def direct_reader(build):
    """bcrReadSymbols of the detector library called straight from ctypes
    on the same array: the read without the package around it."""
    import ctypes

    library = ctypes.CDLL(os.path.join(build, "detector", "libfennick.so"))
    codes = (ctypes.c_int32 * 10)(*range(1, 11))

    def read(pixels):
        records, count = ctypes.c_void_p(), ctypes.c_int32()
        library.bcrReadSymbols(pixels.ctypes.data_as(ctypes.c_void_p), pixels.shape[1],
                               pixels.shape[0], pixels.strides[0], codes, 10, 1, 0, 0, 0, 0,
                               ctypes.byref(records), ctypes.byref(count))
        library.bcrDeleteSymbolList(records, count)

    return read


def least_ms(call, pixels, rounds):
    best = float("inf")
    for _ in range(rounds):
        begin = time.thread_time()
        call(pixels)
        best = min(best, (time.thread_time() - begin) * 1e3)
    return best


def memory_comparison(bcrread, build, pages, rounds):
    import numpy
    from PIL import Image

    linked = tempfile.mkdtemp()  # the same pages (with --limit, only those)
    for page in pages:
        os.symlink(page, os.path.join(linked, os.path.basename(page)))
    out = subprocess.run([os.path.join(build, "bench", "bench_corpus_read"), linked, str(rounds),
                          "detector"], capture_output=True, text=True, check=True).stdout
    theirs = float(out.split("median")[1].split("ms")[0])
    direct = direct_reader(build)
    package_ms, direct_ms = [], []
    for page in pages:
        pixels = numpy.asarray(Image.open(page).convert("L"))
        # Alternating, so that the load of the machine falls on both alike.
        package_ms.append(least_ms(bcrread.read, pixels, rounds))
        direct_ms.append(least_ms(direct, pixels, rounds))
    print("bench_corpus_read: " + out.strip())
    package = statistics.median(package_ms)
    print(ratio_line("read(numpy) vs bench_corpus_read, median", package, theirs))
    print(ratio_line("read(numpy) vs bcrReadSymbols by ctypes, median", package,
                     statistics.median(direct_ms)))
    overheads = sorted(p / d - 1 for p, d in zip(package_ms, direct_ms))
    print("  per page, read(numpy) over bcrReadSymbols by ctypes: median %+.1f %%"
          % (statistics.median(overheads) * 100))


def threads_comparison(bcrread, pages):
    def run(threads):
        cpu, wall = time.process_time(), time.perf_counter()
        with ThreadPoolExecutor(max_workers=threads) as pool:
            list(pool.map(bcrread.read_file, pages))
        wall = time.perf_counter() - wall
        return len(pages) / wall, (time.process_time() - cpu) / wall

    run(2)  # every page once first, so that neither run reads them cold from disk
    one, one_share = run(1)
    two, two_share = run(2)
    print("1 thread: %.2f pages/s (%.2f cores)   2 threads: %.2f pages/s (%.2f cores)   "
          "ratio %.2fx" % (one, one_share, two, two_share, two / one))


def main():
    args = arguments()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import bcrread

    pages = page_files(args.pages, args.limit)
    if not pages:
        sys.exit("no pages in " + args.pages)
    print("%d pages from %s, %d rounds" % (len(pages), args.pages, args.rounds))
    if "files" in args.only:
        files_comparison(bcrread, os.path.join(args.build, "tools", "bcrread"), pages,
                         args.rounds)
    if "memory" in args.only:
        memory_comparison(bcrread, args.build, pages, args.rounds)
    if "threads" in args.only:
        threads_comparison(bcrread, pages)


if __name__ == "__main__":
    main()
