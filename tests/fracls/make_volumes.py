#!/usr/bin/env python3
"""Writes the .npy volumes that test_fracls reads with read_volume, made by numpy itself.

usage: make_volumes.py FOLDER

Readable volumes hold a[i, j, k] = 100 i + 10 j + k (plus 0.25 in float64, which float32
holds exactly), made with np.meshgrid(..., indexing='ij'), so that every value names its
own indices: shape (3, 4, 5) in float32, float64, and .npy versions 1.0, 2.0 and 3.0.
The refused ones: the same array in Fortran order, big-endian, as int32, and a 2-D one.
Larger volumes of odd sizes, shapes (66, 3, 2741) in float64 and (66, 3, 5471) in float32,
cross the reader's blocks of rows and its runs within a row at uneven places; each of
their values is its own x-fastest index i + A (j + B k) (plus 0.25 in float64).
"""
import os
import sys

try:
    import numpy as np
except ImportError as error:
    sys.exit(f"make_volumes.py needs numpy: {error}")


def identity_volume(dtype, offset=0.0):
    i, j, k = np.meshgrid(np.arange(3), np.arange(4), np.arange(5), indexing="ij")
    return (100 * i + 10 * j + k + offset).astype(dtype)


def index_volume(shape, dtype, offset=0.0):
    i, j, k = np.meshgrid(*(np.arange(n) for n in shape), indexing="ij")
    return (i + shape[0] * (j + shape[1] * k) + offset).astype(dtype)


def write(folder, name, array, version=None):
    with open(os.path.join(folder, name), "wb") as f:
        np.lib.format.write_array(f, array, version=version, allow_pickle=False)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    a = identity_volume(np.float32)
    write(folder, "f4.npy", a)
    write(folder, "f8.npy", identity_volume(np.float64, 0.25))
    write(folder, "f4_v2.npy", a, version=(2, 0))
    write(folder, "f4_v3.npy", a, version=(3, 0))
    write(folder, "fortran.npy", np.asfortranarray(a))
    write(folder, "big_endian.npy", a.astype(">f4"))
    write(folder, "int32.npy", a.astype(np.int32))
    write(folder, "flat.npy", a[0])
    write(folder, "blocks_f8.npy", index_volume((66, 3, 2741), np.float64, 0.25))
    write(folder, "blocks_f4.npy", index_volume((66, 3, 5471), np.float32))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
