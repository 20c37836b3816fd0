"""The package's stubs and annotations agree with what it defines at run
time, and a program using it passes the type checker."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

import bcrread

PACKAGE_DIR = Path(bcrread.__file__).parent
ALLOWLIST = Path(__file__).parent / "stubtest-allowlist.txt"
# One cache for both checks, kept in the build tree between runs.
MYPY_ENV = {**os.environ,
            "MYPY_CACHE_DIR": os.path.join(os.environ["BCR_BUILD_DIR"], "mypy-cache")}


def test_stubtest() -> None:
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "--allowlist", str(ALLOWLIST),
                           "bcrread"], capture_output=True, text=True, check=False, env=MYPY_ENV)
    assert done.returncode == 0, done.stdout + done.stderr


def test_typed_and_checked_usage(tmp_path: Path) -> None:
    assert (PACKAGE_DIR / "py.typed").is_file() and (PACKAGE_DIR / "_native.pyi").is_file()
    program = tmp_path / "use.py"
    program.write_text(
        "import bcrread\n"
        "pages: list[bcrread.Page] = bcrread.read_file('a.pdf', pages=[1], symbologies=['qr'])\n"
        "for page in bcrread.iter_file(b'...', encoding='shift_jis'):\n"
        "    error: bcrread.Error | None = page.error\n"
        "    texts: list[str | None] = [s.text for s in page.symbols]\n"
        "    raw: list[bytes] = [s.bytes for s in page.symbols]\n"
        "    lines: list[str] = [s.json() for s in page.symbols]\n"
        "x: int = bcrread.read_file('a.png')[0].symbols[0].text\n")
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", str(program)],
                          capture_output=True, text=True, check=False, env=MYPY_ENV)
    # The one wrong line is found, and only it.
    assert done.returncode == 1, done.stdout + done.stderr
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "use.py:8:" in errors[0], done.stdout
