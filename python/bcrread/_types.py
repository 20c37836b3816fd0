"""What a read gives: symbols, pages and the symbologies."""

from __future__ import annotations

import enum
from dataclasses import dataclass, field
from typing import Any, List, Optional, Tuple

from ._errors import Error


class Symbology(enum.IntEnum):
    """The symbologies, by the names and codes of bcrread --symbologies."""

    PDF417 = 1
    DATAMATRIX = 2
    CODE39 = 3
    CODE128 = 4
    EAN13 = 5
    EAN8 = 6
    CODABAR = 7
    ITF = 8
    IND2OF5 = 9
    QR = 10


@dataclass(frozen=True)
class StructuredAppend:
    """Structured append of the symbol: flag, index, count, file id,
    parity as in the record."""

    flag: int
    index: int
    count: int
    file_id: int
    parity: int


Point = Tuple[int, int]


@dataclass(frozen=True)
class Symbol:
    """One decoded symbol.

    ``bytes`` are the decoded bytes as read; ``text`` is them as UTF-8 (or
    converted from the ``encoding`` given to the read), ``None`` when they
    are not valid UTF-8. ``corners`` go clockwise from the start of the
    reading edge, in page pixels; ``angle`` is the direction of corner 0 to
    corner 1 in degrees (0..360).
    """

    symbology: Symbology
    name: str
    variant: int
    bytes: bytes
    text: Optional[str]
    corners: Tuple[Point, Point, Point, Point]
    angle: float
    symbol_info: Tuple[int, int, int, int]
    append: StructuredAppend
    fnc1: int
    _record: Any = field(default=None, repr=False, compare=False)
    _file: str = field(default="", repr=False, compare=False)
    _page: int = field(default=1, repr=False, compare=False)

    def json(self, file: Optional[str] = None, page: Optional[int] = None) -> str:
        """The line bcrread --json prints for this symbol (without the
        newline); file and page default to where the symbol was read."""
        return str(self._record.json(self._file if file is None else file,
                                     self._page if page is None else page))

    @classmethod
    def _from_record(cls, record: Any, file: str, page: int) -> "Symbol":
        code = record.code
        symbology = Symbology(code) if 1 <= code <= 10 else code
        return cls(symbology, record.name, record.variant, record.raw, record.text,
                   record.corners, record.angle, record.symbol_info,
                   StructuredAppend(*record.append), record.fnc1, record, file, page)


@dataclass(frozen=True)
class Page:
    """One page of a file: its number (from 1), the file's page count, its
    size in pixels, its horizontal resolution (0 when unknown), the symbols
    read, and ``error`` (a :class:`bcrread.Error`) when the page could not
    be read."""

    file: str
    page: int
    page_count: int
    width: int
    height: int
    dpi: int
    symbols: List[Symbol]
    error: Optional[Error] = None

    def json_lines(self) -> List[str]:
        """The lines bcrread --json prints for this page."""
        return [s.json() for s in self.symbols]
