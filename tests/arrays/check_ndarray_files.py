"""Reads the ndarray files that test_arrays writes (NdarrayFiles.WrittenForTheReader)
with test_scripts/ndarray.py and numpy, and checks every record.

usage: check_ndarray_files.py READER_DIR FILES_DIR
"""

import os
import sys

import numpy


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def main(reader_dir, files_dir):
    sys.dont_write_bytecode = True  # the reader lives in the source tree
    sys.path.insert(0, reader_dir)
    import ndarray

    failures = []

    floats = ndarray.read_records(os.path.join(files_dir, "records_float32.bin"), "float32")
    check([r.sizes for r in floats] == [(3, 5, 2), (0, 5), (), (4,)], f"float sizes {[r.sizes for r in floats]}", failures)
    if len(floats) == 4:
        expected = (numpy.arange(30, dtype=numpy.float32) * numpy.float32(0.5) - numpy.float32(3)).reshape(3, 5, 2)
        check(floats[0].data.dtype == numpy.float32, "float dtype", failures)
        check(numpy.array_equal(floats[0].data, expected), "float record 0 data", failures)
        check(floats[0].data[2, 4, 1] == 11.5, "float record 0: last element in C order", failures)
        check(floats[1].data.size == 0 and floats[2].data.size == 0, "records without data", failures)
        last = floats[3].data
        check(list(last[:3]) == [1.5, -2.25, numpy.inf] and numpy.isnan(last[3]), f"float record 3 {last}", failures)

    ints = ndarray.read_records(os.path.join(files_dir, "records_int32.bin"), "int32")
    check([r.sizes for r in ints] == [(3,), (2, 2), (2, -3)], f"int sizes {[r.sizes for r in ints]}", failures)
    if len(ints) == 3:
        check(ints[0].data.tolist() == [7, 8, 9], "int record 0", failures)
        check(ints[1].data.tolist() == [[-1, 2147483647], [-2147483648, 0]], "int record 1", failures)
        check(ints[2].data.size == 0, "int record 2 has no data", failures)

    # Independently of the reader: the first float record with numpy.fromfile alone.
    with open(os.path.join(files_dir, "records_float32.bin"), "rb") as f:
        d = numpy.fromfile(f, dtype="<i4", count=1)[0]
        sizes = numpy.fromfile(f, dtype="<i4", count=d)
        data = numpy.fromfile(f, dtype="<f4", count=int(numpy.prod(sizes)))
    check(d == 3 and sizes.tolist() == [3, 5, 2] and data[1] == -2.5, "numpy.fromfile on the header", failures)

    # A file cut inside a record is reported, not read short.
    truncated = os.path.join(files_dir, "truncated.bin")
    with open(os.path.join(files_dir, "records_int32.bin"), "rb") as f, open(truncated, "wb") as out:
        out.write(f.read(14))
    try:
        ndarray.read_records(truncated, "int32")
        failures.append("truncated file read without error")
    except ndarray.FormatError as error:
        check("data" in str(error), f"truncation message: {error}", failures)

    for message in failures:
        print(f"FAILED: {message}")
    if not failures:
        print(f"ndarray files read back: {len(floats)} float and {len(ints)} int records")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
