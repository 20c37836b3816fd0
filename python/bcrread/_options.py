"""Keywords to the settings of a read, as bcrread's command line maps its
options (the option names and bits come from bcrread itself)."""

from __future__ import annotations

from typing import Dict, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

from . import _native
from ._errors import BadArgument
from ._types import Symbology

SymbologyName = Union[str, int, Symbology]
Rect = Tuple[int, int, int, int]

# --refine-linear -> refine_linear: the bit options and the check modes.
BIT_KEYWORDS: Dict[str, Tuple[str, int]] = {
    flag[2:].replace("-", "_"): (flag, bit) for flag, bit in _native.BIT_OPTIONS}
CHECK_KEYWORDS: Dict[str, Tuple[str, int]] = {
    flag[2:].replace("-", "_"): (flag, shift) for flag, shift in _native.CHECK_OPTIONS}
ENCODINGS = ("utf-8", "ascii", "iso-8859-1", "shift_jis", "iso-2022-jp", "auto")
SYMBOLOGY_NAMES = ", ".join("%s (%d)" % (s.name.lower(), s.value) for s in Symbology)


def symbology_codes(symbologies: Union[None, SymbologyName, Iterable[SymbologyName]]) -> List[int]:
    """The codes of the wanted symbologies, in order, without repeats."""
    if symbologies is None:
        return [s.value for s in Symbology]
    items: Iterable[SymbologyName]
    if isinstance(symbologies, str):
        items = symbologies.split(",")
    elif isinstance(symbologies, int):
        items = [symbologies]
    else:
        items = symbologies
    codes: List[int] = []
    for item in items:
        if isinstance(item, bool) or not isinstance(item, (str, int)):
            raise TypeError("a symbology is a name or a code, not %r" % (item,))
        code = _native.symbology_code(str(int(item)) if isinstance(item, int) else item)
        if code == 0:
            raise BadArgument("unknown symbology '%s' (valid: %s)" % (item, SYMBOLOGY_NAMES),
                              status=-3)
        if code not in codes:
            codes.append(code)
    if not codes:
        raise BadArgument("no symbology given (valid: %s)" % SYMBOLOGY_NAMES, status=-3)
    return codes


def _word(name: str, value: object, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("%s must be an int, not %s" % (name, type(value).__name__))
    if not low <= value <= high:
        raise BadArgument("bad --%s value '%d' (%d..%d)" % (name.replace("_", "-"), value, low,
                                                           high), status=-4)
    return value


def options_word(first_only: bool, options: int, flags: Mapping[str, object]) -> int:
    """The options word: the whole word given, the check modes and bits
    named, reading every symbol unless first_only."""
    extra = _word("options", options, 0, 0xFFFFFFFF)
    for keyword, value in flags.items():
        if keyword in BIT_KEYWORDS:
            if not isinstance(value, bool):
                raise TypeError("%s must be True or False" % keyword)
            if value:
                extra |= BIT_KEYWORDS[keyword][1]
        elif keyword in CHECK_KEYWORDS:
            if value is None:
                continue
            shift = CHECK_KEYWORDS[keyword][1]
            extra = (extra & ~(0xF << shift)) | (_word(keyword, value, 0, 15) << shift)
        else:
            valid = sorted(list(BIT_KEYWORDS) + list(CHECK_KEYWORDS))
            raise TypeError("unexpected keyword '%s' (options: first_only, rect, encoding, "
                            "options, %s)" % (keyword, ", ".join(valid)))
    word = extra | _native.OPT_READ_ALL
    return word & ~_native.OPT_READ_ALL if first_only else word


def rect_tuple(rect: Optional[Sequence[int]]) -> Rect:
    """The search rectangle (x0, y0, x1, y1); (0, 0, 0, 0) for the page."""
    if rect is None:
        return (0, 0, 0, 0)
    values = tuple(rect)
    if len(values) != 4 or any(isinstance(v, bool) or not isinstance(v, int) for v in values):
        raise TypeError("rect must be four ints (x0, y0, x1, y1), not %r" % (rect,))
    if any(not 0 <= v <= 0x7FFFFFFF for v in values):
        raise BadArgument("bad rect %r: coordinates are 0..2147483647" % (values,), status=-4)
    return (values[0], values[1], values[2], values[3])


def check_rect_inside(rect: Rect, width: int, height: int) -> None:
    """For an image in memory: the rectangle must lie inside it, its far
    corner included, as the detector library requires."""
    x0, y0, x1, y1 = rect
    if rect == (0, 0, 0, 0) or (x0 < x1 < width and y0 < y1 < height):
        return
    raise BadArgument("rect %r is not inside the %dx%d image: it must be (x0, y0, x1, y1) with "
                      "0 <= x0 < x1 < width and 0 <= y0 < y1 < height, or None"
                      % (rect, width, height), status=-4)


def encoding_name(encoding: Optional[str]) -> str:
    if encoding is None:
        return ""
    if not isinstance(encoding, str):
        raise TypeError("encoding must be a str, not %s" % type(encoding).__name__)
    if not _native.is_known_encoding(encoding):
        raise BadArgument("unknown encoding '%s' (valid: %s)" % (encoding, ", ".join(ENCODINGS)),
                          status=-4)
    return encoding


def settings(symbologies: Union[None, SymbologyName, Iterable[SymbologyName]],
             first_only: bool, rect: Optional[Sequence[int]], encoding: Optional[str],
             options: int, flags: Mapping[str, object]) -> "_native.ReadSettings":
    return _native.ReadSettings(symbology_codes(symbologies), options_word(first_only, options,
                                                                            flags),
                                rect_tuple(rect), encoding_name(encoding))
