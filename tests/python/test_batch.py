"""bcrread-batch against bcrread itself: the same symbols and messages, read on
a local cluster and on a real dask-scheduler with two dask-worker processes;
resuming, faults, options, and the progress line."""

import csv
import json
import os
import pty
import shutil
import signal
import subprocess
import time
from pathlib import Path

import pytest
from PIL import Image

import bcrread

PYTHON = "/usr/bin/python3"
CLI = os.environ["BCRREAD_CLI"]
SAMPLES = Path(__file__).resolve().parents[2] / "samples"
SCRIPT = Path(bcrread.__file__).resolve().parents[1] / "bin" / "bcrread-batch"
RUN_TIMEOUT = 240  # seconds, a bound for a hung run, far above any normal one


# ---- inputs and the oracle -------------------------------------------------

def make_inputs(root: Path) -> list:
    """The sample pages, a 3-page TIFF, a 3-page PDF and files that cannot be
    read, laid out to be named by a directory, a glob and a list; returns
    the INPUT arguments."""
    pages = [Image.open(SAMPLES / f"sample-{n}.png") for n in ("retail", "logistics", "matrix")]
    (root / "dir").mkdir()
    (root / "glob").mkdir()
    for name in ("retail", "logistics"):
        shutil.copy(SAMPLES / f"sample-{name}.png", root / "dir" / f"{name}.png")
    pages[0].save(root / "dir" / "three.tif", save_all=True, append_images=pages[1:],
                  compression="tiff_lzw", dpi=(150, 150))
    (root / "dir" / "notes.txt").write_text("not an image\n")
    shutil.copy(SAMPLES / "sample-matrix.png", root / "glob" / "matrix.png")
    pages[0].save(root / "glob" / "three.pdf", save_all=True, append_images=pages[1:],
                  resolution=150)
    (root / "glob" / "empty.png").write_bytes(b"")
    data = (SAMPLES / "sample-retail.png").read_bytes()
    (root / "truncated.png").write_bytes(data[: len(data) // 2])
    (root / "list.txt").write_text(f"{root / 'truncated.png'}\n\n{root / 'missing.png'}\n")
    return [str(root / "dir"), str(root / "glob" / "*"), f"@{root / 'list.txt'}"]


def input_paths(root: Path) -> list:
    files = sorted(str(p) for p in (root / "dir").iterdir())
    files += sorted(str(p) for p in (root / "glob").iterdir())
    return files + [str(root / "truncated.png"), str(root / "missing.png")]


GOOD_PAGES = {"retail.png": 1, "logistics.png": 1, "three.tif": 3, "matrix.png": 1,
              "three.pdf": 3}
BAD_FILES = {"notes.txt", "empty.png", "truncated.png", "missing.png"}


def bcrread_json(files, *options):
    """bcrread --json: its exit status, sorted lines and sorted messages."""
    run = subprocess.run([CLI, "--json", "-q", *options, *files], capture_output=True,
                         text=True, timeout=RUN_TIMEOUT)
    return run.returncode, sorted(run.stdout.splitlines()), sorted(run.stderr.splitlines())


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    root = tmp_path_factory.mktemp("inputs")
    args = make_inputs(root)
    return root, args, bcrread_json(input_paths(root))


# ---- running bcrread-batch ---------------------------------------------------

def batch(*args, env=None, stdin=None, stderr=subprocess.PIPE, command=None):
    full_env = dict(os.environ, **(env or {}))
    return subprocess.run((command or [PYTHON, "-m", "bcrread.batch"]) + [str(a) for a in args],
                          input=stdin, stdout=subprocess.PIPE, stderr=stderr, text=True,
                          env=full_env, timeout=RUN_TIMEOUT)


def rows(out: Path) -> list:
    return [json.loads(line) for line in (out / "pages.jsonl").read_text().splitlines()]


def symbol_lines(out: Path) -> list:
    return sorted((out / "symbols.jsonl").read_text().splitlines())


def snapshot(out: Path) -> dict:
    return {p.name: (p.read_bytes(), p.stat().st_mtime_ns) for p in out.iterdir()}


def as_bcrread_messages(stderr: str) -> list:
    return sorted(line.replace("bcrread-batch: ", "bcrread: ", 1)
                  for line in stderr.splitlines())


def check_pages(out: Path, good=GOOD_PAGES, bad=BAD_FILES):
    """One row per page of the readable files, one per unreadable file."""
    seen = {}
    for row in rows(out):
        key = (Path(row["file"]).name, row["page"])
        assert key not in seen, f"{key} recorded twice"
        seen[key] = row
    want = {(name, page) for name, count in good.items() for page in range(1, count + 1)}
    want |= {(name, None) for name in bad}
    # A truncated page may fail as a page rather than as a file.
    if ("truncated.png", 1) in seen:
        want = (want - {("truncated.png", None)}) | {("truncated.png", 1)}
    assert set(seen) == want
    return seen


# ---- a real cluster ------------------------------------------------------------

def start(command, log: Path, env=None):
    return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=open(log, "wb"),
                            env=dict(os.environ, **(env or {})), start_new_session=True)


def stop(processes):
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def start_cluster(tmp: Path, workers: int, worker_env=None):
    """A dask-scheduler on 127.0.0.1 and `workers` dask-worker processes of one
    thread; returns the scheduler's address and the processes."""
    scheduler_file = tmp / "scheduler.json"
    processes = [start(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                        "--no-dashboard", "--scheduler-file", str(scheduler_file)],
                       tmp / "scheduler.log")]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert time.monotonic() < deadline, (tmp / "scheduler.log").read_text()
            time.sleep(0.1)
        address = json.loads(scheduler_file.read_text())["address"]
        for n in range(workers):
            processes.append(start(["dask-worker", address, "--nthreads", "1", "--nworkers",
                                    "1", "--no-dashboard", "--host", "127.0.0.1", "--name",
                                    f"w{n}"], tmp / f"worker{n}.log", worker_env))
        from distributed import Client
        with Client(address, timeout=30) as client:
            client.wait_for_workers(workers, timeout=60)
    except BaseException:
        stop(processes)
        raise
    return address, processes


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    address, processes = start_cluster(tmp_path_factory.mktemp("cluster"), 2)
    yield address
    stop(processes)


# ---- the tests -----------------------------------------------------------------

@pytest.mark.parametrize("where", ["local", "cluster", "cluster-ship-bytes"])
def test_reads_what_bcrread_reads(where, inputs, scheduler, tmp_path):
    root, args, (status, lines, messages) = inputs
    out = tmp_path / "out"
    if where == "local":
        run = batch("-j", 2, "--out", out, *args)
    else:
        # Through the installed command; the list comes on standard input.
        extra = ["--ship-bytes"] if where.endswith("ship-bytes") else ["--csv"]
        run = batch("--scheduler", scheduler, "--pages-per-task", 1, *extra, "--out", out,
                    *args[:2], "@-", stdin=(root / "list.txt").read_text(),
                    command=[str(SCRIPT)])
    assert run.returncode == status == 2, run.stderr
    assert symbol_lines(out) == lines
    assert as_bcrread_messages(run.stderr) == messages, run.stderr
    seen = check_pages(out)
    assert all(seen[(name, p)]["status"] == "ok" for name in GOOD_PAGES
               for p in range(1, GOOD_PAGES[name] + 1))
    if where != "local":
        assert len({row["worker"] for row in seen.values() if row["worker"]}) == 2
    if where == "cluster":  # the table holds the symbols of the JSON lines
        with open(out / "symbols.csv", newline="") as stream:
            table = sorted((r["file"], int(r["page"]), r["symbology"], r["text_hex"], r["x0"])
                           for r in csv.DictReader(stream))
        records = [json.loads(line) for line in lines]
        assert table == sorted((r["file"], r["page"], r["symbology"], r["text_hex"],
                                str(r["corners"][0][0])) for r in records)


@pytest.mark.parametrize("cut", ["pages.jsonl", "symbols.jsonl"])
def test_resumes_only_what_is_missing(cut, scheduler, tmp_path):
    root = tmp_path / "in"
    root.mkdir()
    args = make_inputs(root)
    _, lines, _ = bcrread_json(input_paths(root))
    out = tmp_path / "out"
    command = ["--scheduler", scheduler, "--out", out, *args]
    assert batch(*command).returncode == 2

    # A finished run: nothing read, no file changed.
    before = snapshot(out)
    again = batch(*command)
    assert again.returncode == 2
    assert snapshot(out) == before

    # Half a last line and a touched file: those pages are read again.
    text = (out / cut).read_text()
    last = text.splitlines()[-1]
    (out / cut).write_text(text[: len(text) - len(last) // 2 - 1])
    cut_record = json.loads(last)
    touched = root / "dir" / "three.tif"
    stat = touched.stat()
    os.utime(touched, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))
    old_rows = rows(out) if cut != "pages.jsonl" else [json.loads(x) for x in
                                                        text.splitlines()[:-1]]
    assert batch(*command).returncode == 2
    new_rows = rows(out)
    reread = {(Path(r["file"]).name, r["page"]) for r in new_rows} - {
        (Path(r["file"]).name, r["page"]) for r in old_rows
        if r["file"] != str(touched) and (r["file"], r["page"]) != (cut_record["file"],
                                                                   cut_record["page"])}
    assert reread == {("three.tif", 1), ("three.tif", 2), ("three.tif", 3),
                      (Path(cut_record["file"]).name, cut_record["page"])}
    assert len(new_rows) == len(old_rows) + (1 if cut == "pages.jsonl" else 0)
    check_pages(out)
    assert symbol_lines(out) == lines


@pytest.mark.parametrize("fault, status, options", [
    ("crash", "crashed", []),
    ("hang", "timeout", ["--page-timeout", "5"]),
])
def test_page_that_ends_its_worker(fault, status, options, inputs, tmp_path):
    root, _, (_, lines, _) = inputs
    out = tmp_path / "out"
    run = batch("-j", 2, *options, "--out", out, root / "dir",
                env={"BCRREAD_BATCH_FAULT": f"{fault}:three.tif:2"})
    assert run.returncode == 2
    good = {name: GOOD_PAGES[name] for name in ("retail.png", "logistics.png", "three.tif")}
    seen = check_pages(out, good, {"notes.txt"})
    bad = seen[("three.tif", 2)]
    assert bad["status"] == status and bad["symbols"] == 0, bad
    assert f"three.tif page 2: {bad['error']}" in run.stderr
    others = [key for key, row in seen.items() if row["status"] == "ok"]
    assert len(others) == sum(good.values()) - 1
    where = [(Path(json.loads(x)["file"]), json.loads(x)["page"]) for x in lines]
    assert symbol_lines(out) == [x for x, (file, page) in zip(lines, where)
                                 if file.parent.name == "dir" and (file.name, page) != (
                                     "three.tif", 2)]


def test_other_options_into_the_same_directory(scheduler, tmp_path):
    page = str(SAMPLES / "sample-matrix.png")
    out = tmp_path / "out"
    assert batch("--scheduler", scheduler, "--out", out, page).returncode == 0
    before = snapshot(out)
    refused = batch("--scheduler", scheduler, "-s", "qr", "--out", out, page)
    assert refused.returncode == 2 and "--restart" in refused.stderr
    assert snapshot(out) == before
    restarted = batch("--scheduler", scheduler, "-s", "qr", "--restart", "--out", out, page)
    assert restarted.returncode == 0
    assert symbol_lines(out) == bcrread_json([page], "-s", "qr")[1]


@pytest.mark.parametrize("options", [
    ["-s", "qr,ean13"],
    ["--first"],
    ["-p", "2-3"],
    ["--rect", "0,0,700,600"],
    ["--symbologies=code39", "--code39-no-full-ascii"],
])
def test_read_options_as_bcrread(options, inputs, scheduler, tmp_path):
    root, args, _ = inputs
    files = [str(root / "dir" / "three.tif"), str(root / "glob" / "three.pdf"),
             str(root / "glob" / "matrix.png")]
    out = tmp_path / "out"
    run = batch("--scheduler", scheduler, *options, "--out", out, *files)
    status, lines, messages = bcrread_json(files, *options)
    assert (run.returncode, symbol_lines(out)) == (status, lines)
    assert as_bcrread_messages(run.stderr) == messages, run.stderr
    if "-p" in options:  # a file without the pages asked for has a row all the same
        assert sorted((Path(r["file"]).name, r["page"] or 0, r["status"]) for r in rows(out)) == [
            ("matrix.png", 0, "no page"), ("three.pdf", 2, "ok"), ("three.pdf", 3, "ok"),
            ("three.tif", 2, "ok"), ("three.tif", 3, "ok")]


@pytest.mark.parametrize("options", [
    ["-s", "nosuch"],
    ["-p", "3-1"],
    ["--rect", "1,2,3"],
    ["--codabar-check", "16"],
    ["--encoding", "latin9"],
    ["--frobnicate"],
    ["--itf-check=x"],
])
def test_bad_read_options_as_bcrread(options, tmp_path):
    out = tmp_path / "out"
    run = batch(*options, "--out", out, SAMPLES / "sample-matrix.png")
    reference = subprocess.run([CLI, *options, str(SAMPLES / "sample-matrix.png")],
                               capture_output=True, text=True)
    assert run.returncode == reference.returncode == 2
    assert run.stderr.replace("bcrread-batch", "bcrread") == reference.stderr
    assert not out.exists()


@pytest.mark.parametrize("options, message", [
    (["-j", "2", "--scheduler", "tcp://127.0.0.1:1", "--out", "OUT"], "exclude each other"),
    ([], "no output directory"),
    (["--out", "OUT", "--page-timeout", "soon"], "bad --page-timeout value 'soon'"),
])
def test_bad_batch_options(options, message, tmp_path):
    run = batch(*[str(tmp_path / o) if o == "OUT" else o for o in options],
                SAMPLES / "sample-matrix.png")
    assert run.returncode == 2 and message in run.stderr


def test_workers_without_the_package_are_refused(tmp_path):
    address, processes = start_cluster(tmp_path, 1, worker_env={"PYTHONPATH": ""})
    try:
        run = batch("--scheduler", address, "--out", tmp_path / "out",
                    SAMPLES / "sample-matrix.png")
    finally:
        stop(processes)
    assert run.returncode == 2 and "cannot run bcrread" in run.stderr


def read_terminal(master: int) -> bytes:
    text = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the other side closed
            return text
        if not chunk:
            return text
        text += chunk


@pytest.mark.parametrize("terminal, quiet, shown", [
    (True, False, True),
    (True, True, False),
    (False, False, False),
])
def test_progress_line_only_on_a_terminal(terminal, quiet, shown, inputs, scheduler,
                                          tmp_path):
    root, _, _ = inputs
    command = [PYTHON, "-m", "bcrread.batch", "--scheduler", scheduler,
               "--pages-per-task", "1", *(["-q"] if quiet else []), "--out",
               str(tmp_path / "out"), str(root / "dir" / "three.tif")]
    if terminal:
        master, slave = pty.openpty()
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=slave)
        os.close(slave)
        err = read_terminal(master).decode()
        os.close(master)
        process.communicate(timeout=RUN_TIMEOUT)
    else:
        run = subprocess.run(command, capture_output=True, text=True, timeout=RUN_TIMEOUT)
        process, err = run, run.stderr
    assert process.returncode == 0
    assert ("pages/s" in err) == shown, err
    if shown:
        assert "3/3 pages" in err and "left" in err and err.endswith("\r\x1b[K")
    else:
        assert err == ""
