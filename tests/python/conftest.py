"""Shared helpers of the Python package's tests: the bcrread command they are
compared with, the sample pages, and symbols made by outside encoders."""

from __future__ import annotations

import io
import os
import subprocess
from pathlib import Path
from typing import List, Sequence, Tuple

import pytest
from PIL import Image

# Set by CTest (tests/CMakeLists.txt); a missing variable fails the run.
CLI = os.environ["BCRREAD_CLI"]
SOURCE_DIR = Path(os.environ["BCR_SOURCE_DIR"])
SAMPLES = sorted((SOURCE_DIR / "samples").glob("sample-*.png"))
SAMPLE_MATRIX = SOURCE_DIR / "samples" / "sample-matrix.png"


def run_cli(*args: object) -> Tuple[int, str, str]:
    """bcrread's exit status, standard output and standard error."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, text=True,
                          env={**os.environ, "LC_ALL": "C.UTF-8"}, check=False)
    return done.returncode, done.stdout, done.stderr


def cli_json(*args: object) -> List[str]:
    """The lines of bcrread --json ARGS (which must not fail)."""
    status, out, err = run_cli("--json", *args)
    assert status in (0, 1), err
    return out.splitlines()


def json_lines(pages: Sequence[object]) -> List[str]:
    return [s.json() for p in pages for s in p.symbols]  # type: ignore[attr-defined]


def qrencode(data: bytes, *args: str, scale: int = 4) -> Image.Image:
    """A QR symbol made by qrencode from the bytes on its standard input."""
    png = subprocess.run(["qrencode", "-o", "-", "-s", str(scale), "-m", "4", *args],
                         input=data, capture_output=True, check=True).stdout
    return Image.open(io.BytesIO(png)).convert("L")


def zint(barcode: int, data: str, *args: str, scale: int = 3) -> Image.Image:
    """A symbol made by zint (barcode number as zint numbers them)."""
    png = subprocess.run(["zint", "--direct", "--filetype=png", "-b", str(barcode),
                          "--scale", str(scale), "-d", data, *args],
                         capture_output=True, check=True).stdout
    symbol = Image.open(io.BytesIO(png)).convert("RGBA")
    return Image.alpha_composite(Image.new("RGBA", symbol.size, "white"), symbol).convert("L")


def page_of(symbols: Sequence[Image.Image], size: Tuple[int, int] = (900, 700)) -> Image.Image:
    """A white grey page with the symbols side by side, rows as needed."""
    page = Image.new("L", size, 255)
    x, y, row_height = 40, 40, 0
    for symbol in symbols:
        if x + symbol.width > size[0] - 40:
            x, y, row_height = 40, y + row_height + 40, 0
        page.paste(symbol, (x, y))
        x += symbol.width + 60
        row_height = max(row_height, symbol.height)
    assert y + row_height <= size[1] - 20, "the symbols do not fit the page"
    return page


@pytest.fixture(scope="session")
def sample_matrix() -> Path:
    return SAMPLE_MATRIX
