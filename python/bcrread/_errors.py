"""The exceptions of bcrread: one hierarchy under :class:`Error`, each class
also a subclass of the matching builtin exception."""

from __future__ import annotations

from typing import Any, Optional, Tuple


class Error(Exception):
    """A file, page or image that could not be read.

    ``status`` is the reader's status (a negative number), ``code`` the
    page-image component's code behind it (0 when it did not come from the
    component), ``file`` and ``page`` what was being read (``None`` when it
    does not apply), ``reason`` the reason as bcrread prints it. ``str()``
    gives the line bcrread writes on standard error, without ``bcrread: ``.
    """

    def __init__(self, reason: str, *, status: int = -1, code: int = 0,
                 file: Optional[str] = None, page: Optional[int] = None,
                 show_page: bool = False) -> None:
        self.reason = reason
        self.status = status
        self.code = code
        self.file = file
        self.page = page
        where = file if file is not None else ""
        if file is not None and page is not None and show_page:
            where += " page %d" % page
        self.message = "%s: %s" % (where, reason) if file is not None else reason
        super().__init__(self.message)

    def __str__(self) -> str:
        return self.message

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_rebuild, (type(self), self.reason, self.status, self.code, self.file,
                           self.page, self.message))


def _rebuild(cls: type, reason: str, status: int, code: int, file: Optional[str],
             page: Optional[int], message: str) -> "Error":
    error: Error = cls(reason, status=status, code=code, file=file, page=page)
    error.message = message
    return error


class FileNotFound(Error, FileNotFoundError):
    """The file does not exist."""


class PermissionDenied(Error, PermissionError):
    """Not a regular file, or it cannot be opened."""


class NotAnImage(Error, ValueError):
    """An empty file, or not an image format bcrread reads."""


class UnsupportedImage(Error, ValueError):
    """A variant or depth of its image format that bcrread does not read."""


class CorruptImage(Error, ValueError):
    """Damaged or truncated data, or a page of 0 pixels."""


class ImageTooLarge(Error, ValueError):
    """A page beyond 268435456 pixels or 65535 a side, or a file beyond 1 GiB
    or 1000000 pages."""


class NoSuchPage(Error, IndexError):
    """A page number outside the file's pages."""


class OutOfMemory(Error, MemoryError):
    """Memory for the page or the read could not be had."""


class BadArgument(Error, ValueError):
    """An option value, rectangle or encoding the reader does not accept."""


class ReadFailed(Error):
    """Any other failure (page-image component missing, reader failure)."""
