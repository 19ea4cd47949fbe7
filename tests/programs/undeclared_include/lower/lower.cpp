/*
 * Returns the constant 1 on which upper_value and top_value build.
 */
#include "lower.hpp"
int lower_value() { return 1; }
