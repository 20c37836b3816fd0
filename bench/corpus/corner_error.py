#!/usr/bin/python3
"""Corner accuracy of a reader against the page manifests.

Usage:
    bench/corpus/corner_error.py MANIFEST_DIR RESULTS.jsonl [--list N]

RESULTS.jsonl is the reader's results as run_corpus.py --keep writes them
(bcrread.jsonl). Every result that reads an expected symbol (same symbology,
text among the symbol's forms) is matched to it; its error is the largest
distance of its four corners from the manifest's, in modules of that symbol,
once the 10 pixels by which the reader lengthens every side are taken back,
over the best pairing of the two corner lists (any starting corner, either
direction). Printed per symbology: symbols measured, median and worst error.
--list N also prints the N worst symbols.
"""

import argparse
import collections
import glob
import json
import math
import os
import statistics


def forms(sym):
    out = {sym["bytes_hex"].lower()}
    if sym.get("text") is not None:
        out.add(sym["text"].encode("utf-8").hex())
    out |= {a["hex"].lower() for a in sym.get("alt", [])}
    return out


def unlengthen(corners, by=10.0):
    """The corners with the reader's lengthening of every side (10 pixels at
    both ends) taken back."""
    out = []
    for k in range(4):
        x, y = corners[k]
        for n in (corners[(k + 1) % 4], corners[(k + 3) % 4]):
            dx, dy = n[0] - corners[k][0], n[1] - corners[k][1]
            length = math.hypot(dx, dy)
            if length > 2 * by:
                x, y = x + by * dx / length, y + by * dy / length
        out.append((x, y))
    return out


def corner_error(found, truth):
    found = unlengthen(found)
    best = None
    for direction in (1, -1):
        for start in range(4):
            worst = 0.0
            for k in range(4):
                fx, fy = found[(start + direction * k) % 4]
                tx, ty = truth[k]
                worst = max(worst, math.hypot(fx - tx, fy - ty))
            best = worst if best is None else min(best, worst)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("manifest_dir")
    ap.add_argument("results")
    ap.add_argument("--list", type=int, default=0)
    args = ap.parse_args()
    pages = {}
    for path in glob.glob(os.path.join(args.manifest_dir, "*.json")):
        with open(path, encoding="utf-8") as fh:
            m = json.load(fh)
        if "symbols" in m and "file" in m:
            pages[m["file"]] = m
    results = collections.defaultdict(list)
    with open(args.results, encoding="utf-8") as fh:
        for line in fh:
            if line.strip():
                r = json.loads(line)
                results[os.path.basename(r["file"])].append(r)
    errors = collections.defaultdict(list)
    for fname, page in pages.items():
        used = set()
        for sym in page["symbols"]:
            for i, r in enumerate(results.get(fname, [])):
                if i in used or r["symbology"] != sym["symbology"] or not r.get("corners"):
                    continue
                if r["text_hex"].lower() not in forms(sym):
                    continue
                used.add(i)
                err = corner_error(r["corners"], sym["corners"]) / sym["module_px"]
                errors[sym["symbology"]].append((err, fname, sym["id"], sym["rotation_deg"]))
                break
    print("%-18s %6s %8s %8s   (corner error in modules)" % ("symbology", "read", "median", "worst"))
    every = []
    for s in sorted(errors):
        e = sorted(x[0] for x in errors[s])
        every += errors[s]
        print("%-18s %6d %8.2f %8.2f" % (s, len(e), statistics.median(e), e[-1]))
    for err, fname, sid, rot in sorted(every, reverse=True)[:args.list]:
        print("  %.2f %s #%d rot=%.1f" % (err, fname, sid, rot))


if __name__ == "__main__":
    main()
