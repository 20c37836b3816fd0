#!/usr/bin/python3
"""Makes the bundled sample pages (samples/*.png) that ./run.sh reads.

Usage: tools/make_samples.py [OUTDIR]   (default: samples/ beside tools/)

Each page is an A4 sheet at 150 dpi, 8-bit grey, with a few lines of text
and symbols encoded by zint (an encoder independent of this project),
pasted at 2 x scale pixels a module (2 to 4 pixels), one of them turned. The list of
symbols on each page, with their contents, is written to samples/README.md.
Needs Debian's python3 with python3-pil, and zint.
"""

import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

PAGE = (1240, 1754)  # A4 at 150 dpi

# (file, title, [(zint barcode number, name, data, zint scale, angle, x, y, extra args)])
PAGES = [
    ("sample-retail.png", "Delivery note 4711 - retail codes", [
        (13, "EAN-13", "400638133393", 1.5, 0, 120, 300, []),
        (13, "EAN-8", "9638507", 1.5, 0, 700, 300, []),  # zint makes an EAN-8 from 7 digits
        (20, "Code 128", "DN-4711/2026", 1, 0, 120, 800, []),
    ]),
    ("sample-logistics.png", "Parcel label - logistics codes", [
        (8, "Code 39", "PARCEL 0815", 1, 0, 120, 300, []),
        (3, "ITF", "12345678901231", 1, 0, 120, 650, []),
        (18, "Codabar", "A40156B", 1.5, 90, 900, 900, []),
    ]),
    ("sample-matrix.png", "Invoice - matrix codes", [
        (58, "QR", "https://example.invalid/invoice/2026-0042", 2, 0, 150, 350, []),
        (71, "DataMatrix", "INV-2026-0042;EUR;118.00", 3, 0, 750, 380, []),
        (55, "PDF417", "Account 5521 Invoice 2026-0042 Total 118.00 EUR", 1, 0, 150, 1100, ["--cols=4"]),
    ]),
]


def zint_symbol(number, data, scale, extra):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "s.png")
        cmd = ["zint", "-b", str(number), "-d", data, "--scale=%g" % scale,
               "--filetype=PNG", "-o", out] + extra
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
        return Image.open(out).convert("L").copy()


def font(size):
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",):
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def make_page(title, symbols):
    page = Image.new("L", PAGE, 245)
    draw = ImageDraw.Draw(page)
    draw.text((120, 120), title, fill=20, font=font(34))
    body = font(20)
    for i in range(6):
        draw.text((120, 1450 + 34 * i),
                  "Line %d of the page text, printed so the page is not empty." % (i + 1),
                  fill=40, font=body)
    listed = []
    for number, name, data, scale, angle, x, y, extra in symbols:
        symbol = zint_symbol(number, data, scale, extra)
        if angle:
            symbol = symbol.rotate(angle, expand=True, fillcolor=255)
        page.paste(symbol, (x, y))
        listed.append((name, data, angle))
    return page, listed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "samples")
    os.makedirs(outdir, exist_ok=True)
    lines = ["# Sample pages", "",
             "Made by `tools/make_samples.py` with zint; `./run.sh` reads them when no file is given.", ""]
    for file, title, symbols in PAGES:
        page, listed = make_page(title, symbols)
        page.save(os.path.join(outdir, file), optimize=True)
        lines.append("- `%s`: %s" % (file, "; ".join(
            "%s \"%s\"%s" % (n, d, " turned %d degrees" % a if a else "") for n, d, a in listed)))
    lines.append("")
    lines.append("zint adds the check digit of EAN-13 and EAN-8 (so they read as 13 and 8 digits).")
    with open(os.path.join(outdir, "README.md"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
