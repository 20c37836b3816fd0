"""The client side of bcrread-batch: cuts the work into tasks, keeps a bounded
number of them on the cluster, and writes what comes back."""

import collections
import dataclasses
import os
import sys
import time
from typing import Any, Deque, Dict, Iterable, Iterator, List, Optional, Set, Tuple

import bcrread
from bcrread import _batch_task
from bcrread._batch_options import BatchSettings
from bcrread._batch_store import FileRecord, Output, Recorded, file_stamp

CRASH_REASON = "the worker reading this page stopped (crashed or was killed)"


class FatalError(Exception):
    """The run cannot go on (no cluster, workers of another version)."""


@dataclasses.dataclass
class FileJob:
    """A file being read in this run."""
    path: str
    stamp: Tuple[Optional[int], Optional[int]]
    wanted: Iterator[int]  # the pages still to hand out, in order
    page_count: Optional[int] = None
    source: object = None  # the bytes shipped (or their future on the cluster)
    tasks: int = 0  # tasks in flight or waiting
    rows: int = 0  # rows written in this run
    asked_upto: int = 0  # the last page of the first task of a file of unknown length


@dataclasses.dataclass
class Task:
    job: FileJob
    pages: Optional[List[int]]  # None: the first `take` pages of a file of unknown length
    take: int
    alone: bool = False  # runs with no other task on the cluster

    def __post_init__(self) -> None:
        self.job.tasks += 1

    def page_list(self) -> List[int]:
        return self.pages if self.pages is not None else list(range(1, self.take + 1))


@dataclasses.dataclass
class Summary:
    pages_read: int = 0
    any_symbol: bool = False
    any_failed: bool = False
    failed_before: int = 0  # files with a failure recorded by an earlier run


class Progress:
    """One line on standard error, rewritten in place: pages done, pages
    per second, time left."""

    def __init__(self, stream, enabled: bool) -> None:
        self._stream = stream
        self._enabled = enabled
        self._start = time.monotonic()
        self._last = 0.0
        self._shown = False

    def update(self, done: int, total: Optional[int], force: bool = False) -> None:
        now = time.monotonic()
        if not self._enabled or (not force and now - self._last < 0.25):
            return
        self._last = now
        elapsed = max(now - self._start, 1e-6)
        rate = done / elapsed
        text = f"{done}/{total} pages" if total is not None else f"{done} pages"
        text += f", {rate:.1f} pages/s"
        if total is not None and rate > 0:
            left = int(max(total - done, 0) / rate + 0.5)
            text += f", {left // 60}:{left % 60:02d} left"
        self._stream.write("\r" + text + "\033[K")
        self._stream.flush()
        self._shown = True

    def clear(self) -> None:
        if self._shown:
            self._stream.write("\r\033[K")
            self._stream.flush()
            self._shown = False


def _split(pages: List[int], size: int) -> Iterator[List[int]]:
    for start in range(0, len(pages), size):
        yield pages[start:start + size]


class Runner:
    """Reads every page of the files given that is not recorded yet."""

    def __init__(self, settings: BatchSettings, recorded: Recorded, output: Output,
                 stderr=sys.stderr) -> None:
        self.s = settings
        self.recorded = recorded
        self.output = output
        self.summary = Summary()
        self.stderr = stderr
        self.progress = Progress(stderr, not settings.quiet and stderr.isatty())
        self.keywords = settings.read.keywords()
        self.client: Any = None
        self.cluster: Any = None
        self.follow_ups: Deque[Task] = collections.deque()
        self.suspects: Deque[Task] = collections.deque()  # pages of tasks whose worker died
        self.in_flight: Dict[str, Task] = {}
        self.seen: Set[int] = set()
        self.pages_expected = 0  # pages of this run's files of known length
        self.unknown_files = 0  # files in flight whose length is not known yet
        self.inputs_done = False
        self.limit = 4
        self.limit_checked = 0.0

    # ---- messages and rows -------------------------------------------------

    def say(self, text: str) -> None:
        self.progress.clear()
        self.stderr.write(f"bcrread-batch: {text}\n")
        self.stderr.flush()

    def write_row(self, job: FileJob, row: dict, lines: List[str]) -> None:
        row["file_size"], row["file_mtime_ns"] = job.stamp
        self.output.write_page(row, lines)
        job.rows += 1
        if row["page"] is not None:
            self.summary.pages_read += 1
        if row["symbols"]:
            self.summary.any_symbol = True
        if row["status"] not in ("ok", "no page"):
            self.summary.any_failed = True
            where = job.path
            if row["page"] is not None and (row.get("page_count") or 2) > 1:
                where += f" page {row['page']}"
            self.say(f"{where}: {row['error']}")

    def file_error_row(self, job: FileJob, reason: str, worker: Optional[str]) -> None:
        self.write_row(job, {"file": job.path, "page": None, "page_count": None,
                             "status": "error", "error": reason, "symbols": 0,
                             "worker": worker}, [])

    # ---- the files -----------------------------------------------------------

    def wanted_pages(self, page_count: Optional[int], first: int,
                     done: Iterable[int] = ()) -> Iterator[int]:
        """The pages from `first` on that the options ask for and that are
        not done; without a page count, up to the last page asked for."""
        done_pages = set(done)
        read = self.s.read
        last = page_count if page_count is not None else (
            max(hi for _, hi in read.pages) if read.pages else None)
        page = first
        while last is None or page <= last:
            if read.page_wanted(page) and page not in done_pages:
                yield page
            page += 1

    def account(self, record: FileRecord) -> None:
        self.summary.any_symbol |= record.any_symbol
        self.summary.any_failed |= record.failed
        self.summary.failed_before += record.failed

    def open_error(self, path: str) -> Optional[str]:
        """bcrread's reason why path cannot be read, found on the client for
        a file it cannot look at; None when it can be read after all."""
        try:
            pages = bcrread.iter_file(path, pages=[1])
            next(iter(pages), None)
        except bcrread.Error as error:
            return _batch_task.error_reason(error)
        return None

    def job_for(self, path: str) -> Optional[FileJob]:
        """The job for one input file, or None when nothing is left to read."""
        key = hash(path)
        if key in self.seen:
            return None
        self.seen.add(key)
        record = self.recorded.files.get(path)
        if record is not None:
            self.account(record)
            if record.whole_file or record.page_count is None:
                return None
            missing = list(self.wanted_pages(record.page_count, 1, record.pages))
            if not missing:
                return None
            job = FileJob(path, (record.size, record.mtime_ns), iter(missing),
                          page_count=record.page_count)
            self.pages_expected += len(missing)
            return job
        stamp = file_stamp(path)
        job = FileJob(path, stamp, self.wanted_pages(None, 1))
        if stamp == (None, None):
            reason = self.open_error(path)
            if reason is not None:
                self.file_error_row(job, reason, None)
                return None
        return job

    def ship(self, job: FileJob) -> bool:
        """With --ship-bytes: puts the file's bytes on the cluster."""
        if not self.s.ship_bytes or job.source is not None:
            return True
        try:
            with open(job.path, "rb") as stream:
                data = stream.read()
        except OSError as error:
            self.file_error_row(job, self.open_error(job.path) or str(error), None)
            return False
        job.source = self.client.scatter(data, hash=False)
        return True

    def first_task(self, job: FileJob) -> Optional[Task]:
        size = self.s.pages_per_task
        if job.page_count is not None:  # resumed: every missing page is known
            chunks = list(_split(list(job.wanted), size))
            for pages in chunks[1:]:
                self.follow_ups.append(Task(job, pages, len(pages)))
            return Task(job, chunks[0], len(chunks[0]))
        self.unknown_files += 1
        if not self.s.read.pages:
            job.asked_upto = size
            return Task(job, None, size)
        pages = [p for _, p in zip(range(size), job.wanted)]
        job.asked_upto = max(pages)
        return Task(job, pages, size)

    def new_tasks(self, paths: Iterator[str]) -> Iterator[Task]:
        for path in paths:
            job = self.job_for(path)
            if job is None:
                continue
            self.start_cluster()
            if not self.ship(job):
                continue
            task = self.first_task(job)
            if task is not None:
                yield task
        self.inputs_done = True

    # ---- the cluster -------------------------------------------------------

    def start_cluster(self) -> None:
        if self.client is not None:
            return
        from bcrread._batch_cluster import connect
        self.client, self.cluster = connect(self.s, bcrread.__version__)

    def refresh_limit(self) -> None:
        now = time.monotonic()
        if now - self.limit_checked < 2.0:
            return
        self.limit_checked = now
        workers = self.client.scheduler_info().get("workers", {})
        threads = sum(w.get("nthreads", 1) for w in workers.values())
        self.limit = max(4, 3 * threads)

    def next_task(self, from_inputs: Iterator[Task]) -> Optional[Task]:
        """The next task to submit, or None to wait for the tasks in flight.
        The pages of a task whose worker died are read one at a time with
        nothing else on the cluster, so a page that ends its worker again is
        known to be at fault."""
        if self.suspects:
            if self.in_flight:
                return None
            task = self.suspects.popleft()
            task.alone = True
            return task
        if self.follow_ups:
            return self.follow_ups.popleft()
        return next(from_inputs, None)

    def submit(self, task: Task, queue) -> None:
        future = self.client.submit(
            _batch_task.read_task, task.job.path, task.job.source, task.pages, task.take,
            self.keywords, self.s.page_timeout, pure=False)
        self.in_flight[future.key] = task
        queue.add(future)

    def run(self, paths: Iterable[str]) -> Summary:
        from_inputs = self.new_tasks(iter(paths))
        queue: Any = None
        try:
            while True:
                if self.client is not None and queue is None:
                    from distributed import as_completed
                    queue = as_completed()
                    self.refresh_limit()
                while queue is None or len(self.in_flight) < self.limit:
                    task = self.next_task(from_inputs)
                    if task is None:
                        break
                    if queue is None:
                        from distributed import as_completed
                        queue = as_completed()
                        self.refresh_limit()
                    self.submit(task, queue)
                    if task.alone:
                        break
                if not self.in_flight:
                    break
                future = next(queue)
                self.finish(future)
                self.refresh_limit()
                self.show_progress()
        finally:
            self.show_progress(force=True)
            self.progress.clear()
            self.output.flush()
        return self.summary

    def close(self) -> None:
        if self.client is not None:
            from bcrread._batch_cluster import disconnect
            disconnect(self.client, self.cluster)
            self.client = self.cluster = None

    def show_progress(self, force: bool = False) -> None:
        total = None
        if self.inputs_done and self.unknown_files == 0:
            total = self.pages_expected
        self.progress.update(self.summary.pages_read, total, force)

    # ---- results -----------------------------------------------------------

    def finish(self, future) -> None:
        task = self.in_flight.pop(future.key)
        job = task.job
        if future.status == "finished":
            self.take_result(task, future.result())
        else:
            self.take_failure(task, future.exception())
        future.release()
        job.tasks -= 1
        self.after_task(job)

    def learn_count(self, job: FileJob, page_count: Optional[int], task: Task) -> None:
        if job.page_count is not None or page_count is None:
            return
        job.page_count = page_count
        self.unknown_files -= 1
        asked = self.wanted_pages(page_count, 1)
        self.pages_expected += sum(1 for p in asked if p <= job.asked_upto)
        remaining = list(self.wanted_pages(page_count, job.asked_upto + 1))
        self.pages_expected += len(remaining)
        for pages in _split(remaining, self.s.pages_per_task):
            self.follow_ups.append(Task(job, pages, len(pages)))

    def take_result(self, task: Task, result: dict) -> None:
        job = task.job
        if result["file_error"] is not None:
            if job.page_count is None:
                self.unknown_files -= 1
                job.page_count = 0
            self.file_error_row(job, result["file_error"][0], result["worker"])
            return
        self.learn_count(job, result["page_count"], task)
        for row, lines in result["rows"]:
            self.write_row(job, row, lines)

    def take_failure(self, task: Task, error: BaseException) -> None:
        """A task that failed: its worker died (a crash, or the page timeout),
        or the task itself raised."""
        pages = task.page_list()
        if not task.alone:
            for page in pages:  # again, alone and one page a task, to find the page at fault
                self.suspects.append(Task(task.job, [page], 1))
            return
        if type(error).__name__ != "KilledWorker":
            self.page_failure(task.job, pages[0], "error", f"the read failed: {error!r}")
            return
        timeout = self.timed_out(task.job.path, pages[0])
        if timeout is not None:
            reason = (f"read for longer than the page timeout ({timeout:g} s); "
                      "its worker was restarted")
            self.page_failure(task.job, pages[0], "timeout", reason)
        else:
            self.page_failure(task.job, pages[0], "crashed", CRASH_REASON)

    def timed_out(self, path: str, page: int) -> Optional[float]:
        try:
            events = self.client.get_events(_batch_task.EVENT_TOPIC)
        except Exception:  # noqa: BLE001 - a crash is reported all the same
            return None
        for _, message in events:
            entry = message.get("timeout") if isinstance(message, dict) else None
            if entry and entry[0] == path and entry[1] == page:
                return entry[2]
        return None

    def page_failure(self, job: FileJob, page: int, status: str, reason: str) -> None:
        if job.page_count is not None and page > job.page_count:
            return
        self.write_row(job, {"file": job.path, "page": page, "page_count": job.page_count,
                             "status": status, "error": reason, "symbols": 0,
                             "worker": None}, [])

    def after_task(self, job: FileJob) -> None:
        if job.tasks > 0:
            return
        if job.page_count is None:
            # Every task of a file of unknown length failed: nothing more to hand out.
            self.unknown_files -= 1
            job.page_count = 0
        if job.rows == 0 and self.recorded.files.get(job.path) is None:
            # Pages asked for that the file does not have: recorded all the same.
            self.write_row(job, {"file": job.path, "page": None, "page_count": job.page_count,
                                 "status": "no page", "error": None, "symbols": 0,
                                 "worker": None}, [])
        job.source = None  # releases the shipped bytes
