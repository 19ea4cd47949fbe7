"""Analysis of the array files that zemcuda's random self-tests write.

    python3 test_scripts/random_suite.py [DIR ...] [--png-dir DIR | --no-histograms]

Looks for each file of the suite in the directories given (by default the directory of
this script, test_scripts/, where the self-tests put them when run as the README says),
and prints for every record its shape, range, mean and standard deviation beside the
values of the distribution it should follow, and a chi-square figure: uniformity over
100 equal bins for the uniform floats, over the values for the integers, and normality
over 100 bins of equal standard-normal probability for the normal floats, with their
skewness, excess kurtosis, counts in the tails beyond 4 and 5 standard deviations
(where a chi-square over equal-probability bins looks too coarsely) and count of
non-finite values. It draws a histogram per record into DIR/<file>_record<k>.png (by
default beside the files; none with --no-histograms).

    file                        written by              records
    randf_array.bin             zemcurand_tests2        uniform float32 (hbuff_randf)
    randf_array2.bin            zemcurand_tests2        uniform float32 (dbuff_randf)
    randint_array.bin           zemcurand_tests2        int32 0..9 (hbuff_randint)
    randint_array2.bin          zemcurand_tests2        int32 0..9 (dbuff_randint)
    test_dbuff_rand_dpr32.bin   test_dbuff_rand_dpr32   uniform, then normal float32

The p value is the chance that a sample of the ideal distribution gives a chi-square
at least as large: values below 0.001 on a fixed seed deserve a look, values near 1 on
many files mean the sample is too even.

Exit status: 0 when at least one file was analysed, 1 when none was found or a file is
not a sequence of whole records, 2 for a bad command line.
"""

import argparse
import math
import os
import sys
from typing import List, NamedTuple, Optional, Sequence, Tuple

import numpy

import ndarray


class SuiteFile(NamedTuple):
    name: str
    dtype: str
    kinds: Tuple[str, ...]  # one per record: "uniform", "integer" or "normal"


SUITE_FILES = (
    SuiteFile("randf_array.bin", "float32", ("uniform",)),
    SuiteFile("randf_array2.bin", "float32", ("uniform",)),
    SuiteFile("randint_array.bin", "int32", ("integer",)),
    SuiteFile("randint_array2.bin", "int32", ("integer",)),
    SuiteFile("test_dbuff_rand_dpr32.bin", "float32", ("uniform", "normal")),
)

CHI_SQUARE_BINS = 100


def chi_square_sf(x: float, dof: int) -> float:
    """P(X >= x) for X chi-square with dof degrees of freedom: the regularized upper
    incomplete gamma function Q(dof / 2, x / 2), by its series below a + 1 and by its
    continued fraction above."""
    a, z = dof / 2.0, x / 2.0
    if z <= 0:
        return 1.0
    log_prefactor = a * math.log(z) - z - math.lgamma(a)
    if z < a + 1:
        term = total = 1.0 / a
        n = a
        while abs(term) > abs(total) * 1e-15:
            n += 1
            term *= z / n
            total += term
        return max(0.0, 1.0 - total * math.exp(log_prefactor))
    # Lentz's method for the continued fraction of Q.
    tiny = 1e-300
    b = z + 1 - a
    c = 1 / tiny
    d = 1 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        step = d * c
        h *= step
        if abs(step - 1) < 1e-15:
            break
    return math.exp(log_prefactor) * h


def normal_cdf(z: float) -> float:
    return 0.5 * math.erfc(-z / math.sqrt(2))


def normal_quantile(p: float) -> float:
    """The z with normal_cdf(z) = p, by bisection (accurate to about 1e-12)."""
    lo, hi = -40.0, 40.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if normal_cdf(mid) < p:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


class ChiSquare(NamedTuple):
    statistic: float
    dof: int
    p: float


def chi_square(observed: numpy.ndarray, expected: numpy.ndarray) -> ChiSquare:
    statistic = float(numpy.sum((observed - expected) ** 2 / expected))
    dof = len(observed) - 1
    return ChiSquare(statistic, dof, chi_square_sf(statistic, dof))


def uniform_bin_counts(values: numpy.ndarray, bins: int) -> numpy.ndarray:
    # 1.0, which the float draws can return, belongs to the last bin.
    index = (values.ravel().astype(numpy.float64) * bins).astype(numpy.int64)
    return numpy.bincount(numpy.clip(index, 0, bins - 1), minlength=bins)


def normal_bin_edges(bins: int) -> numpy.ndarray:
    """The inner edges of bins of equal standard-normal probability."""
    return numpy.array([normal_quantile(k / bins) for k in range(1, bins)])


def fmt(x: float) -> str:
    return f"{x:.6g}"


def describe(values: numpy.ndarray) -> Tuple[float, float, float, float]:
    v = values.astype(numpy.float64)
    return float(v.min()), float(v.max()), float(v.mean()), float(v.std())


class Histogram(NamedTuple):
    """Counts per bin beside the counts the ideal distribution expects."""
    left: numpy.ndarray  # left bin edges
    width: float
    counts: numpy.ndarray
    expected: numpy.ndarray


def analyse_uniform(values: numpy.ndarray, lines: List[str]) -> Histogram:
    lo, hi, mean, std = describe(values)
    lines.append(f"  range [{fmt(lo)}, {fmt(hi)}]  mean {fmt(mean)}  std {fmt(std)}"
                 f"  (uniform on [0, 1]: {fmt(0.5)}, {fmt(math.sqrt(1 / 12))})")
    observed = uniform_bin_counts(values, CHI_SQUARE_BINS)
    expected = numpy.full(CHI_SQUARE_BINS, values.size / CHI_SQUARE_BINS)
    result = chi_square(observed, expected)
    lines.append(f"  chi-square uniformity, {CHI_SQUARE_BINS} bins: {result.statistic:.2f}"
                 f" on {result.dof} degrees of freedom, p = {result.p:.4g}")
    return Histogram(numpy.arange(CHI_SQUARE_BINS) / CHI_SQUARE_BINS, 1 / CHI_SQUARE_BINS, observed, expected)


def analyse_integer(values: numpy.ndarray, lines: List[str]) -> Histogram:
    lo, hi, mean, std = describe(values)
    low, high = int(lo), int(hi)
    count = high - low + 1
    ideal_std = math.sqrt((count * count - 1) / 12)
    lines.append(f"  range [{low}, {high}]  mean {fmt(mean)}  std {fmt(std)}"
                 f"  (uniform on {low}..{high}: {fmt((low + high) / 2)}, {fmt(ideal_std)})")
    observed = numpy.bincount(values.ravel().astype(numpy.int64) - low, minlength=count)
    expected = numpy.full(count, values.size / count)
    if count < 2:
        lines.append("  chi-square uniformity: not defined for a single value")
    else:
        result = chi_square(observed, expected)
        lines.append(f"  chi-square uniformity over the {count} values {low}..{high}: {result.statistic:.2f}"
                     f" on {result.dof} degrees of freedom, p = {result.p:.4g}")
    return Histogram(numpy.arange(low, high + 1) - 0.5, 1.0, observed, expected)


def analyse_normal(values: numpy.ndarray, lines: List[str]) -> Histogram:
    flat = values.ravel()
    finite = flat[numpy.isfinite(flat)].astype(numpy.float64)
    lo, hi, mean, std = describe(finite)
    lines.append(f"  range [{fmt(lo)}, {fmt(hi)}]  mean {fmt(mean)}  std {fmt(std)}"
                 f"  (standard normal: 0, 1)")
    centred = (finite - mean) / std
    skewness = float(numpy.mean(centred ** 3))
    kurtosis = float(numpy.mean(centred ** 4)) - 3
    lines.append(f"  skewness {skewness:.4g}  excess kurtosis {kurtosis:.4g}"
                 f"  non-finite values {flat.size - finite.size}")
    tails = []
    for z in (4, 5):
        ideal = finite.size * normal_cdf(-z)
        tails.append(f"below -{z}: {int(numpy.sum(finite < -z))} (ideal {ideal:.1f})")
        tails.append(f"above {z}: {int(numpy.sum(finite > z))} (ideal {ideal:.1f})")
    lines.append("  tails " + ", ".join(tails))
    edges = normal_bin_edges(CHI_SQUARE_BINS)
    observed = numpy.bincount(numpy.searchsorted(edges, finite, side="right"), minlength=CHI_SQUARE_BINS)
    result = chi_square(observed, numpy.full(CHI_SQUARE_BINS, finite.size / CHI_SQUARE_BINS))
    lines.append(f"  chi-square normality, {CHI_SQUARE_BINS} bins of equal probability: {result.statistic:.2f}"
                 f" on {result.dof} degrees of freedom, p = {result.p:.4g}")
    # The picture uses bins of equal width, which show the shape.
    plot_edges = numpy.linspace(-6, 6, 121)
    counts, _ = numpy.histogram(finite, bins=plot_edges)
    cdf = numpy.array([normal_cdf(z) for z in plot_edges])
    return Histogram(plot_edges[:-1], 0.1, counts, finite.size * numpy.diff(cdf))


def draw_histogram(histogram: Histogram, title: str, path: str) -> None:
    """Counts beside the expected counts, and below them each bin's deviation in units of
    its standard deviation, sqrt(expected), with the band of two units."""
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib import pyplot

    figure, (counts_axes, deviation_axes) = pyplot.subplots(
        2, 1, sharex=True, figsize=(6.4, 4.8), dpi=100, gridspec_kw={"height_ratios": [2, 1]})
    h = histogram
    edges = numpy.append(h.left, h.left[-1] + h.width)
    counts_axes.stairs(h.counts, edges, fill=True, color="tab:blue", label="sample")
    counts_axes.stairs(h.expected, edges, color="tab:red", label="ideal")
    counts_axes.set_ylabel("count")
    counts_axes.set_title(title)
    counts_axes.legend(loc="upper right", fontsize="small")
    # Bins that expect almost nothing say nothing about the deviation.
    deviation = numpy.where(h.expected >= 5, (h.counts - h.expected) / numpy.sqrt(numpy.maximum(h.expected, 5)), 0)
    deviation_axes.stairs(deviation, edges, fill=True, color="tab:gray")
    for level in (-2, 2):
        deviation_axes.axhline(level, color="tab:red", linewidth=0.8, linestyle="--")
    deviation_axes.set_ylabel("deviation / sd")
    deviation_axes.set_xlabel("value")
    figure.tight_layout()
    figure.savefig(path)
    pyplot.close(figure)


def find(name: str, directories: Sequence[str]) -> Optional[str]:
    for directory in directories:
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            return path
    return None


def analyse_file(suite_file: SuiteFile, path: str, png_dir: Optional[str], histograms: bool) -> List[str]:
    lines = []
    stem = os.path.splitext(suite_file.name)[0]
    for k, record in enumerate(ndarray.iter_records(path, suite_file.dtype)):
        kind = suite_file.kinds[k] if k < len(suite_file.kinds) else suite_file.kinds[-1]
        lines.append(f"{suite_file.name} record {k}: {kind} {suite_file.dtype}, shape {record.sizes},"
                     f" {record.data.size} values")
        if record.data.size == 0:
            continue
        analyse = {"uniform": analyse_uniform, "integer": analyse_integer, "normal": analyse_normal}[kind]
        histogram = analyse(record.data, lines)
        if histograms:
            png = os.path.join(png_dir or os.path.dirname(path), f"{stem}_record{k}.png")
            draw_histogram(histogram, f"{suite_file.name}, record {k}: {kind}", png)
            lines.append(f"  histogram: {png}")
    return lines


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description="Statistics and histograms of the random self-tests' files.")
    parser.add_argument("directories", nargs="*", metavar="DIR",
                        help="where to look for the files (default: the directory of this script)")
    pictures = parser.add_mutually_exclusive_group()
    pictures.add_argument("--png-dir", help="where to write the histograms (default: beside each file)")
    pictures.add_argument("--no-histograms", action="store_true", help="print the figures only")
    args = parser.parse_args(argv)
    directories = args.directories or [os.path.dirname(os.path.abspath(__file__))]
    if args.png_dir:
        os.makedirs(args.png_dir, exist_ok=True)

    analysed = 0
    status = 0
    for suite_file in SUITE_FILES:
        path = find(suite_file.name, directories)
        if path is None:
            print(f"{suite_file.name}: not found in {', '.join(directories)}")
            continue
        try:
            lines = analyse_file(suite_file, path, args.png_dir, not args.no_histograms)
        except (OSError, ndarray.FormatError) as error:
            print(f"{suite_file.name}: {error}")
            status = 1
            continue
        print("\n".join(lines))
        analysed += 1
    if analysed == 0:
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
