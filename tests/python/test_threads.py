"""Reads on four threads at once give what the same reads give one after
the other."""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor
from typing import Callable, List

import numpy
from PIL import Image

import bcrread
from conftest import SAMPLES


def test_four_threads_against_a_serial_run() -> None:
    arrays = [numpy.asarray(Image.open(path).convert("RGB")) for path in SAMPLES]
    jobs: List[Callable[[], List[str]]] = []
    for path, pixels in zip(SAMPLES, arrays):
        jobs.append(lambda path=path: [s.json() for p in bcrread.read_file(path)
                                       for s in p.symbols])
        jobs.append(lambda pixels=pixels, path=path: [s.json(str(path), 1)
                                                      for s in bcrread.read(pixels)])
    jobs *= 2
    serial = [job() for job in jobs]
    assert all(serial) and serial[0] == serial[1]
    with ThreadPoolExecutor(max_workers=4) as pool:
        concurrent = list(pool.map(lambda job: job(), jobs))
    assert concurrent == serial
