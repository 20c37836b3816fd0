"""bcrread: the barcodes of page images and files, from Python.

    import bcrread
    for page in bcrread.read_file("scan.pdf"):
        for symbol in page.symbols:
            print(page.page, symbol.name, symbol.text, symbol.corners)
    symbols = bcrread.read(numpy_array_or_pil_image, symbologies=["qr"])

The reads are those of the bcrread command: the same pages, records, texts
and JSON lines, and the same reasons when a file or page cannot be read.
"""

from . import _native
from ._errors import (BadArgument, CorruptImage, Error, FileNotFound, ImageTooLarge,
                      NoSuchPage, NotAnImage, OutOfMemory, PermissionDenied, ReadFailed,
                      UnsupportedImage)
from ._read import iter_file, read, read_file
from ._types import Page, StructuredAppend, Symbol, Symbology

__version__: str = _native.__version__

__all__ = [
    "BadArgument", "CorruptImage", "Error", "FileNotFound", "ImageTooLarge", "NoSuchPage",
    "NotAnImage", "OutOfMemory", "Page", "PermissionDenied", "ReadFailed", "StructuredAppend",
    "Symbol", "Symbology", "UnsupportedImage", "iter_file", "read", "read_file",
    "__version__",
]
