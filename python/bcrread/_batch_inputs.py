"""The files named by the inputs of bcrread-batch, one after the other, so a
list of any length is never held whole."""

import glob
import os
import sys
import typing
from typing import Iterable, Iterator, Optional

GLOB_CHARACTERS = set("*?[")


def _walk(directory: str, skip: Optional[str]) -> Iterator[str]:
    """The files under directory, recursively, in name order; skip is a real
    path left out with everything under it (the output directory)."""
    for root, dirs, files in os.walk(directory):
        if skip is not None:
            dirs[:] = [d for d in dirs if os.path.realpath(os.path.join(root, d)) != skip]
        dirs.sort()
        for name in sorted(files):
            yield os.path.join(root, name)


def _expand(item: str, skip: Optional[str]) -> Iterator[str]:
    if os.path.isdir(item):
        yield from _walk(item, skip)
        return
    if GLOB_CHARACTERS & set(item) and not os.path.lexists(item):
        matches = sorted(glob.iglob(item, recursive=True))
        if matches:
            for match in matches:
                if os.path.isdir(match):
                    yield from _walk(match, skip)
                else:
                    yield match
            return
    yield item  # a file, or a missing one that gets its error row


def _list_lines(stream: typing.TextIO) -> Iterator[str]:
    for line in stream:
        line = line.rstrip("\r\n")
        if line.strip():
            yield line


def _list_entries(item: str, stdin: typing.TextIO) -> Iterator[str]:
    if item == "@-":
        yield from _list_lines(stdin)
        return
    with open(item[1:], encoding="utf-8", errors="surrogateescape") as stream:
        yield from _list_lines(stream)


def input_files(inputs: Iterable[str], skip_dir: Optional[str] = None,
                stdin: typing.TextIO = sys.stdin) -> Iterator[str]:
    """Every file named by inputs: files as given, directories recursively,
    glob patterns, and @LIST files naming one input per line (@- reads
    standard input). An @LIST that cannot be opened raises OSError."""
    skip = os.path.realpath(skip_dir) if skip_dir else None
    for item in inputs:
        if item.startswith("@") and len(item) > 1:
            for entry in _list_entries(item, stdin):
                yield from _expand(entry, skip)
        else:
            yield from _expand(item, skip)
