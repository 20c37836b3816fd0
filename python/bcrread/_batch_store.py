"""The output directory of bcrread-batch: what an earlier run recorded, and
the files the client writes.

A page is recorded when its line is in pages.jsonl and as many of its
symbols as that line counts are in symbols.jsonl; anything else (a line cut
by a crash, a page whose symbols were not all written, the rows of a file
changed since) is dropped before the run goes on, so the page is read again.
"""

import csv
import dataclasses
import io
import json
import os
from typing import Dict, Iterable, Iterator, List, Optional, Set, Tuple

PAGES = "pages.jsonl"
SYMBOLS = "symbols.jsonl"
RUN = "run.json"


def dumps(record: object) -> str:
    return json.dumps(record, ensure_ascii=False)


@dataclasses.dataclass(slots=True)
class FileRecord:
    """What is recorded of one file."""
    size: Optional[int]
    mtime_ns: Optional[int]
    page_count: Optional[int] = None
    pages: Set[int] = dataclasses.field(default_factory=set)
    whole_file: bool = False  # a row for the file as a whole (it could not be opened)
    failed: bool = False
    any_symbol: bool = False


def file_stamp(path: str) -> Tuple[Optional[int], Optional[int]]:
    """Size and modification time of path, or (None, None) when it cannot
    be looked at."""
    try:
        st = os.stat(path)
    except (OSError, ValueError):
        return None, None
    return st.st_size, st.st_mtime_ns


def _complete_lines(path: str) -> Iterator[str]:
    """The whole lines of path (a cut last line left out), one at a time."""
    try:
        stream = open(path, encoding="utf-8", errors="surrogateescape", newline="\n")
    except FileNotFoundError:
        return
    with stream:
        for line in stream:
            if line.endswith("\n"):
                yield line[:-1]


def _is_cut(path: str) -> bool:
    """Whether the last line of path lacks its end."""
    try:
        with open(path, "rb") as stream:
            stream.seek(0, os.SEEK_END)
            if stream.tell() == 0:
                return False
            stream.seek(-1, os.SEEK_END)
            return stream.read(1) != b"\n"
    except FileNotFoundError:
        return False


def _parse(line: str) -> Optional[dict]:
    try:
        record = json.loads(line)
    except ValueError:
        return None
    return record if isinstance(record, dict) and "file" in record else None


class Recorded:
    """The pages an earlier run recorded in a directory, checked."""

    def __init__(self, directory: str) -> None:
        self.files: Dict[str, FileRecord] = {}
        self.pages_path = os.path.join(directory, PAGES)
        self.symbols_path = os.path.join(directory, SYMBOLS)
        self.needs_rewrite = _is_cut(self.pages_path) or _is_cut(self.symbols_path)
        self._load()

    def _load(self) -> None:
        counted: Dict[Tuple[str, int], int] = {}
        for line in _complete_lines(self.symbols_path):
            record = _parse(line)
            if record is None or not isinstance(record.get("page"), int):
                self.needs_rewrite = True
                continue
            key = (record["file"], record["page"])
            counted[key] = counted.get(key, 0) + 1
        rows: Dict[Tuple[str, Optional[int]], List[dict]] = {}
        for line in _complete_lines(self.pages_path):
            row = _parse(line)
            if row is None:
                self.needs_rewrite = True
                continue
            rows.setdefault((row["file"], row.get("page")), []).append(row)
        stale = self._stale_files(rows)
        for key, same in rows.items():
            row = same[0]
            file, page = key
            if len(same) != 1 or file in stale or (
                    page is not None and counted.get((file, page), 0) != row.get("symbols")):
                self.needs_rewrite = True
                continue
            self._add(row)
        if len(counted) != sum(1 for k in counted if self.has_page(*k)):
            self.needs_rewrite = True

    def _stale_files(self, rows: Dict[Tuple[str, Optional[int]], List[dict]]) -> Set[str]:
        """Files changed since they were read, or recorded at two states."""
        stamps: Dict[str, Tuple[Optional[int], Optional[int]]] = {}
        stale: Set[str] = set()
        for (file, _), same in rows.items():
            for row in same:
                stamp = (row.get("file_size"), row.get("file_mtime_ns"))
                if stamps.setdefault(file, stamp) != stamp:
                    stale.add(file)
        for file, stamp in stamps.items():
            if file not in stale and file_stamp(file) != stamp:
                stale.add(file)
        return stale

    def _add(self, row: dict) -> None:
        record = self.files.get(row["file"])
        if record is None:
            record = FileRecord(row.get("file_size"), row.get("file_mtime_ns"))
            self.files[row["file"]] = record
        if row.get("page_count") is not None:
            record.page_count = row["page_count"]
        if row.get("page") is None:
            record.whole_file = True
        else:
            record.pages.add(row["page"])
        record.failed |= row.get("status") not in ("ok", "no page")
        record.any_symbol |= bool(row.get("symbols"))

    def has_page(self, file: str, page: Optional[int]) -> bool:
        record = self.files.get(file)
        if record is None:
            return False
        return record.whole_file if page is None else page in record.pages

    def _kept(self, path: str) -> Iterator[str]:
        for line in _complete_lines(path):
            record = _parse(line)
            if record is not None and self.has_page(record["file"], record.get("page")):
                yield line

    def kept_page_lines(self) -> Iterator[str]:
        return self._kept(self.pages_path)

    def kept_symbol_lines(self) -> Iterator[str]:
        return self._kept(self.symbols_path)


class SymbolSink:
    """A table of the symbols besides symbols.jsonl; more formats are more
    subclasses in SINKS."""
    name = ""

    def __init__(self, path: str) -> None:
        self.path = path

    def open(self, rebuild_from: Optional[Iterable[str]]) -> None:
        """Opens for appending; rebuild_from: every symbol line recorded,
        when the table must be written anew."""
        raise NotImplementedError

    def write(self, line: str) -> None:
        raise NotImplementedError

    def flush(self) -> None:
        raise NotImplementedError

    def close(self) -> None:
        raise NotImplementedError


class CsvSink(SymbolSink):
    name = "symbols.csv"
    HEADER = ["file", "page", "symbology", "code", "variant", "text", "text_hex", "length",
              "x0", "y0", "x1", "y1", "x2", "y2", "x3", "y3", "angle", "symbol_info",
              "append_flag", "append_index", "append_count", "append_file_id",
              "append_parity", "fnc1"]

    def open(self, rebuild_from: Optional[Iterable[str]]) -> None:
        fresh = rebuild_from is not None or not os.path.exists(self.path)
        target = self.path + ".tmp" if fresh else self.path
        self._stream = open(target, "w" if fresh else "a", newline="", encoding="utf-8",
                            errors="surrogateescape")
        self._writer = csv.writer(self._stream)
        if fresh:
            self._writer.writerow(self.HEADER)
            for line in rebuild_from or ():
                self.write(line)
            self._stream.close()
            os.replace(target, self.path)
            self.open(None)

    def write(self, line: str) -> None:
        s = json.loads(line)
        corners = [v for corner in s["corners"] for v in corner]
        append = s["append"]
        self._writer.writerow(
            [s["file"], s["page"], s["symbology"], s["code"], s["variant"], s.get("text", ""),
             s["text_hex"], s["length"], *corners, s["angle"],
             " ".join(str(v) for v in s["symbolInfo"]), append["flag"], append["index"],
             append["count"], append["fileId"], append["parity"], s["fnc1"]])

    def flush(self) -> None:
        self._stream.flush()

    def close(self) -> None:
        self._stream.close()


SINKS = {"csv": CsvSink}


def _rewrite(path: str, lines: Iterable[str]) -> None:
    with open(path + ".tmp", "w", encoding="utf-8", errors="surrogateescape") as stream:
        for line in lines:
            stream.write(line + "\n")
    os.replace(path + ".tmp", path)


class Output:
    """The files of the output directory, appended to by the client only."""

    def __init__(self, directory: str, recorded: Recorded, tables: List[str]) -> None:
        self.directory = directory
        self._recorded = recorded
        self._tables = tables
        self._pages: Optional[io.TextIOBase] = None
        self._symbols: Optional[io.TextIOBase] = None
        self._sinks: List[SymbolSink] = []

    def _path(self, name: str) -> str:
        return os.path.join(self.directory, name)

    def open(self) -> None:
        """Repairs the files when the recorded state asks for it, then opens
        them for appending. Nothing is written to a file that needs nothing."""
        rebuild = self._recorded.needs_rewrite
        if rebuild:
            _rewrite(self._path(PAGES), self._recorded.kept_page_lines())
            _rewrite(self._path(SYMBOLS), self._recorded.kept_symbol_lines())
        for kind, sink_class in SINKS.items():
            path = self._path(sink_class.name)
            if kind not in self._tables and not os.path.exists(path):
                continue  # kept in step once it exists
            sink = sink_class(path)
            stale = rebuild or not os.path.exists(path)
            sink.open(self._recorded.kept_symbol_lines() if stale else None)
            self._sinks.append(sink)

    def _streams(self) -> Tuple[io.TextIOBase, io.TextIOBase]:
        if self._pages is None:
            self._symbols = open(self._path(SYMBOLS), "a", encoding="utf-8",
                                 errors="surrogateescape")
            self._pages = open(self._path(PAGES), "a", encoding="utf-8",
                               errors="surrogateescape")
        return self._symbols, self._pages  # type: ignore[return-value]

    def write_page(self, row: dict, symbol_lines: List[str]) -> None:
        """The symbols of a page, then its row (which records it)."""
        symbols, pages = self._streams()
        for line in symbol_lines:
            symbols.write(line + "\n")
            for sink in self._sinks:
                sink.write(line)
        pages.write(dumps(row) + "\n")

    def flush(self) -> None:
        if self._pages is not None:
            self._symbols.flush()  # type: ignore[union-attr]
            self._pages.flush()
        for sink in self._sinks:
            sink.flush()

    def close(self) -> None:
        self.flush()
        if self._pages is not None:
            self._symbols.close()  # type: ignore[union-attr]
            self._pages.close()
        for sink in self._sinks:
            sink.close()


def read_run_record(directory: str) -> Optional[dict]:
    try:
        with open(os.path.join(directory, RUN), encoding="utf-8") as stream:
            return json.load(stream)
    except FileNotFoundError:
        return None
    except ValueError:
        return {}


def write_run_record(directory: str, record: dict) -> None:
    path = os.path.join(directory, RUN)
    with open(path + ".tmp", "w", encoding="utf-8") as stream:
        json.dump(record, stream, indent=1, sort_keys=True)
        stream.write("\n")
    os.replace(path + ".tmp", path)


def clear(directory: str) -> None:
    """Drops every result of an earlier run (--restart)."""
    for name in [PAGES, SYMBOLS, RUN] + [s.name for s in SINKS.values()]:
        try:
            os.remove(os.path.join(directory, name))
        except FileNotFoundError:
            pass
