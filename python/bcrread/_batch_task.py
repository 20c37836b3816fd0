"""What a Dask worker runs for bcrread-batch: the read of a few pages of one
file, returned as the rows the client writes."""

import os
import threading
import time
from typing import Dict, List, Optional, Sequence, Tuple

import bcrread

EVENT_TOPIC = "bcrread-batch"

# Fault injection for the tests of crash and hang handling: MODE:NAME[:PAGE]
# makes the worker crash (MODE crash) or hang (MODE hang) when it comes to
# page PAGE (default every page) of a file whose base name is NAME.
FAULT_VARIABLE = "BCRREAD_BATCH_FAULT"


def worker_version() -> str:
    return bcrread.__version__


def error_reason(error: BaseException) -> str:
    """The reason bcrread prints for an error, without the file and page
    that the row holds already."""
    reason = getattr(error, "reason", None)
    return reason if isinstance(reason, str) else str(error)


def _open_pages(source, pages: Optional[List[int]], keywords: dict):
    """bcrread.iter_file over the pages asked for that the file has (pages
    in rising order; None for every page), and those pages."""
    while True:
        try:
            return bcrread.iter_file(source, pages=pages, **keywords), pages
        except IndexError as error:  # a page past the end: read the pages before it
            page = getattr(error, "page", None)
            if pages is None or page not in pages:
                raise
            pages = pages[:pages.index(page)]


class _Watchdog:
    """Ends the worker process when a page is read for longer than its
    limit: a read that does not return cannot be stopped any other way.
    The worker's nanny starts a new one; the client learns which page it
    was from the event sent just before."""

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._deadlines: Dict[int, Tuple[float, str, int, float]] = {}
        self._thread: Optional[threading.Thread] = None

    def arm(self, file: str, page: int, timeout: float) -> None:
        if timeout <= 0:
            return
        with self._lock:
            self._deadlines[threading.get_ident()] = (time.monotonic() + timeout, file, page,
                                                      timeout)
            if self._thread is None:
                self._thread = threading.Thread(target=self._watch, daemon=True,
                                                name="bcrread-batch-watchdog")
                self._thread.start()

    def disarm(self) -> None:
        with self._lock:
            self._deadlines.pop(threading.get_ident(), None)

    def _watch(self) -> None:
        while True:
            time.sleep(0.1)
            now = time.monotonic()
            with self._lock:
                late = [d for d in self._deadlines.values() if d[0] <= now]
            if late:
                _, file, page, timeout = late[0]
                _report_timeout(file, page, timeout)
                os._exit(70)


def _report_timeout(file: str, page: int, timeout: float) -> None:
    try:
        from distributed import get_worker
        get_worker().log_event(EVENT_TOPIC, {"timeout": [file, page, timeout]})
        time.sleep(1.0)  # the event leaves with the next batch
    except Exception:  # noqa: BLE001 - the worker ends anyway
        pass


_watchdog = _Watchdog()


def _injected_fault(file: str, page: int) -> None:
    fault = os.environ.get(FAULT_VARIABLE)
    if not fault:
        return
    mode, _, rest = fault.partition(":")
    name, _, only_page = rest.partition(":")
    if os.path.basename(file) != name or (only_page and int(only_page) != page):
        return
    if mode == "crash":
        os.abort()
    if mode == "hang":
        while True:
            time.sleep(1)


def _worker_name() -> str:
    try:
        from distributed import get_worker
        return get_worker().address
    except (ImportError, ValueError):
        return ""


def _page_row(file: str, page, ms: float, worker: str) -> dict:
    symbols = page.symbols if page.error is None else []
    row = {"file": file, "page": page.page, "page_count": page.page_count,
           "width": page.width, "height": page.height, "dpi": page.dpi,
           "status": "ok" if page.error is None else "error",
           "error": None if page.error is None else error_reason(page.error),
           "symbols": len(symbols), "ms": round(ms, 3), "worker": worker}
    return row


def _symbol_lines(file: str, page) -> List[str]:
    if page.error is not None:
        return []
    return [symbol.json(file=file) for symbol in page.symbols]


def read_task(file: str, source, pages: Optional[Sequence[int]], take: int,
              keywords: dict, page_timeout: float) -> dict:
    """Reads pages of file (source: the file's bytes, or None to open file).

    pages: the page numbers to read, or None for the first `take` pages.
    Returns {"rows": [(row, symbol lines)], "page_count": N or None,
    "file_error": (reason, status) when the file could not be opened}.
    """
    worker = _worker_name()
    rows: List[Tuple[dict, List[str]]] = []
    page_count = None
    expected = 0
    try:
        pages_read, numbers = _open_pages(source if source is not None else file,
                                          None if pages is None else sorted(pages), keywords)
        wanted = numbers if numbers is not None else range(1, take + 1)
        for expected in wanted:
            if page_count is not None and expected > page_count:
                break
            _watchdog.arm(file, expected, page_timeout)
            start = time.perf_counter()
            try:
                _injected_fault(file, expected)
                page = next(pages_read, None)
            finally:
                _watchdog.disarm()
            if page is None:
                break
            ms = (time.perf_counter() - start) * 1000.0
            page_count = page.page_count
            if page.page > page_count:
                continue  # a page asked for past the end of the file
            rows.append((_page_row(file, page, ms, worker), _symbol_lines(file, page)))
        close = getattr(pages_read, "close", None)
        if close is not None:
            close()
    except bcrread.Error as error:
        if page_count is None:
            return {"rows": [], "page_count": None, "worker": worker,
                    "file_error": (error_reason(error), getattr(error, "status", None))}
        else:
            row = {"file": file, "page": expected, "page_count": page_count, "status": "error",
                   "error": error_reason(error), "symbols": 0, "worker": worker}
            rows.append((row, []))
    return {"rows": rows, "page_count": page_count, "file_error": None, "worker": worker}
