#ifndef ZEMCUARRAY_DOPS_LCG_SELFTEST_CUH
#define ZEMCUARRAY_DOPS_LCG_SELFTEST_CUH

// The self-test of the LCG device fills: two timed fills written as ndarray records.

namespace zemcuda {

// Self-test: prints "Tests of dbuff_rand_dpr32...", fills a 5000 x 5000 device buffer
// with dbuff_rand_dpr32 and then dbuff_rand_dpr32n from seed 15 on 256 blocks of 512
// threads, prints the processor time of each fill and of each copy to the host, and
// writes the two arrays as ndarray records (uniform, then normal) into
// "./test_scripts/test_dbuff_rand_dpr32.bin". A file that does not open prints
// "Error: Could not open <file> for writing." and nothing else happens; records that
// do not reach the file whole print "Error: Could not write <file>.".
void test_dbuff_rand_dpr32();

}  // namespace zemcuda

#endif
