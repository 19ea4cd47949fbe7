#!/usr/bin/env python3
"""Writes the .npy volumes that test_fracls reads with open_volume and read_volume, made by
numpy itself.

usage: make_volumes.py FOLDER

The table of types: for every dtype code of DTYPES, an array of shape (3, 4, 5) of that
type (its extremes, values that float32 must round, and for the floats infinities, NaN,
-0 and subnormals first, then seeded random values of the type's whole range), written as
CODE_le_C.npy, CODE_le_F.npy, CODE_be_C.npy and CODE_be_F.npy (little- and big-endian, C and
Fortran order; a one-byte type only as CODE_C.npy and CODE_F.npy), and beside them CODE.f32:
numpy's a.astype(np.float32) of it in C order, raw little-endian float32, the values that the
reader's view must give bit for bit.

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


DTYPES = ["b1", "i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f2", "f4", "f8"]


def typed_volume(code, rng):
    dtype = np.dtype("<" + code)
    n = 3 * 4 * 5
    if dtype.kind == "b":
        values = rng.integers(0, 2, n).astype(dtype)
    elif dtype.kind in "iu":
        info = np.iinfo(dtype)
        special = [info.min, info.max, 0, 1, info.max - 1, info.min + 1]
        # Integers above 2^24 that float32 rounds: to the nearest, ties to even.
        special += [v for v in (2**24 + 1, 2**24 + 3, 2**53 + 1, 2**63 + 2**39 + 1) if v <= info.max]
        special += [-v for v in (2**24 + 1, 2**31 - 1) if -v >= info.min]
        rest = rng.integers(info.min, info.max, n - len(special), dtype=dtype, endpoint=True)
        values = np.concatenate([np.array(special, dtype=dtype), rest])
    else:
        info = np.finfo(dtype)
        special = [np.inf, -np.inf, np.nan, -np.nan, -0.0, 0.0, info.max, -info.max, info.tiny,
                   info.smallest_subnormal, -info.smallest_subnormal, 1.0]
        if dtype.itemsize == 8:
            # float32's ties, its overflow and underflow from float64.
            special += [1 + 2.0**-24, 1 + 3 * 2.0**-24, 1 + 2.0**-24 + 2.0**-50, 3.5e38, 1e-46, 1e-45]
        rest = (rng.standard_normal(n - len(special)) * 10.0 ** rng.integers(-4, 5, n - len(special)))
        with np.errstate(over="ignore"):
            values = np.concatenate([np.array(special, dtype=dtype), rest.astype(dtype)])
    return values.reshape(3, 4, 5)


def write_type_table(folder):
    for seed, code in enumerate(DTYPES):
        a = typed_volume(code, np.random.default_rng(seed))
        with np.errstate(over="ignore", invalid="ignore"):
            np.ascontiguousarray(a.astype("<f4")).tofile(os.path.join(folder, code + ".f32"))
        orders = ["le", "be"] if a.dtype.itemsize > 1 else [None]
        for order in orders:
            typed = a if order is None else a.astype(("<" if order == "le" else ">") + code)
            prefix = code if order is None else code + "_" + order
            write(folder, prefix + "_C.npy", np.ascontiguousarray(typed))
            write(folder, prefix + "_F.npy", np.asfortranarray(typed))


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
    write_type_table(folder)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
