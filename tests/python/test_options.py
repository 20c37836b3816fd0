"""Every option keyword against its bcrread flag, and texts in Latin-1 and
Shift_JIS with and without an encoding."""

from __future__ import annotations

from pathlib import Path
from typing import Dict, List

import pytest
from PIL import Image

import bcrread
from bcrread import _options
from conftest import SAMPLE_MATRIX, cli_json, page_of, qrencode, zint


@pytest.fixture(scope="module")
def pages(tmp_path_factory: pytest.TempPathFactory) -> List[Path]:
    """Pages of linear symbols that the option bits change (full-ASCII and
    checked Code 39, GS1-128; Industrial 2 of 5, Codabar), and the matrix
    sample page."""
    folder = tmp_path_factory.mktemp("options")
    rows = [[zint(9, "Ext-39 ok", "--height=30", scale=1),
             zint(8, "CHECK39", "--vers=1", "--height=30", scale=1),
             zint(16, "[01]09501101530003", "--height=30", scale=1)],
            [zint(7, "12345670", "--height=20", scale=2),
             zint(18, "A1234B", "--height=20", scale=2)]]
    paths = []
    for number, symbols in enumerate(rows):
        paths.append(folder / ("linear%d.png" % number))
        page_of(symbols, size=(1000, 300)).save(paths[-1])
    return paths + [SAMPLE_MATRIX]


# name: (keywords, bcrread flags, whether the records differ from the default)
CASES: Dict[str, tuple] = {
    "default": ({}, [], False),
    "symbologies names": ({"symbologies": ["qr", "DataMatrix"]}, ["-s", "qr,datamatrix"], True),
    "symbologies string": ({"symbologies": "code39,dm"}, ["-s", "code39,dm"], True),
    "symbologies codes": ({"symbologies": [bcrread.Symbology.CODE128, 9]}, ["-s", "4,9"], True),
    "first_only": ({"first_only": True}, ["--first"], True),
    "rect": ({"rect": (0, 0, 600, 299)}, ["--rect", "0,0,600,299"], True),
    "refine_linear": ({"refine_linear": True}, ["--refine-linear"], True),
    "flip_vertical": ({"flip_vertical": True}, ["--flip-vertical"], True),
    "code128_fnc_bytes": ({"code128_fnc_bytes": True}, ["--code128-fnc-bytes"], True),
    "code39_no_full_ascii": ({"code39_no_full_ascii": True}, ["--code39-no-full-ascii"], True),
    "code39_check": ({"code39_check": True}, ["--code39-check"], True),
    "codabar_check": ({"codabar_check": 3}, ["--codabar-check", "3"], True),
    "ind2of5_check": ({"ind2of5_check": 1}, ["--ind2of5-check", "1"], True),
    "itf_check": ({"itf_check": 2}, ["--itf-check=2"], False),
    "options": ({"options": 0x400}, ["--options", "0x400"], True),
    "options and a check mode": ({"options": 0x30000, "codabar_check": 1},
                                 ["--options", "0x30000", "--codabar-check", "1"], True),
    "encoding": ({"encoding": "iso-8859-1"}, ["--encoding", "iso-8859-1"], False),
}


def test_every_keyword_has_a_case() -> None:
    keywords = {k for case in CASES.values() for k in case[0]}
    assert set(_options.BIT_KEYWORDS) | set(_options.CHECK_KEYWORDS) <= keywords


@pytest.mark.parametrize("case", sorted(CASES))
def test_keywords_read_as_their_flags(pages: List[Path], case: str) -> None:
    keywords, flags, differs = CASES[case]
    lines = [s.json() for path in pages for p in bcrread.read_file(path, **keywords)
             for s in p.symbols]
    assert lines == cli_json(*flags, *pages)
    default = cli_json(*pages)
    assert (lines != default) == differs
    if "rect" not in keywords:  # in memory as well (the rectangle is inside one page only)
        for path in pages[:2]:
            symbols = bcrread.read(Image.open(path), **keywords)
            assert [s.json(str(path), 1) for s in symbols] == cli_json(*flags, path)


LATIN1 = "Grüße, Ærø".encode("latin-1")
SJIS = "日本語".encode("shift_jis")


@pytest.fixture(scope="module")
def texts(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """QR codes of Latin-1 bytes (8-bit mode) and of Shift_JIS (Kanji mode)."""
    path = tmp_path_factory.mktemp("texts") / "texts.png"
    page_of([qrencode(LATIN1, "-8"), qrencode(SJIS, "-k")], size=(500, 300)).save(path)
    return path


ANY = object()
# encoding: (text of the Latin-1 symbol, text of the Shift_JIS symbol)
ENCODINGS = {
    None: (None, None),
    "utf-8": (None, None),
    "iso-8859-1": ("Grüße, Ærø", SJIS.decode("latin-1")),
    "shift_jis": (ANY, "日本語"),
    # By the symbol: Kanji segments as Shift_JIS, 8-bit bytes without an ECI as read.
    "auto": (None, "日本語"),
}


@pytest.mark.parametrize("encoding", list(ENCODINGS))
def test_texts_with_and_without_an_encoding(texts: Path, encoding: str) -> None:
    page, = bcrread.read_file(texts, encoding=encoding)
    by_bytes = {s.bytes: s.text for s in page.symbols}
    assert set(by_bytes) == {LATIN1, SJIS}
    latin1, sjis = ENCODINGS[encoding]
    assert latin1 is ANY or by_bytes[LATIN1] == latin1
    assert by_bytes[SJIS] == sjis
    flags = ["--encoding", encoding] if encoding else []
    assert page.json_lines() == cli_json(*flags, texts)
