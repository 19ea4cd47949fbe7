#ifndef ZEMCURANDOM_TESTS1_CUH
#define ZEMCURANDOM_TESTS1_CUH

// Console self-tests of the random numbers. They compare nothing: the printed lines
// and the array files are the whole result, the files being for the analysis script
// test_scripts/random_suite.py. Every draw passes a null state, so all of them use and
// advance global_randstate.
//
// zemcurand_tests1 seeds global_randstate (rand_seed 1, 1, 0) and prints the first ten
// randui32, randf and rand values ("randf[i] = ..." for both of the last two), then
// runs its two statistics sub-tests, each after rand_seed(2): min, max, mean, population
// standard deviation, and the smallest and largest step between consecutive draws of
// 100,000 randnf (in single precision, "%1.3g") and randn (in double, "%1.6g") values.
//
// zemcurand_tests2 does not seed: its sub-tests continue whatever sequence the global
// state holds, so run it after rand_seed(s) for files that a later run reproduces (on
// machines with the same host thread plan, see zemcurandom1_hbuff.cuh). Each sub-test
// opens its file (mode "w+b"), fills 4096 x 4096 elements, prints
// "<fill> execution time: <ms> msec" (processor time of the process; for the device
// fills the host's share of the call, not the copy back) and writes one ndarray record
// of shape (4096, 4096), 67,108,876 bytes:
//   zemcurand_tests2_1  "../test_scripts/randf_array.bin"     hbuff_randf
//   zemcurand_tests2_2  "../test_scripts/randf_array2.bin"    dbuff_randf, copied back
//   zemcurand_tests2_3  "../test_scripts/randint_array.bin"   hbuff_randint, 0 to 9
//   zemcurand_tests2_4  "../test_scripts/randint_array2.bin"  dbuff_randint, 0 to 9
// A file that does not open, a record that does not reach the file whole (or is not
// filled: the device buffer could not be had, or the copy back failed) and a failed
// close all print "zemcurand_tests2_1 error: could not write <file>" (this same text,
// without a line break, from all four); the suite goes on with the next sub-test.

namespace zemcuda::random {

void zemcurand_tests1();
void zemcurand_tests1_randstat1();
void zemcurand_tests1_randstat2();

void zemcurand_tests2();
void zemcurand_tests2_1();
void zemcurand_tests2_2();
void zemcurand_tests2_3();
void zemcurand_tests2_4();

}  // namespace zemcuda::random

#endif
