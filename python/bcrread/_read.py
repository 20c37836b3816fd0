"""Reading files page by page and images in memory."""

from __future__ import annotations

import os
import tempfile
from typing import IO, Any, Iterable, Iterator, List, Optional, Sequence, Union

from . import _native, _options
from ._errors import (BadArgument, CorruptImage, Error, FileNotFound, ImageTooLarge,
                      NoSuchPage, NotAnImage, OutOfMemory, PermissionDenied, ReadFailed,
                      UnsupportedImage)
from ._types import Page, Symbol

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, IO[bytes]]
Symbologies = Union[None, _options.SymbologyName, Iterable[_options.SymbologyName]]

_CODES = _native.COMPONENT_CODES
_CLASS_OF_CODE = {
    _CODES["NO_FILE"]: FileNotFound,
    _CODES["NOT_READABLE"]: PermissionDenied,
    _CODES["EMPTY_FILE"]: NotAnImage,
    _CODES["UNKNOWN_FORMAT"]: NotAnImage,
    _CODES["UNSUPPORTED"]: UnsupportedImage,
    _CODES["CORRUPT"]: CorruptImage,
    _CODES["NO_PIXELS"]: CorruptImage,
    _CODES["TOO_LARGE"]: ImageTooLarge,
    _CODES["FILE_TOO_BIG"]: ImageTooLarge,
    _CODES["NO_MEMORY"]: OutOfMemory,
    _CODES["BAD_PAGE"]: NoSuchPage,
}
_CLASS_OF_STATUS = {-2: OutOfMemory, -3: UnsupportedImage, -4: BadArgument}


def _error(result: Any, file: Optional[str], page: Optional[int], show_page: bool) -> Error:
    if result.stage == "acquire" and result.code in _CLASS_OF_CODE:
        cls = _CLASS_OF_CODE[result.code]
    elif result.stage == "acquire" and result.status == -3:
        cls = UnsupportedImage
    elif result.stage == "read":
        cls = _CLASS_OF_STATUS.get(result.status, ReadFailed)
    else:
        cls = ReadFailed
    return cls(result.reason, status=result.status, code=result.code, file=file, page=page,
               show_page=show_page)


class _Opened:
    """A source as a path the page-image component opens: the path itself,
    or a temporary file holding the bytes of bytes or a file object."""

    def __init__(self, source: Source) -> None:
        self.temporary: Optional[str] = None
        if isinstance(source, (str, os.PathLike)):
            path = os.fspath(source)
            if not isinstance(path, str):
                path = os.fsdecode(path)
            self.path = self.name = path
            return
        if isinstance(source, (bytes, bytearray, memoryview)):
            data, self.name = bytes(source), "<bytes>"
        elif hasattr(source, "read"):
            data = source.read()
            if not isinstance(data, (bytes, bytearray)):
                raise TypeError("a file object must be opened in binary mode")
            name = getattr(source, "name", None)
            self.name = name if isinstance(name, str) else "<stream>"
        else:
            raise TypeError("source must be a path, bytes or a binary file object, not %s"
                            % type(source).__name__)
        handle, self.temporary = tempfile.mkstemp(prefix="bcrread-")
        with os.fdopen(handle, "wb") as out:
            out.write(data)
        self.path = self.temporary

    def close(self) -> None:
        if self.temporary is not None:
            os.unlink(self.temporary)
            self.temporary = None


def _page_numbers(pages: Union[None, int, Iterable[int]], count: int, name: str) -> List[int]:
    if pages is None:
        return list(range(1, count + 1))
    numbers = [pages] if isinstance(pages, int) else list(pages)
    for number in numbers:
        if isinstance(number, bool) or not isinstance(number, int):
            raise TypeError("page numbers are ints from 1, not %r" % (number,))
        if not 1 <= number <= count:
            raise NoSuchPage("no such page (the file has %d)" % count, status=-1,
                             code=_CODES["BAD_PAGE"], file=name, page=number,
                             show_page=True)
    return numbers


def _annotate_path(directory: Optional[str], name: str, page: int) -> str:
    if directory is None:
        return ""
    return os.path.join(directory, "%s.p%d.png" % (os.path.basename(name), page))


def _prepare_annotate(annotate: Optional[Union[str, "os.PathLike[str]"]]) -> Optional[str]:
    if annotate is None:
        return None
    directory = os.fspath(annotate)
    directory = directory if isinstance(directory, str) else os.fsdecode(directory)
    try:
        os.makedirs(directory, exist_ok=True)
    except OSError:
        pass
    if not os.path.isdir(directory):
        raise BadArgument("cannot create the directory " + directory)
    return directory


def _read_pages(page_file: Any, opened: _Opened, numbers: List[int], count: int,
                settings: Any, annotate: Optional[str]) -> Iterator[Page]:
    try:
        for number in numbers:
            result = page_file.read(number, settings, _annotate_path(annotate, opened.name, number))
            yield _page(result, opened.name, number, count)
    finally:
        opened.close()


def _page(result: Any, name: str, number: int, count: int) -> Page:
    if result.annotate_failed:
        import warnings
        warnings.warn("cannot write the annotated page %s"
                      % _annotate_path("", name, number), RuntimeWarning, stacklevel=3)
    error = _error(result, name, number, count > 1) if result.stage else None
    symbols = [Symbol._from_record(r, name, number) for r in result.symbols]
    return Page(name, number, count, result.width, result.height, result.dpi, symbols, error)


def iter_file(source: Source, *, pages: Union[None, int, Iterable[int]] = None,
              symbologies: Symbologies = None, encoding: Optional[str] = None,
              first_only: bool = False, rect: Optional[Sequence[int]] = None,
              annotate: Optional[Union[str, "os.PathLike[str]"]] = None, options: int = 0,
              **flags: Union[bool, int, None]) -> Iterator[Page]:
    """The pages of a file, read one at a time as the iterator is advanced.

    The file is opened and its pages counted at the call: a file that
    cannot be opened, a page number it does not have and a bad keyword
    raise here. A page that cannot be read comes as a Page with ``error``.
    """
    settings = _options.settings(symbologies, first_only, rect, encoding, options, flags)
    directory = _prepare_annotate(annotate)
    opened = _Opened(source)
    try:
        page_file = _native.PageFile(opened.path)
        counted = page_file.count()
        if counted.stage:
            raise _error(counted, opened.name, None, False)
        numbers = _page_numbers(pages, counted.pages, opened.name)
    except BaseException:
        opened.close()
        raise
    return _read_pages(page_file, opened, numbers, counted.pages, settings, directory)


def read_file(source: Source, *, pages: Union[None, int, Iterable[int]] = None,
              symbologies: Symbologies = None, encoding: Optional[str] = None,
              first_only: bool = False, rect: Optional[Sequence[int]] = None,
              annotate: Optional[Union[str, "os.PathLike[str]"]] = None, options: int = 0,
              **flags: Union[bool, int, None]) -> List[Page]:
    """Every page (or the pages named) of a file, as :func:`iter_file`."""
    return list(iter_file(source, pages=pages, symbologies=symbologies, encoding=encoding,
                          first_only=first_only, rect=rect, annotate=annotate, options=options,
                          **flags))


def _pil_array(image: Any) -> Any:
    """A PIL image as a numpy array the reader takes, converted as the
    page-image component converts the same pixels from a file: integer
    grey ("I", "I;16", as PIL opens 16-bit files) keeps the high byte of 16
    bits, palette and grey with alpha go through colour with alpha."""
    import numpy

    mode = image.mode
    if mode in ("L", "RGB", "RGBA"):
        return numpy.asarray(image)
    if mode == "I" or mode.startswith("I;16"):
        samples = numpy.clip(numpy.asarray(image), 0, 65535)
        return (samples >> 8).astype(numpy.uint8)
    if mode in ("1", "F"):
        return numpy.asarray(image.convert("L"))
    if mode in ("LA", "La", "PA", "RGBa") or (mode == "P" and "transparency" in image.info):
        return numpy.asarray(image.convert("RGBA"))
    return numpy.asarray(image.convert("RGB"))


def _is_pil(image: Any) -> bool:
    return hasattr(image, "mode") and hasattr(image, "getbands") and hasattr(image, "convert")


def read(image: Any, *, symbologies: Symbologies = None, encoding: Optional[str] = None,
         first_only: bool = False, rect: Optional[Sequence[int]] = None,
         channel_order: str = "RGB", options: int = 0,
         **flags: Union[bool, int, None]) -> List[Symbol]:
    """The symbols of an image in memory: a numpy array or any buffer of
    uint8 shaped (H, W), (H, W, 1), (H, W, 3) or (H, W, 4) (colour in
    ``channel_order`` "RGB" or "BGR", alpha laid over white), or a PIL image
    of any mode."""
    if channel_order not in ("RGB", "BGR"):
        raise ValueError("channel_order must be 'RGB' or 'BGR', not %r" % (channel_order,))
    settings = _options.settings(symbologies, first_only, rect, encoding, options, flags)
    if _is_pil(image):
        image = _pil_array(image)
    try:
        view = memoryview(image)
    except TypeError:
        raise TypeError("image must be a numpy array, a buffer or a PIL image, not %s"
                        % type(image).__name__) from None
    if view.shape is not None and len(view.shape) >= 2:
        _options.check_rect_inside(_options.rect_tuple(rect), view.shape[1], view.shape[0])
    status, reason, records = _native.read_pixels(image, settings, channel_order == "BGR")
    if status < 0:
        raise _CLASS_OF_STATUS.get(status, ReadFailed)(reason, status=status)
    return [Symbol._from_record(r, "", 1) for r in records]

