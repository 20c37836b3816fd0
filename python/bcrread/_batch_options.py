"""The command line of bcrread-batch: bcrread's read options, parsed as bcrread
parses them, and the options of the batch run."""

import dataclasses
import os
from typing import Dict, List, Optional, Tuple

PROG = "bcrread-batch"

USAGE = """\
Usage: bcrread-batch [OPTIONS] --out DIR [-j N | --scheduler ADDRESS] INPUT...
Reads the barcodes of every page of every INPUT on a Dask cluster and writes the
results into DIR. INPUT is a file, a directory (read recursively), a quoted glob
pattern ('scans/**/*.tif'), or @LIST, a file naming one input per line (@- for
standard input).

Read options (as bcrread's):
  -s, --symbologies LIST  comma-separated names or codes to read (default all)
  -1, --first             stop at the first symbol of each page
  -r, --rect X0,Y0,X1,Y1  search only the rectangle from (X0,Y0) to (X1,Y1)
  -p, --pages LIST        pages to read in every file, e.g. 1,3-5 (default all)
  --refine-linear, --flip-vertical, --code128-fnc-bytes, --code39-no-full-ascii,
  --code39-check          option bits, as bcrread's
  --codabar-check N, --ind2of5-check N, --itf-check N
                          check modes 0..15, as bcrread's
  --options WORD          OR a whole options word into the above
  --encoding NAME         texts converted to UTF-8 from NAME, as bcrread's

Running:
  --out DIR               output directory (created; a run into a DIR that
                          already holds results reads only the pages missing)
  -j, --jobs N            start a cluster of N worker processes on this machine
                          (default: the number of cores)
  --scheduler ADDRESS     use the running cluster of this scheduler, e.g.
                          tcp://host:8786, instead
  --ship-bytes            send the files' bytes to the workers (for workers that
                          do not see the same file system)
  --pages-per-task N      pages read by one task (default 4)
  --page-timeout SECONDS  a page read for longer gets an error row and its
                          worker is restarted (default 120; 0: no limit)
  --csv                   also write symbols.csv
  --restart               drop the results already in DIR and read everything
  -q, --quiet             no progress line (shown only on a terminal)
  -h, --help              this text

Output in DIR: symbols.jsonl (one line per symbol, as bcrread --json),
pages.jsonl (one line per page read, or per file that could not be opened),
symbols.csv with --csv, run.json (the read options and the version).

Exit status: 0 when at least one symbol was read and every input could be
read, 1 when no symbol was read, 2 when an input could not be read or the
command line is wrong.
"""

EXIT_SYMBOLS_READ = 0
EXIT_NO_SYMBOL = 1
EXIT_BAD_INPUT = 2

OPT_READ_ALL = 0x1

# Symbology codes and the names accepted for them (compared without case,
# spaces, dashes or underscores).
SYMBOLOGY_ALIASES = {
    1: ("pdf417", "pdf"),
    2: ("datamatrix", "dm", "dmtx"),
    3: ("code39", "c39"),
    4: ("code128", "c128"),
    5: ("ean13",),
    6: ("ean8",),
    7: ("codabar",),
    8: ("itf", "interleaved2of5", "i2of5"),
    9: ("industrial2of5", "ind2of5", "2of5"),
    10: ("qr", "qrcode", "microqr"),
}

# Flags that set one bit of the options word.
BIT_OPTIONS = {
    "--refine-linear": 0x80,
    "--flip-vertical": 0x200,
    "--code128-fnc-bytes": 0x400,
    "--code39-no-full-ascii": 0x1000,
    "--code39-check": 0x2000,
}

# Check modes 0..15 and the shift of their field in the options word.
CHECK_OPTIONS = {"--codabar-check": 16, "--ind2of5-check": 20, "--itf-check": 24}

ENCODINGS = ("utf-8", "ascii", "iso-8859-1", "shift_jis", "iso-2022-jp")

VALUE_OPTIONS = {
    "-s", "--symbologies", "-r", "--rect", "-p", "--pages", "--options", "--encoding",
    "--out", "-j", "--jobs", "--scheduler", "--pages-per-task", "--page-timeout",
} | set(CHECK_OPTIONS)

NOT_OFFERED = {
    "--json": "bcrread-batch always writes JSON lines",
    "--annotate": "--annotate is not offered by bcrread-batch",
}


class UsageError(Exception):
    """A wrong command line; the message is printed as bcrread prints it."""


class HelpShown(Exception):
    """--help was given."""


@dataclasses.dataclass
class ReadOptions:
    """The read options, both as keywords of iter_file and as the record
    kept in run.json."""
    codes: List[int] = dataclasses.field(default_factory=list)
    first: bool = False
    rect: Optional[Tuple[int, int, int, int]] = None
    pages: List[Tuple[int, int]] = dataclasses.field(default_factory=list)
    bits: Dict[str, int] = dataclasses.field(default_factory=dict)  # flag -> True or N
    extra_word: int = 0
    encoding: Optional[str] = None

    def options_word(self) -> int:
        word = self.extra_word
        for flag, value in self.bits.items():
            if flag in BIT_OPTIONS:
                word |= BIT_OPTIONS[flag]
            else:
                shift = CHECK_OPTIONS[flag]
                word = (word & ~(0xF << shift)) | (int(value) << shift)
        word |= OPT_READ_ALL
        if self.first:
            word &= ~OPT_READ_ALL
        return word

    def keywords(self) -> Dict[str, object]:
        """Keywords of bcrread.iter_file (the pages are chosen per task)."""
        kw: Dict[str, object] = {}
        if self.codes:
            kw["symbologies"] = list(self.codes)
        if self.encoding:
            kw["encoding"] = self.encoding
        if self.first:
            kw["first_only"] = True
        if self.rect is not None:
            kw["rect"] = self.rect
        for flag, value in self.bits.items():
            kw[flag[2:].replace("-", "_")] = value
        if self.extra_word:
            kw["options"] = self.extra_word
        return kw

    def record(self) -> Dict[str, object]:
        """What decides the results, for run.json: equal records read alike."""
        return {
            "symbologies": sorted(self.codes) if self.codes else sorted(SYMBOLOGY_ALIASES),
            "options": self.options_word(),
            "rect": list(self.rect) if self.rect else None,
            "pages": [list(r) for r in self.pages] or None,
            "encoding": self.encoding,
        }

    def page_wanted(self, page: int) -> bool:
        return not self.pages or any(lo <= page <= hi for lo, hi in self.pages)


@dataclasses.dataclass
class BatchSettings:
    read: ReadOptions = dataclasses.field(default_factory=ReadOptions)
    out: str = ""
    jobs: Optional[int] = None
    scheduler: Optional[str] = None
    ship_bytes: bool = False
    pages_per_task: int = 4
    page_timeout: float = 120.0
    csv: bool = False
    restart: bool = False
    quiet: bool = False
    inputs: List[str] = dataclasses.field(default_factory=list)


def parse_number(text: str, lo: int, hi: int) -> Optional[int]:
    """An integer in [lo, hi] written in decimal, 0x hexadecimal or 0 octal
    (as strtoll with base 0), else None."""
    body = text[1:] if text[:1] in "+-" else text
    try:
        if body[:2].lower() == "0x":
            value = int(body[2:], 16) if body[2:] else None
        elif len(body) > 1 and body[0] == "0":
            value = int(body[1:], 8)
        else:
            value = int(body, 10) if body.isdigit() else None
    except ValueError:
        return None
    if value is None:
        return None
    if text[:1] == "-":
        value = -value
    return value if lo <= value <= hi else None


def symbology_code(name: str) -> int:
    key = "".join(c for c in name.lower() if c not in " -_")
    if key.isdigit() and len(key) <= 2:
        return int(key) if 1 <= int(key) <= 10 else 0
    for code, aliases in SYMBOLOGY_ALIASES.items():
        if key in aliases:
            return code
    return 0


def _parse_pages(value: str) -> List[Tuple[int, int]]:
    ranges = []
    for part in value.split(","):
        lo, _, hi = part.partition("-")
        first = parse_number(lo, 1, 2**31 - 1)
        last = parse_number(hi if "-" in part else lo, 1, 2**31 - 1)
        if first is None or last is None or last < first:
            raise UsageError(f"bad page range '{part}'")
        ranges.append((first, last))
    return ranges


def _parse_rect(value: str) -> Tuple[int, int, int, int]:
    fields = value.split(",")
    if len(fields) != 4:
        raise UsageError("--rect needs X0,Y0,X1,Y1")
    corners = []
    for field in fields:
        number = parse_number(field, 0, 2**31 - 1)
        if number is None:
            raise UsageError(f"bad --rect value '{field}'")
        corners.append(number)
    return tuple(corners)  # type: ignore[return-value]


def _apply_read_option(arg: str, value: str, read: ReadOptions) -> bool:
    if arg in ("-s", "--symbologies"):
        for name in value.split(","):
            code = symbology_code(name)
            if code == 0:
                raise UsageError(f"unknown symbology '{name}'")
            if code not in read.codes:
                read.codes.append(code)
    elif arg in ("-1", "--first"):
        read.first = True
    elif arg in ("-r", "--rect"):
        read.rect = _parse_rect(value)
    elif arg in ("-p", "--pages"):
        read.pages.extend(_parse_pages(value))
    elif arg in BIT_OPTIONS:
        read.bits[arg] = True
    elif arg in CHECK_OPTIONS:
        mode = parse_number(value, 0, 15)
        if mode is None:
            raise UsageError(f"bad {arg} value '{value}' (0..15)")
        read.bits[arg] = mode
    elif arg == "--options":
        word = parse_number(value, 0, 2**32 - 1)
        if word is None:
            raise UsageError(f"bad --options value '{value}'")
        read.extra_word |= word
    elif arg == "--encoding":
        if value not in ENCODINGS:
            raise UsageError(f"unknown encoding '{value}'")
        read.encoding = value
    else:
        return False
    return True


def _apply_batch_option(arg: str, value: str, s: BatchSettings) -> bool:
    if arg == "--out":
        if not value:
            raise UsageError("--out needs a directory")
        s.out = value
    elif arg in ("-j", "--jobs"):
        s.jobs = parse_number(value, 1, 256)
        if s.jobs is None:
            raise UsageError(f"bad --jobs value '{value}'")
    elif arg == "--scheduler":
        s.scheduler = value
    elif arg == "--pages-per-task":
        size = parse_number(value, 1, 10000)
        if size is None:
            raise UsageError(f"bad --pages-per-task value '{value}'")
        s.pages_per_task = size
    elif arg == "--page-timeout":
        try:
            s.page_timeout = float(value)
        except ValueError:
            s.page_timeout = -1.0
        if not 0 <= s.page_timeout < 1e9:
            raise UsageError(f"bad --page-timeout value '{value}'")
    elif arg in ("--ship-bytes", "--csv", "--restart"):
        setattr(s, arg[2:].replace("-", "_"), True)
    elif arg in ("-q", "--quiet"):
        s.quiet = True
    elif arg in ("-h", "--help"):
        raise HelpShown()
    else:
        return False
    return True


def parse_arguments(argv: List[str]) -> BatchSettings:
    """The settings of the command line argv (without the program name);
    raises UsageError or HelpShown."""
    s = BatchSettings()
    i = 0
    while i < len(argv):
        arg, value = argv[i], ""
        if arg.startswith("--") and "=" in arg:
            arg, _, value = arg.partition("=")
        elif arg in VALUE_OPTIONS:
            if i + 1 >= len(argv):
                raise UsageError(f"option {arg} needs a value")
            i += 1
            value = argv[i]
        i += 1
        if arg == "--":
            s.inputs.extend(argv[i:])
            break
        if arg in NOT_OFFERED:
            raise UsageError(NOT_OFFERED[arg])
        if _apply_read_option(arg, value, s.read) or _apply_batch_option(arg, value, s):
            continue
        if len(arg) > 1 and arg.startswith("-"):
            raise UsageError(f"unknown option {arg}")
        s.inputs.append(arg)
    if not s.inputs:
        raise UsageError("no input file")
    if not s.out:
        raise UsageError("no output directory (--out DIR)")
    if s.jobs is not None and s.scheduler is not None:
        raise UsageError("-j and --scheduler exclude each other")
    if s.jobs is None and s.scheduler is None:
        s.jobs = os.cpu_count() or 1
    return s
