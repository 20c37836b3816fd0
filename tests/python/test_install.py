"""cmake --install puts a package that imports and reads with no
environment: every library beside it, run paths $ORIGIN."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

from conftest import SAMPLE_MATRIX

BUILD_DIR = os.environ["BCR_BUILD_DIR"]


def test_installed_package_reads_the_sample(tmp_path: Path) -> None:
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD_DIR, "--component", "python", "--prefix",
                    str(prefix)], check=True, capture_output=True)
    version = "python%d.%d" % sys.version_info[:2]
    site = prefix / "lib" / version / "dist-packages"
    package = site / "bcrread"
    for name in ("__init__.py", "py.typed", "_native.pyi", "libfennick.so", "libparvel.so",
                 "DPL/libQMBIMG.so", "DPL/libQMBPDF.so"):
        assert (package / name).is_file(), name
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    program = ("import sys; sys.path.insert(0, %r); import bcrread; "
               "print(bcrread.__file__); print(bcrread.read_file(%r))" % (str(site),
                                                                        str(SAMPLE_MATRIX)))
    done = subprocess.run([sys.executable, "-c", program], cwd=elsewhere, env=environment,
                          capture_output=True, text=True, check=True)
    first, printed = done.stdout.splitlines()
    assert first == str(package / "__init__.py")
    for text in ("https://example.invalid/invoice/2026-0042", "INV-2026-0042;EUR;118.00",
                 "Account 5521 Invoice 2026-0042 Total 118.00 EUR"):
        assert "text='%s'" % text in printed
    assert printed.count("Symbol(") == 3
