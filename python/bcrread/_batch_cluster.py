"""The Dask cluster of bcrread-batch: a cluster of worker processes on this
machine, or the running cluster of a scheduler."""

import logging
import os
from typing import Optional, Tuple

from bcrread import _batch_task

CONNECT_TIMEOUT = 30.0  # seconds for the scheduler to answer and a worker to join


class ClusterError(Exception):
    """No cluster to read on, or workers that cannot read."""


def _local_cluster(jobs: int):
    import dask
    from distributed import LocalCluster
    from distributed.pubsub import PubSubWorkerExtension
    dask.config.set({
        # A worker that dies fails its tasks at once: the client reads their
        # pages again one by one, which finds the page at fault without more deaths.
        "distributed.scheduler.allowed-failures": 0,
        # Workers forked from this process, which has loaded Dask and the package
        # already, start in a fraction of the time of fresh interpreters. (Forked
        # children leave with os._exit: they never flush this process's files.)
        "distributed.worker.multiprocessing-method": "fork",
    })
    return LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0",
                        silence_logs=logging.ERROR,
                        # Without the shuffle extension, which this Dask fails to close
                        # (with a traceback) once a worker has been restarted.
                        extensions={"pubsub": PubSubWorkerExtension})


def check_versions(client, version: str) -> None:
    """Every worker must run the same version of the package as the client."""
    answers = client.run(_batch_task.worker_version, on_error="return")
    wrong = []
    for address, answer in sorted(answers.items()):
        if isinstance(answer, BaseException):
            wrong.append(f"{address} cannot run bcrread ({answer!r})")
        elif answer != version:
            wrong.append(f"{address} runs bcrread {answer}")
    if wrong:
        raise ClusterError(f"workers of another version than this bcrread {version}: "
                           + "; ".join(wrong))


def connect(settings, version: str) -> Tuple[object, Optional[object]]:
    """A client of the cluster to use, and the local cluster started for it
    (None for a running one)."""
    from distributed import Client
    logging.getLogger("distributed").setLevel(logging.ERROR)
    # Timeouts of the connection's own housekeeping while it closes: not the
    # user's concern, the results are written by then.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)
    cluster = None
    try:
        if settings.scheduler:
            client = Client(settings.scheduler, timeout=CONNECT_TIMEOUT)
        else:
            cluster = _local_cluster(settings.jobs)
            client = Client(cluster)
    except OSError as error:
        raise ClusterError(f"cannot reach the scheduler {settings.scheduler}: {error}")
    try:
        client.wait_for_workers(1, timeout=CONNECT_TIMEOUT)
        check_versions(client, version)
    except BaseException as error:
        disconnect(client, cluster)
        if isinstance(error, ClusterError):
            raise
        if isinstance(error, (OSError, TimeoutError)):
            raise ClusterError(f"no worker joined the scheduler {settings.scheduler} "
                               f"within {CONNECT_TIMEOUT:g} s")
        raise
    return client, cluster


def disconnect(client, cluster) -> None:
    try:
        client.close(timeout=CONNECT_TIMEOUT)
    finally:
        if cluster is not None:
            cluster.close(timeout=CONNECT_TIMEOUT)


def cpu_count() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (
        os.cpu_count() or 1)
