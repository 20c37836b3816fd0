#!/usr/bin/python3
"""Corpus benchmark: bcrread against the peer readers ZXingReader (zxing-cpp
3.1.1, from ../shared/peers/zxing-cpp beside the repository) and zbarimg (ZBar)
on synthetic scanned pages.

Usage:
    bench/corpus/run_corpus.py [--generate] [--seed 1] [--count 150]
                               [--pages DIR] [--limit N] [--bcrread PATH]
                               [--no-peers] [--keep DIR]

--generate writes the pages with the corpus generator first (seed and count;
both resolutions, as the generator mixes 200 and 300 dpi pages); otherwise the
pages already in DIR are used (default build-corpus/seed<SEED> in the
repository). --limit N benchmarks the first N pages only. Every reader reads
every page in a process of its own; the time per page is the wall time of
that process (start, loading the page, reading). The results are converted to
the scorer's JSON-lines format and scored; one table is printed: read rate
per symbology (lenient, as the scorer counts it), false positives, median
milliseconds per page, and our read rate over each peer's.

The peers are asked only for the symbologies of WE_READ (below), with the
settings a user would choose for a document page: ZXingReader with its
defaults (try-harder, try-rotate, try-invert, try-downscale) restricted to
those formats, zbarimg with every other symbology disabled. The corpus
scripts and ZXingReader are taken from ../shared relative to the repository
(BCR_SHARED_DIR overrides it); a missing zbarimg is installed with apt-get
(Debian package zbar-tools). Debian's zxing-cpp-tools (1.4) is not used: it
aborts on many generated pages.
"""

import argparse
import base64
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

# The symbologies this project reads so far (scorer names); the peers are
# asked for these only and the ratios are taken over them. Extend it as the
# readers land; all of them:
#   "EAN-13", "EAN-8", "Code 39", "Code 128", "Codabar", "ITF",
#   "Industrial 2 of 5", "PDF417", "DataMatrix", "QR", "MicroQR"
WE_READ = ["EAN-13", "EAN-8", "Code 39", "Code 128", "Codabar", "ITF",
           "Industrial 2 of 5", "PDF417", "DataMatrix", "QR", "MicroQR"]

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
SHARED = os.environ.get("BCR_SHARED_DIR", os.path.normpath(os.path.join(REPO, "..", "shared")))
CORPUS = os.environ.get("BCR_CORPUS_DIR", os.path.join(SHARED, "corpus"))
ZXING_READER = os.path.join(SHARED, "peers", "zxing-cpp", "example", "ZXingReader")

# Scorer name -> (bcrread -s name, ZXingReader format, zbar symbology)
NAMES = {
    "EAN-13": ("ean13", "EAN-13", "ean13"),
    "EAN-8": ("ean8", "EAN-8", "ean8"),
    "Code 39": ("code39", "Code39", "code39"),
    "Code 128": ("code128", "Code128", "code128"),
    "Codabar": ("codabar", "Codabar", "codabar"),
    "ITF": ("itf", "ITF", "i25"),
    "Industrial 2 of 5": ("ind2of5", None, None),
    "PDF417": ("pdf417", "PDF417", None),  # this zbarimg build has no PDF417
    "DataMatrix": ("datamatrix", "DataMatrix", None),
    "QR": ("qr", "QRCode", "qrcode"),
    "MicroQR": ("qr", "MicroQRCode", None),  # zbar reads no Micro QR
}
ZXING_TO_SCORER = {"EAN-13": "EAN-13", "EAN13": "EAN-13", "EAN-8": "EAN-8", "EAN8": "EAN-8",
                   "Code39": "Code 39", "Code128": "Code 128", "Codabar": "Codabar", "ITF": "ITF",
                   "PDF417": "PDF417", "DataMatrix": "DataMatrix", "QRCode": "QR",
                   "MicroQRCode": "MicroQR",
                   # the format names zxing-cpp 3.x prints
                   "Code 39": "Code 39", "Code 128": "Code 128", "Data Matrix": "DataMatrix",
                   "QR Code": "QR", "Micro QR Code": "MicroQR"}
ZBAR_TO_SCORER = {"EAN-13": "EAN-13", "EAN-8": "EAN-8", "CODE-39": "Code 39", "CODE-128": "Code 128",
                  "CODABAR": "Codabar", "I2/5": "ITF", "PDF417": "PDF417", "QR-Code": "QR"}


def ensure_tool(program, package):
    if shutil.which(program):
        return True
    print("installing %s (%s) ..." % (package, program), file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", package],
                   env=env, stdout=subprocess.DEVNULL)
    return shutil.which(program) is not None


def timed(cmd):
    start = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return proc, (time.monotonic() - start) * 1000.0


# ---- the readers ------------------------------------------------------------

def run_bcrread(bcrread, page):
    names = sorted({NAMES[s][0] for s in WE_READ})
    proc, ms = timed([bcrread, "--json", "--quiet", "-s", ",".join(names), page])
    out = []
    for line in proc.stdout.decode("utf-8", "replace").splitlines():
        r = json.loads(line)
        out.append({"symbology": r["symbology"], "text_hex": r["text_hex"], "corners": r["corners"]})
    return out, ms, proc.returncode not in (0, 1)


def zxing_formats():
    return sorted({NAMES[s][1] for s in WE_READ if NAMES[s][1]})


def run_zxing(page):
    formats = zxing_formats()
    if not formats:
        return [], 0.0, False
    # -escape would alter the text; bytes are taken from the "Bytes:" line
    # when the tool prints one, else from the text as UTF-8.
    proc, ms = timed([ZXING_READER, "-formats", ",".join(formats), page])
    out, cur = [], None
    for raw in proc.stdout.decode("utf-8", "replace").splitlines() + [""]:
        line = raw.rstrip("\n")
        if line.strip() == "" or line.startswith("Text:"):
            if cur and cur.get("symbology") and "text_hex" in cur:
                out.append(cur)
            cur = {} if line.startswith("Text:") else None
        if cur is None:
            continue
        m = re.match(r"^(\w[\w ]*?):\s+(.*)$", line)
        if not m:
            continue
        key, value = m.group(1), m.group(2)
        if key == "Text":
            text = value[1:-1] if value.startswith('"') and value.endswith('"') else value
            cur["text_hex"] = text.encode("utf-8").hex()
        elif key == "Bytes":
            hexdigits = re.sub(r"[^0-9A-Fa-f]", "", value.split("  ")[0])
            if hexdigits:
                cur["text_hex"] = hexdigits.lower()
        elif key == "Format":
            cur["symbology"] = ZXING_TO_SCORER.get(value.strip(), value.strip())
        elif key == "Position":
            pts = re.findall(r"(-?\d+)x(-?\d+)", value)
            if len(pts) == 4:
                cur["corners"] = [[int(x), int(y)] for x, y in pts]
    return out, ms, proc.returncode not in (0, 1)


def zbar_symbologies():
    return sorted({NAMES[s][2] for s in WE_READ if NAMES[s][2]})


def run_zbar(page):
    syms = zbar_symbologies()
    if not syms:
        return [], 0.0, False
    cmd = ["zbarimg", "--quiet", "--nodbus", "--xml", "-Sdisable"] + ["-S%s.enable" % s for s in syms] + [page]
    proc, ms = timed(cmd)
    out = []
    text = proc.stdout.decode("utf-8", "replace")
    if "</barcodes>" in text:  # (no closing element when nothing was found)
        text = re.sub(r"\sxmlns(:\w+)?=(\"[^\"]*\"|'[^']*')", "", text)
        try:
            root = ET.fromstring(text)
        except ET.ParseError:
            return out, ms, True
        for sym in root.iter("symbol"):
            data = sym.find("data")
            if data is None:
                continue
            value = data.text or ""
            raw = base64.b64decode(value) if data.get("format") == "base64" else value.encode("utf-8")
            name = ZBAR_TO_SCORER.get(sym.get("type"), sym.get("type"))
            r = {"symbology": name, "text_hex": raw.hex()}
            pts = [[int(p.get("x")), int(p.get("y"))] for p in sym.iter("point")]
            if len(pts) >= 3:
                r["corners"] = pts
            out.append(r)
    # zbarimg exits 4 when nothing was found
    return out, ms, proc.returncode not in (0, 4)


# ---- benchmark ----------------------------------------------------------------

def page_files(directory):
    return sorted(f for f in os.listdir(directory)
                  if f.startswith("page_") and f.endswith((".png", ".jpg")))


def subset_dir(pages_dir, files, tmp):
    """A directory holding only the chosen pages and their manifests."""
    sub = os.path.join(tmp, "pages")
    os.makedirs(sub)
    for f in files:
        stem = os.path.splitext(f)[0]
        os.symlink(os.path.join(pages_dir, f), os.path.join(sub, f))
        os.symlink(os.path.join(pages_dir, stem + ".json"), os.path.join(sub, stem + ".json"))
    return sub


def score(manifests, results, tmp, name):
    res_path = os.path.join(tmp, name + ".jsonl")
    with open(res_path, "w") as fh:
        for r in results:
            fh.write(json.dumps(r) + "\n")
    summary = os.path.join(tmp, name + ".score.json")
    subprocess.run(["/usr/bin/python3", os.path.join(CORPUS, "score.py"), manifests, res_path,
                    "--json", summary], check=True, stdout=subprocess.DEVNULL)
    with open(summary) as fh:
        return json.load(fh)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--generate", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=150)
    ap.add_argument("--pages", help="page directory")
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--bcrread", default=os.path.join(REPO, "build", "tools", "bcrread"))
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--keep", help="keep the results and scores in this directory")
    args = ap.parse_args()

    pages_dir = args.pages or os.path.join(REPO, "build-corpus", "seed%d" % args.seed)
    if args.generate:
        os.makedirs(pages_dir, exist_ok=True)
        subprocess.run(["/usr/bin/python3", os.path.join(CORPUS, "gen_pages.py"), "--seed", str(args.seed),
                        "--count", str(args.count), "--out", pages_dir], check=True)
    if not os.path.isdir(pages_dir) or not page_files(pages_dir):
        sys.exit("no pages in %s (use --generate)" % pages_dir)
    if not os.access(args.bcrread, os.X_OK):
        sys.exit("bcrread not found at %s (build it, or pass --bcrread)" % args.bcrread)
    files = page_files(pages_dir)
    if args.limit:
        files = files[:args.limit]

    readers = [("bcrread", lambda p: run_bcrread(args.bcrread, p))]
    if not args.no_peers:
        if os.access(ZXING_READER, os.X_OK):
            readers.append(("zxing-cpp", run_zxing))
        else:
            print("no ZXingReader at %s: zxing-cpp left out" % ZXING_READER, file=sys.stderr)
        if ensure_tool("zbarimg", "zbar-tools"):
            readers.append(("zbar", run_zbar))

    tmp = tempfile.mkdtemp(prefix="bcr-corpus-")
    try:
        manifests = subset_dir(pages_dir, files, tmp)
        summaries, times, failures = {}, {}, {}
        for name, reader in readers:
            results, ms, failed = [], [], 0
            for i, f in enumerate(files, 1):  # one process a page
                print("\r%-10s %d/%d" % (name, i, len(files)), end="", file=sys.stderr, flush=True)
                found, t, bad = reader(os.path.join(pages_dir, f))
                ms.append(t)
                failed += bad
                for r in found:
                    r["file"] = f
                    results.append(r)
            print("\r\033[K", end="", file=sys.stderr)
            summaries[name] = score(manifests, results, tmp, name)
            times[name] = statistics.median(ms)
            failures[name] = failed
        if args.keep:
            os.makedirs(args.keep, exist_ok=True)
            for f in os.listdir(tmp):
                if f.endswith((".jsonl", ".json")):
                    shutil.copy(os.path.join(tmp, f), args.keep)
        print_table(readers, summaries, times, failures, len(files), pages_dir)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def rate(c):
    return c.get("read_lenient", 0) / c["present"] if c.get("present") else None


def print_table(readers, summaries, times, failures, npages, pages_dir):
    names = [n for n, _ in readers]
    print("Corpus %s, %d pages; read rate = lenient reads / symbols present" % (pages_dir, npages))
    head = "%-18s %7s" % ("symbology", "present") + "".join(" %10s" % n for n in names)
    head += "".join(" %12s" % ("ours/" + n) for n in names[1:])
    print(head)
    ours = summaries["bcrread"]["per_symbology"]
    totals = {n: [0, 0] for n in names}  # over WE_READ: read, present
    for sym in WE_READ:
        present = ours.get(sym, {}).get("present", 0)
        if not present:
            continue
        row = "%-18s %7d" % (sym, present)
        rates = {}
        for n in names:
            c = summaries[n]["per_symbology"].get(sym, {})
            asked = n == "bcrread" or (n == "zxing-cpp" and NAMES[sym][1]) or (n == "zbar" and NAMES[sym][2])
            r = rate(c) if asked else None
            rates[n] = r
            row += " %10s" % ("%.1f%%" % (100 * r) if r is not None else "-")
            if asked:
                totals[n][0] += c.get("read_lenient", 0)
                totals[n][1] += present
        for n in names[1:]:
            row += " %12s" % ("%.2f" % (rates["bcrread"] / rates[n]) if rates[n] else "-")
        print(row)
    row = "%-18s %7s" % ("all of these", "")
    for n in names:
        read, present = totals[n]
        row += " %10s" % ("%.1f%%" % (100.0 * read / present) if present else "-")
    print(row + "   (each reader over the symbologies it was asked for)")
    fp = "%-18s %7s" % ("false positives", "") + "".join(
        " %10d" % summaries[n]["total"].get("false_positives", 0) for n in names)
    print(fp)
    ms = "%-18s %7s" % ("median ms/page", "") + "".join(" %10.0f" % times[n] for n in names)
    ms += "".join(" %12s" % ("%.2f" % (times["bcrread"] / times[n]) if times[n] else "-") for n in names[1:])
    print(ms)
    if any(failures.values()):
        # Pages on which a reader crashed or reported an error.
        print("%-18s %7s" % ("pages failed", "") + "".join(" %10d" % failures[n] for n in names))


if __name__ == "__main__":
    main()
