"""bcrread-batch: reads the barcodes of any number of pages on a Dask cluster,
into an output directory that a later run completes.

    bcrread-batch [read options of bcrread] --out DIR [-j N | --scheduler ADDRESS] INPUT...

Also run as ``python3 -m bcrread.batch``; ``main(argv)`` returns the exit status.
"""

import os
import sys
from typing import List, Optional

from bcrread._batch_options import (EXIT_BAD_INPUT, EXIT_NO_SYMBOL, EXIT_SYMBOLS_READ, PROG,
                                    USAGE, BatchSettings, HelpShown, UsageError,
                                    parse_arguments)

__all__ = ["main"]


def _usage_error(message: str) -> int:
    sys.stderr.write(f"{PROG}: {message}\nTry '{PROG} --help'.\n")
    return EXIT_BAD_INPUT


def _fail(message: str) -> int:
    sys.stderr.write(f"{PROG}: {message}\n")
    return EXIT_BAD_INPUT


def _prepare_directory(settings: BatchSettings, version: str) -> Optional[str]:
    """Creates the output directory and checks that what it holds was read
    alike; returns why not, or None."""
    from bcrread import _batch_store as store
    directory = settings.out
    try:
        os.makedirs(directory, exist_ok=True)
    except OSError as error:
        return f"cannot create the directory {directory} ({error.strerror})"
    if settings.restart:
        store.clear(directory)
    wanted = {"version": version, "read_options": settings.read.record()}
    found = store.read_run_record(directory)
    if found is None and not os.path.exists(os.path.join(directory, store.PAGES)):
        store.write_run_record(directory, wanted)
        return None
    found = found or {}
    if {k: found.get(k) for k in wanted} != wanted:
        return (f"{directory} holds results read with other options or another version "
                f"(found {found.get('read_options')}, version {found.get('version')}); "
                "give --restart to read everything again, or another --out")
    return None


def _exit_status(summary) -> int:
    if summary.any_failed:
        return EXIT_BAD_INPUT
    return EXIT_SYMBOLS_READ if summary.any_symbol else EXIT_NO_SYMBOL


def run(settings: BatchSettings) -> int:
    import bcrread
    from bcrread import _batch_store as store
    from bcrread._batch_cluster import ClusterError
    from bcrread._batch_inputs import input_files
    from bcrread._batch_run import Runner

    problem = _prepare_directory(settings, bcrread.__version__)
    if problem is not None:
        return _fail(problem)
    recorded = store.Recorded(settings.out)
    output = store.Output(settings.out, recorded, ["csv"] if settings.csv else [])
    output.open()
    runner = Runner(settings, recorded, output)
    try:
        summary = runner.run(input_files(settings.inputs, skip_dir=settings.out))
    except ClusterError as error:
        return _fail(str(error))
    except OSError as error:  # an @LIST that cannot be read, or the cluster lost
        if error.filename:
            return _fail(f"{error.filename}: {error.strerror}")
        return _fail(f"the run stopped: {error!r}; run again with the same --out to go on")
    except KeyboardInterrupt:
        sys.stderr.write(f"{PROG}: stopped; run again with the same --out to go on\n")
        return 130
    finally:
        output.close()
        runner.close()
    if summary.failed_before:
        sys.stderr.write(f"{PROG}: {summary.failed_before} of the files could not be read "
                         f"in an earlier run (see {os.path.join(settings.out, store.PAGES)})\n")
    return _exit_status(summary)


def main(argv: Optional[List[str]] = None) -> int:
    try:
        settings = parse_arguments(sys.argv[1:] if argv is None else argv)
    except HelpShown:
        sys.stdout.write(USAGE)
        return EXIT_SYMBOLS_READ
    except UsageError as error:
        return _usage_error(str(error))
    return run(settings)


if __name__ == "__main__":
    sys.exit(main())
