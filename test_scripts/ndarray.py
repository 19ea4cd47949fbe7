"""Reader for ndarray record files, the binary dumps that zemcuda's fwrite_ndarray writes.

A file holds records back to back, each

    int32 D              number of dimensions
    int32 size[D]        present when D > 0
    T     element[C]     present when D > 0 and C > 0, C = product of the sizes

in little-endian byte order, with no type tag: the caller names the element type
(float32 for the float dumps, int32 for the int dumps).

    import ndarray
    for record in ndarray.read_records("randf_array.bin", "float32"):
        print(record.sizes, record.data.mean())

iter_records yields the same records one at a time, for files too large to hold whole.

Each record's data is reshaped to its sizes in C order (the last size varies fastest
in the file); take record.data.ravel() for the file's element order. A record whose
sizes are not all positive, or that has no sizes at all, carries no elements: its data
is an empty one-dimensional array.

Run as a script to print a summary line per record:

    python3 ndarray.py FILE [--dtype float32|int32]
"""

import argparse
import sys
from typing import Iterator, List, NamedTuple, Tuple

import numpy

HEADER_DTYPE = numpy.dtype("<i4")
ELEMENT_DTYPES = {"float32": numpy.dtype("<f4"), "int32": numpy.dtype("<i4")}


class Record(NamedTuple):
    sizes: Tuple[int, ...]  # the dimension sizes as stored, negative ones included
    data: numpy.ndarray


class FormatError(ValueError):
    """The file ends inside a record."""


def element_count(sizes: Tuple[int, ...]) -> int:
    """Number of stored elements: the product of the sizes, 0 when D is 0 or a size is not positive."""
    if not sizes or any(s <= 0 for s in sizes):
        return 0
    count = 1
    for s in sizes:
        count *= s
    return count


def _read_exact(f, dtype, count: int, what: str, offset: int) -> numpy.ndarray:
    values = numpy.fromfile(f, dtype=dtype, count=count)
    if values.size != count:
        raise FormatError(f"record at byte {offset}: file ends inside the {what} "
                          f"({values.size} of {count} items)")
    return values


def iter_records(path: str, dtype="float32") -> Iterator[Record]:
    """The records of the file at path one at a time, in file order, with elements of the
    given type; only the current record is held in memory."""
    element_dtype = ELEMENT_DTYPES.get(dtype, None) or numpy.dtype(dtype)
    with open(path, "rb") as f:
        while True:
            offset = f.tell()
            header = numpy.fromfile(f, dtype=HEADER_DTYPE, count=1)
            if header.size == 0:
                return
            # The writer stores a dimension count of 0 or less with no sizes after it.
            d = max(int(header[0]), 0)
            sizes = tuple(int(s) for s in _read_exact(f, HEADER_DTYPE, d, "sizes", offset))
            count = element_count(sizes)
            data = _read_exact(f, element_dtype, count, "data", offset)
            if count:
                data = data.reshape(sizes)
            yield Record(sizes, data)


def read_records(path: str, dtype="float32") -> List[Record]:
    """All records of the file at path, in file order, with elements of the given type."""
    return list(iter_records(path, dtype))


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Summarise the records of an ndarray file.")
    parser.add_argument("file")
    parser.add_argument("--dtype", default="float32", choices=sorted(ELEMENT_DTYPES))
    args = parser.parse_args(argv)
    try:
        records = read_records(args.file, args.dtype)
    except (OSError, FormatError) as error:
        print(f"ndarray.py: {error}", file=sys.stderr)
        return 1
    for i, record in enumerate(records):
        line = f"record {i}: sizes {record.sizes}, {record.data.size} elements"
        if record.data.size:
            line += f", min {record.data.min()}, max {record.data.max()}, mean {record.data.mean()}"
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
