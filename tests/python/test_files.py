"""Files through the package: every page of TIFF and PDF files, page subsets,
paths, bytes and file objects, against bcrread --json on the same files."""

from __future__ import annotations

import glob
import io
import os
import pickle
import signal
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Dict

import pytest
from PIL import Image

import bcrread
from conftest import SAMPLES, cli_json, json_lines, page_of, qrencode, run_cli, zint


@pytest.fixture(scope="module")
def multipage(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, Path]:
    """A TIFF and a PDF of three pages: a QR code, a blank page, a Data
    Matrix beside a QR code."""
    pages = [
        page_of([qrencode(b"first page")]),
        Image.new("L", (900, 700), 255),
        page_of([zint(71, "third page DM"), qrencode(b"third page QR")]),
    ]
    folder = tmp_path_factory.mktemp("multipage")
    files = {"tiff": folder / "three.tif", "pdf": folder / "three.pdf"}
    pages[0].save(files["tiff"], save_all=True, append_images=pages[1:], compression="tiff_deflate")
    pages[0].save(files["pdf"], save_all=True, append_images=pages[1:], resolution=300.0)
    return files


@pytest.mark.parametrize("kind", ["tiff", "pdf"])
def test_every_page_as_bcrread_reads_it(multipage: Dict[str, Path], kind: str) -> None:
    path = multipage[kind]
    pages = bcrread.read_file(path)
    assert [(p.page, p.page_count, p.error) for p in pages] == [(1, 3, None), (2, 3, None),
                                                                (3, 3, None)]
    assert [len(p.symbols) for p in pages] == [1, 0, 2]
    assert json_lines(pages) == cli_json(path)
    assert all(p.file == str(path) for p in pages)
    assert all((p.width, p.height) == (900, 700) for p in pages)
    if kind == "pdf":
        assert all(p.dpi == 300 for p in pages)


@pytest.mark.parametrize("pages,cli_pages", [([3, 1], "1,3"), ([2], "2"), ((3,), "3"),
                                             (range(1, 3), "1-2")])
def test_page_subsets(multipage: Dict[str, Path], pages: object, cli_pages: str) -> None:
    path = multipage["pdf"]
    read = bcrread.read_file(path, pages=pages)  # type: ignore[arg-type]
    assert [p.page for p in read] == list(pages)  # type: ignore[call-overload]
    assert sorted(json_lines(read)) == sorted(cli_json("-p", cli_pages, path))


def test_samples_from_paths_bytes_and_file_objects() -> None:
    for path in SAMPLES:
        expected = cli_json(path)
        assert expected, path
        with open(path, "rb") as opened:
            from_file_object = bcrread.read_file(opened)
        sources = {str(path): path, "<bytes>": path.read_bytes(),
                   "<stream>": io.BytesIO(path.read_bytes())}
        for name, source in sources.items():
            pages = bcrread.read_file(source)  # type: ignore[arg-type]
            assert [p.file for p in pages] == [name]
            assert [s.json(file=str(path)) for s in pages[0].symbols] == expected, name
        assert json_lines(from_file_object) == expected


def test_iter_file_is_lazy_and_leaves_no_temporary_file(multipage: Dict[str, Path]) -> None:
    pattern = os.path.join(tempfile.gettempdir(), "bcrread-*")
    before = set(glob.glob(pattern))
    pages = bcrread.iter_file(multipage["tiff"].read_bytes(), pages=[1, 3])
    assert not isinstance(pages, list)
    first = next(pages)
    assert (first.page, [s.text for s in first.symbols]) == (1, ["first page"])
    assert [p.page for p in pages] == [3]
    assert set(glob.glob(pattern)) == before


def test_ctrl_c_stops_between_pages(multipage: Dict[str, Path], tmp_path: Path) -> None:
    many = tmp_path / "many.tif"
    page = Image.open(multipage["tiff"]).copy()
    page.save(many, save_all=True, append_images=[page] * 149, compression="tiff_deflate")
    program = ("import bcrread, sys\n"
               "for page in bcrread.iter_file(sys.argv[1]):\n"
               "    print(page.page, flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", program, str(many)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    assert child.stdout is not None and child.stdout.readline() == "1\n"
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=120)
    assert child.returncode != 0 and "KeyboardInterrupt" in err
    assert len(out.splitlines()) < 149


def test_pages_survive_pickling() -> None:
    pages = bcrread.read_file(SAMPLES[0], encoding="iso-8859-1")
    copies = pickle.loads(pickle.dumps(pages))
    assert copies == pages and copies[0].symbols
    assert json_lines(copies) == json_lines(pages)
    assert [s.json(file="x", page=2) for s in copies[0].symbols] == \
        [s.json(file="x", page=2) for s in pages[0].symbols]


def test_annotated_pages_as_bcrread_draws_them(tmp_path: Path) -> None:
    bcrread.read_file(SAMPLES[0], annotate=tmp_path / "python")
    status, _, _ = run_cli("--annotate", tmp_path / "cli", SAMPLES[0])
    name = SAMPLES[0].name + ".p1.png"
    assert status == 0
    assert (tmp_path / "python" / name).read_bytes() == (tmp_path / "cli" / name).read_bytes()
