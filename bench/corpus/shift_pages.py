#!/usr/bin/python3
"""Shift corpus pages down and right: N pixels of paper are added at the top
and at the left of every page and the manifest corners move with them, so
that the same symbols fall on other tile boundaries.

Usage:
    bench/corpus/shift_pages.py --pages DIR --out OUT --shift N

The added margin takes the page's own paper grey (the median of its outer
rows and columns). Shifted pages are written losslessly (PNG) whatever their
original format; the manifests name the new files.
"""

import argparse
import json
import os

import numpy
from PIL import Image


def paper_grey(pixels):
    border = numpy.concatenate([pixels[:4].ravel(), pixels[-4:].ravel(),
                                pixels[:, :4].ravel(), pixels[:, -4:].ravel()])
    return int(numpy.median(border))


def shift_page(src, dst_dir, stem, manifest, shift):
    pixels = numpy.asarray(Image.open(src).convert("L"))
    h, w = pixels.shape
    out = numpy.full((h + shift, w + shift), paper_grey(pixels), dtype=numpy.uint8)
    out[shift:, shift:] = pixels
    name = stem + ".png"
    Image.fromarray(out).save(os.path.join(dst_dir, name))
    manifest["file"] = name
    manifest["width"] = w + shift
    manifest["height"] = h + shift
    for sym in manifest.get("symbols", []):
        sym["corners"] = [[x + shift, y + shift] for x, y in sym["corners"]]
    with open(os.path.join(dst_dir, stem + ".json"), "w", encoding="utf-8") as fh:
        json.dump(manifest, fh, indent=1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--shift", type=int, required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for f in sorted(os.listdir(args.pages)):
        if not (f.startswith("page_") and f.endswith(".json")):
            continue
        stem = f[:-5]
        with open(os.path.join(args.pages, f), encoding="utf-8") as fh:
            manifest = json.load(fh)
        shift_page(os.path.join(args.pages, manifest["file"]), args.out, stem, manifest, args.shift)


if __name__ == "__main__":
    main()
