#!/usr/bin/env python3
"""Writes the DEFLATE fixtures of the C++ decoder tests.

Each data set is written once as <name>.bin; every raw DEFLATE stream made from
it (zlib with wbits=-15) is written as <name>.<variant>.deflate, where the
variant is a compression level l0 to l9, a strategy (fixed, huffman, rle,
filtered) or a stream cut into several blocks by flushes (flush). The decoder
test decodes every .deflate file and compares it with its .bin file.

The data is generated from fixed seeds, so running the script again with the
same zlib gives the same files:

    python3 scripts/make_deflate_fixtures.py [output directory]
"""

import pathlib
import random
import sys
import zlib

WORDS = (
    "the of and to in is that for it as with was on be by this are or from at "
    "Sub End Function Dim As String Integer If Then Else For Next Each Set "
    "workbook worksheet range cell value formula module project reference"
).split()


def text_data(rng: random.Random, size: int) -> bytes:
    out = []
    length = 0
    while length < size:
        word = rng.choice(WORDS)
        sep = "\r\n" if rng.random() < 0.08 else " "
        out.append(word + sep)
        length += len(word) + len(sep)
    return "".join(out).encode()[:size]


def xml_data(rng: random.Random, rows: int) -> bytes:
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<sheetData>']
    for r in range(1, rows + 1):
        parts.append(f'<row r="{r}">')
        for c in "ABCD":
            parts.append(f'<c r="{c}{r}" t="n"><v>{rng.randint(0, 99999)}</v></c>')
        parts.append("</row>")
    parts.append("</sheetData>")
    return "".join(parts).encode()


def binary_data(rng: random.Random, size: int) -> bytes:
    # Little-endian records with slowly changing fields, like a directory table.
    out = bytearray()
    value = 0
    while len(out) < size:
        value += rng.randint(0, 3)
        out += value.to_bytes(4, "little") + bytes([rng.randint(0, 3), 0, 0xFF, 0x7F])
    return bytes(out[:size])


def far_match_data(rng: random.Random) -> bytes:
    # A random block repeated just inside the 32 KiB window, so the second copy
    # is coded with the longest distances.
    block = rng.randbytes(1024)
    filler = text_data(rng, 32768 - 1024 - 37)
    return block + filler + block


def data_sets() -> dict:
    rng = random.Random(20240518)
    return {
        "empty": b"",
        "one": b"A",
        "text": text_data(rng, 12000),
        "random": rng.randbytes(1500),
        "zeros": bytes(20000),
        "xml": xml_data(rng, 60),
        "binary": binary_data(rng, 6000),
        "far": far_match_data(rng),
        "short_runs": bytes(b for b in rng.choices(b"ab\x00", k=3000)),
    }


def raw_deflate(data: bytes, level: int, strategy: int = zlib.Z_DEFAULT_STRATEGY) -> bytes:
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def flushed_deflate(data: bytes) -> bytes:
    # Several blocks: sync and full flushes add empty stored blocks, and the
    # level changes in between force new block types.
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    out = bytearray()
    pieces = [data[i : i + 4000] for i in range(0, len(data), 4000)] or [b""]
    for i, piece in enumerate(pieces):
        out += c.compress(piece)
        out += c.flush(zlib.Z_FULL_FLUSH if i % 2 else zlib.Z_SYNC_FLUSH)
    out += c.flush()
    return bytes(out)


def main() -> None:
    here = pathlib.Path(__file__).resolve().parent.parent
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here / "tests" / "fixtures" / "deflate"
    target.mkdir(parents=True, exist_ok=True)
    for old in list(target.glob("*.bin")) + list(target.glob("*.deflate")):
        old.unlink()
    strategies = {
        "fixed": zlib.Z_FIXED,
        "huffman": zlib.Z_HUFFMAN_ONLY,
        "rle": zlib.Z_RLE,
        "filtered": zlib.Z_FILTERED,
    }
    total = 0
    for name, data in data_sets().items():
        files = {f"{name}.bin": data}
        for level in range(10):
            files[f"{name}.l{level}.deflate"] = raw_deflate(data, level)
        for label, strategy in strategies.items():
            files[f"{name}.{label}.deflate"] = raw_deflate(data, 6, strategy)
        files[f"{name}.flush.deflate"] = flushed_deflate(data)
        for file_name, content in files.items():
            if file_name.endswith(".deflate"):
                assert zlib.decompress(content, -15) == data, file_name
            (target / file_name).write_bytes(content)
            total += len(content)
    print(f"wrote {total} bytes to {target}")


if __name__ == "__main__":
    main()
