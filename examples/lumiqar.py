#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""lumiqar from Python, through ctypes.

    from lumiqar import Lumiqar
    lumiqar = Lumiqar()                    # liblumiqar.so.1, or lumiqar.dll beside this file
    text = lumiqar.encode(key)             # bytearray of base64 characters, no line breaks
    key = lumiqar.decode(text)             # bytearray; ValueError if text is not a valid body

Only bytes-like input is taken (bytes, bytearray, memoryview): ctypes' own
conversions are not enough, as c_void_p takes a str (and passes its
characters as UTF-16 or UTF-32, giving a wrong encoding with no error) and
c_char_p refuses bytearray and memoryview. Results come back as bytearrays,
which, unlike bytes, can be overwritten when done: for a secret, clear them
(buf[:] = bytes(len(buf))) once used.

Run as a program, it checks itself against the library.
"""
import ctypes
import os
import sys

STATUS_OK = 0
STATUS_BAD_ENCODING = 10
ENCODE_MAX = 3221225469  # the longest block whose encoding's length fits in 32 bits
_BYTES_LIKE = (bytes, bytearray, memoryview)


def _view(data):
    """The bytes of data as a flat memoryview; refuses anything not bytes-like."""
    if not isinstance(data, _BYTES_LIKE):
        raise TypeError(f"expected bytes, bytearray or memoryview, not {type(data).__name__}")
    return memoryview(data).cast("B")


def _argument(view):
    """A ctypes argument for the view's bytes, without copying where that can be
    done, and the copy made otherwise (to be cleared after the call)."""
    if not view.readonly:
        return (ctypes.c_char * len(view)).from_buffer(view), None
    if isinstance(view.obj, bytes) and len(view) == len(view.obj):
        return view.obj, None  # a whole bytes object: ctypes passes its own buffer
    copy = bytearray(view)  # a read-only part of something else
    return (ctypes.c_char * len(copy)).from_buffer(copy), copy


class Lumiqar:
    def __init__(self, path=None):
        if sys.platform == "win32":
            # By full path: since Python 3.8 a bare name is not looked for in
            # the script's folder or on PATH (or call os.add_dll_directory
            # first). WinDLL: the 32-bit DLL's functions are __stdcall. A
            # 64-bit Python cannot load the 32-bit DLL: use the 64-bit one.
            if path is None:
                path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lumiqar.dll")
            library = ctypes.WinDLL(path)
        else:
            library = ctypes.CDLL(path or "liblumiqar.so.1")
        signature = (ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32), ctypes.c_void_p, ctypes.c_uint32)
        self._encode = library.EncodePEMBlock
        self._decode = library.DecodePEMBlock
        for function in (self._encode, self._decode):
            function.argtypes = signature
            function.restype = ctypes.c_int32

    def _call(self, function, view, room):
        out = bytearray(room)
        length = ctypes.c_uint32(0)
        source, copy = _argument(view)
        target = (ctypes.c_char * room).from_buffer(out)
        try:
            status = function(target, ctypes.byref(length), source, len(view))
            if status != STATUS_OK:
                ctypes.memset(target, 0, room)  # what was decoded before the bad group
        finally:
            if copy is not None:
                copy[:] = bytes(len(copy))
            del source, target  # releases the buffers, so that out may shrink
        if status != STATUS_OK:
            raise ValueError("not a valid PEM body (base64 without line breaks, '=' only at the end)")
        del out[length.value:]  # at most the two bytes the decoder did not write
        return out

    def encode(self, data):
        """The base64 characters of data, as a bytearray."""
        view = _view(data)
        if len(view) > ENCODE_MAX:
            raise ValueError(f"at most {ENCODE_MAX} bytes can be encoded in one call")
        return self._call(self._encode, view, (len(view) + 2) // 3 * 4)

    def decode(self, text):
        """The bytes of a base64 body (no line breaks), as a bytearray."""
        view = _view(text)
        if len(view) > 0xFFFFFFFF:
            raise ValueError("at most 2**32 - 1 characters can be decoded in one call")
        return self._call(self._decode, view, len(view) // 4 * 3)


def _check():
    lumiqar = Lumiqar(sys.argv[1] if len(sys.argv) > 1 else None)
    block = bytes(range(256)) * 5 + b"\x00\xff"
    for data in (b"", bytearray(), b"f", b"foobar", block, bytearray(block), memoryview(block), memoryview(block)[7:300]):
        text = lumiqar.encode(data)
        back = lumiqar.decode(text)
        assert back == bytes(data), f"round trip of {len(data)} bytes"
        assert lumiqar.decode(memoryview(text)) == back and lumiqar.decode(bytes(text)) == back
    assert lumiqar.encode(b"foobar") == b"Zm9vYmFy" and lumiqar.encode(b"fo") == b"Zm8="
    for wrong in ("foobar", 42, None, [1, 2, 3]):
        try:
            lumiqar.encode(wrong)
        except TypeError:
            pass
        else:
            raise AssertionError(f"encode took a {type(wrong).__name__}")
        try:
            lumiqar.decode(wrong)
        except TypeError:
            pass
        else:
            raise AssertionError(f"decode took a {type(wrong).__name__}")
    for bad in (b"Zm9v\nYmFy", b"Zm9", b"Zm=vYmFy", b"Zm9v YmFy"):
        try:
            lumiqar.decode(bad)
        except ValueError:
            pass
        else:
            raise AssertionError(f"decode took {bad!r}")
    print("lumiqar.py: ok")


if __name__ == "__main__":
    _check()
