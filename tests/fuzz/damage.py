#!/usr/bin/env python3
"""Writes a damaged copy of a media file, the same bytes for the same seed.

    damage.py SOURCE DEST SEED

One to three kinds of damage are drawn from the seed and applied in turn:
  flip      a few bits flipped anywhere (most of them in the first 64 KiB, where headers are)
  truncate  the file cut short
  zero      a chunk overwritten with zero bytes
  repeat    a chunk copied over another place, or inserted again after itself
  drop      a chunk removed
Prints one line saying what was done, for the log of a finding.
"""
import random
import sys

HEAD = 64 * 1024


def chunk(rng, size):
    """A (start, length) inside a file of SIZE bytes, mostly short."""
    length = min(size, rng.choice([1, 2, 4, 16, 64, 256, 1024, 4096, 16384]))
    length = max(1, rng.randint(1, length))
    start = rng.randrange(0, max(1, size - length + 1))
    return start, length


def flip(rng, data):
    count = rng.choice([1, 1, 2, 4, 8, 32])
    places = []
    for _ in range(count):
        limit = min(len(data), HEAD) if rng.random() < 0.7 else len(data)
        at = rng.randrange(limit)
        bit = rng.randrange(8)
        data[at] ^= 1 << bit
        places.append(f"{at}.{bit}")
    return data, "flip " + ",".join(places)


def truncate(rng, data):
    keep = rng.randint(max(1, len(data) // 100), max(1, len(data) - 1))
    return data[:keep], f"truncate {keep}"


def zero(rng, data):
    start, length = chunk(rng, len(data))
    data[start:start + length] = bytes(length)
    return data, f"zero {start}+{length}"


def repeat(rng, data):
    start, length = chunk(rng, len(data))
    piece = bytes(data[start:start + length])
    if rng.random() < 0.5:
        data[start + length:start + length] = piece * rng.choice([1, 2, 8])
        return data, f"repeat {start}+{length} in place"
    to = rng.randrange(0, max(1, len(data) - length))
    data[to:to + length] = piece
    return data, f"repeat {start}+{length} at {to}"


def drop(rng, data):
    start, length = chunk(rng, len(data))
    del data[start:start + length]
    return data, f"drop {start}+{length}"


KINDS = [flip, flip, flip, truncate, zero, zero, repeat, drop]


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    source, dest, seed = argv[1], argv[2], argv[3]
    with open(source, "rb") as f:
        data = bytearray(f.read())
    if not data:
        sys.stderr.write(f"damage.py: {source} is empty\n")
        return 1
    rng = random.Random(f"{seed}")
    done = []
    for _ in range(rng.choice([1, 1, 2, 3])):
        if not data:
            break
        data, what = rng.choice(KINDS)(rng, data)
        done.append(what)
    with open(dest, "wb") as f:
        f.write(data)
    print("; ".join(done))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
