"""Images in memory: every accepted layout and PIL mode gives the records
bcrread --json gives for the file the pixels came from."""

from __future__ import annotations

from pathlib import Path
from typing import Callable, Dict, List

import numpy
import pytest
from PIL import Image

import bcrread
from conftest import SAMPLE_MATRIX, cli_json


@pytest.fixture(scope="module")
def files(tmp_path_factory: pytest.TempPathFactory) -> Dict[str, Path]:
    """The sample page as grey, colour and colour-with-alpha PNG files (the
    colour weights and the alpha vary over the page)."""
    grey = numpy.asarray(Image.open(SAMPLE_MATRIX).convert("L")).astype(numpy.uint16)
    columns = numpy.arange(grey.shape[1], dtype=numpy.uint16)[None, :]
    rgb = numpy.stack([grey, grey * 9 // 10, 255 - (255 - grey) // 2], axis=2)
    alpha = (255 - columns % 97).repeat(grey.shape[0], axis=0)
    rgba = numpy.concatenate([rgb, alpha[..., None]], axis=2)
    folder = tmp_path_factory.mktemp("inputs")
    paths = {}
    for name, pixels in {"grey": grey, "rgb": rgb, "rgba": rgba}.items():
        paths[name] = folder / (name + ".png")
        Image.fromarray(pixels.astype(numpy.uint8)).save(paths[name])
    return paths


def array(path: Path) -> numpy.ndarray:
    return numpy.asarray(Image.open(path))


def padded(grey: numpy.ndarray) -> numpy.ndarray:
    wide = numpy.zeros((grey.shape[0], grey.shape[1] + 13), numpy.uint8)
    wide[:, :grey.shape[1]] = grey
    return wide[:, :grey.shape[1]]


# name: (file, image made from the file's pixels, read keywords)
ARRAYS: Dict[str, tuple] = {
    "grey": ("grey", array, {}),
    "grey padded rows": ("grey", lambda p: padded(array(p)), {}),
    "grey one channel": ("grey", lambda p: array(p)[..., None], {}),
    "grey every other byte": ("grey", lambda p: numpy.repeat(array(p)[..., None], 2, 2)[..., 0],
                              {}),
    "grey memoryview": ("grey", lambda p: memoryview(array(p).tobytes()).cast(
        "B", array(p).shape), {}),
    "rgb": ("rgb", array, {}),
    "bgr": ("rgb", lambda p: numpy.ascontiguousarray(array(p)[..., ::-1]),
            {"channel_order": "BGR"}),
    "bgr reversed view": ("rgb", lambda p: array(p)[..., ::-1], {"channel_order": "BGR"}),
    "rgba": ("rgba", array, {}),
}


@pytest.mark.parametrize("case", sorted(ARRAYS))
def test_arrays_and_buffers(files: Dict[str, Path], case: str) -> None:
    name, make, keywords = ARRAYS[case]
    path = files[name]
    symbols = bcrread.read(make(path), **keywords)
    expected = cli_json(path)
    assert len(expected) == 3
    assert [s.json(file=str(path), page=1) for s in symbols] == expected


def pil_modes(colour: Image.Image) -> Dict[str, Callable[[], Image.Image]]:
    grey = colour.convert("L")
    return {
        "L": lambda: grey,
        "RGB": lambda: colour.convert("RGB"),
        "RGBA": lambda: colour,
        "LA": lambda: colour.convert("LA"),
        "P": lambda: colour.convert("RGB").quantize(64),
        "1": lambda: grey.point(lambda v: 255 if v > 128 else 0).convert("1"),
        "I;16": lambda: Image.fromarray(numpy.asarray(grey).astype(numpy.uint16) * 257),
    }


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "LA", "P", "1", "I;16"])
def test_pil_images_of_every_mode(files: Dict[str, Path], tmp_path: Path, mode: str) -> None:
    image = pil_modes(Image.open(files["rgba"]))[mode]()
    assert image.mode == mode
    path = tmp_path / ("page-%s.png" % mode.replace(";", ""))
    image.save(path)
    reopened = Image.open(path)
    expected = cli_json(path)
    assert len(expected) == 3
    symbols: List[bcrread.Symbol] = bcrread.read(reopened)
    assert [s.json(file=str(path), page=1) for s in symbols] == expected
