"""Errors: files and pages that cannot be read, with bcrread's reasons, and
arguments the package refuses, with what it accepts."""

from __future__ import annotations

import pickle
import struct
import zlib
from pathlib import Path
from typing import Callable, Dict, Optional, Type

import numpy
import pytest

import bcrread
from conftest import SAMPLE_MATRIX, run_cli


def png_chunk(kind: bytes, data: bytes) -> bytes:
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_header_only(width: int, height: int) -> bytes:
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(b"\0" * 16)) + png_chunk(b"IEND", b""))


def tiff_separated_one_sample() -> bytes:
    """A 4x4 TIFF of photometric 'separated' with one sample per pixel."""
    entries = [(256, 4), (257, 4), (258, 8), (259, 1), (262, 5), (273, 0), (277, 1),
               (278, 4), (279, 16)]
    data_at = 8 + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, value in entries:
        if tag in (273, 279):
            ifd += struct.pack("<HHII", tag, 4, 1, data_at if tag == 273 else value)
        else:
            ifd += struct.pack("<HHIHH", tag, 3, 1, value, 0)
    return b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + b"\x80" * 16


# name: (file contents, or None for no file; class; builtin; where: "open"
# raises from read_file, "page" is the error of the page)
FILE_CASES: Dict[str, tuple] = {
    "missing.png": (None, bcrread.FileNotFound, FileNotFoundError, "open"),
    "adir": ("dir", bcrread.PermissionDenied, PermissionError, "open"),
    "empty.png": (b"", bcrread.NotAnImage, ValueError, "open"),
    "text.png": (b"no image here\n", bcrread.NotAnImage, ValueError, "open"),
    "truncated.png": (SAMPLE_MATRIX.read_bytes()[:3000], bcrread.CorruptImage, ValueError,
                      "page"),
    "zero.png": (png_header_only(0, 10), bcrread.CorruptImage, ValueError, "open"),
    "huge.png": (png_header_only(70000, 70000), bcrread.ImageTooLarge, ValueError, "open"),
    "over-limit.png": ("sparse", bcrread.ImageTooLarge, ValueError, "open"),
    "separated.tif": (tiff_separated_one_sample(), bcrread.UnsupportedImage, ValueError, "page"),
}


@pytest.mark.parametrize("name", sorted(FILE_CASES))
def test_unreadable_files_as_bcrread_reports_them(tmp_path: Path, name: str) -> None:
    contents, cls, builtin, where = FILE_CASES[name]
    path = tmp_path / name
    if contents == "dir":
        path.mkdir()
    elif contents == "sparse":  # a PNG signature and then nothing, 2 GiB long
        with open(path, "wb") as sparse:
            sparse.write(b"\x89PNG\r\n\x1a\n")
            sparse.truncate(2 << 30)
    elif contents is not None:
        path.write_bytes(contents)
    status, out, err = run_cli(path)
    assert status == 2 and out == ""
    error: Optional[bcrread.Error] = None
    try:
        pages = bcrread.read_file(path)
        assert where == "page" and len(pages) == 1 and pages[0].symbols == []
        error = pages[0].error
    except bcrread.Error as raised:
        assert where == "open"
        error = raised
    assert type(error) is cls and isinstance(error, builtin)
    assert error is not None and "bcrread: %s\n" % error == err
    assert (error.file, error.page) == (str(path), None if where == "open" else 1)
    assert error.status < 0 and error.code > 0


def test_errors_survive_pickling() -> None:
    error = bcrread.NoSuchPage("no such page", status=-5, code=3, file="a.tif", page=4,
                               show_page=True)
    copy = pickle.loads(pickle.dumps(error))
    assert type(copy) is bcrread.NoSuchPage and str(copy) == "a.tif page 4: no such page"
    assert (copy.status, copy.code, copy.file, copy.page) == (-5, 3, "a.tif", 4)


def test_a_page_the_file_does_not_have() -> None:
    with pytest.raises(IndexError) as caught:
        bcrread.read_file(SAMPLE_MATRIX, pages=[1, 2])
    assert type(caught.value) is bcrread.NoSuchPage
    assert (caught.value.file, caught.value.page) == (str(SAMPLE_MATRIX), 2)


def test_rectangle_outside_the_page_of_a_file() -> None:
    status, _, err = run_cli("--rect", "0,0,5000,5000", SAMPLE_MATRIX)
    page, = bcrread.read_file(SAMPLE_MATRIX, rect=(0, 0, 5000, 5000))
    assert status == 2 and "bcrread: %s\n" % page.error == err
    assert isinstance(page.error, bcrread.BadArgument)


GREY = numpy.full((40, 60), 255, numpy.uint8)
Call = Callable[[], object]
# (call, exception class, words of the message)
ARGUMENT_CASES: Dict[str, tuple] = {
    "float image": (lambda: bcrread.read(GREY.astype(numpy.float32)), TypeError,
                    ["uint8", "'f'"]),
    "int16 image": (lambda: bcrread.read(GREY.astype(numpy.int16)), TypeError, ["uint8"]),
    "two channels": (lambda: bcrread.read(numpy.zeros((4, 4, 2), numpy.uint8)), ValueError,
                     ["(H, W, 3)", "got (4, 4, 2)"]),
    "flat bytes": (lambda: bcrread.read(b"\xff" * 64), ValueError, ["(H, W)", "got (64,)"]),
    "no pixels": (lambda: bcrread.read(numpy.zeros((0, 5), numpy.uint8)), ValueError,
                  ["no pixels"]),
    "not an image": (lambda: bcrread.read("page.png"), TypeError, ["numpy array"]),
    "rect outside": (lambda: bcrread.read(GREY, rect=(0, 0, 60, 39)), bcrread.BadArgument,
                     ["0 <= x0 < x1 < width", "60x40"]),
    "rect shape": (lambda: bcrread.read(GREY, rect=(0, 0, 5)), TypeError, ["four ints"]),
    "channel order": (lambda: bcrread.read(GREY, channel_order="GBR"), ValueError, ["'BGR'"]),
    "symbology": (lambda: bcrread.read(GREY, symbologies=["qr", "aztec"]), bcrread.BadArgument,
                  ["unknown symbology 'aztec'", "datamatrix (2)", "qr (10)"]),
    "symbology code": (lambda: bcrread.read(GREY, symbologies=[11]), bcrread.BadArgument,
                       ["unknown symbology '11'"]),
    "check mode": (lambda: bcrread.read(GREY, codabar_check=16), bcrread.BadArgument,
                   ["bad --codabar-check value '16' (0..15)"]),
    "options word": (lambda: bcrread.read(GREY, options=-1), bcrread.BadArgument,
                     ["bad --options value"]),
    "encoding": (lambda: bcrread.read(GREY, encoding="UTF-8"), bcrread.BadArgument,
                 ["unknown encoding 'UTF-8'", "shift_jis"]),
    "keyword": (lambda: bcrread.read(GREY, fast=True), TypeError,
                ["unexpected keyword 'fast'", "code39_check"]),
    "bit value": (lambda: bcrread.read(GREY, code39_check=1), TypeError, ["True or False"]),
    "page number": (lambda: bcrread.read_file(SAMPLE_MATRIX, pages=["1"]), TypeError,
                    ["page numbers"]),
    "source": (lambda: bcrread.read_file(12), TypeError, ["path, bytes or a binary file"]),
}


@pytest.mark.parametrize("case", sorted(ARGUMENT_CASES))
def test_refused_arguments_say_what_is_accepted(case: str) -> None:
    call, cls, words = ARGUMENT_CASES[case]
    with pytest.raises(cls) as caught:
        call()
    for word in words:
        assert word in str(caught.value)


def test_nothing_found_is_an_empty_list() -> None:
    assert bcrread.read(GREY) == []
