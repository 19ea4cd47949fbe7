/*
 * Builds on lower_value: 1 + 1 makes upper_value return 2.
 */
#include "../lower/lower.hpp"
#include "upper.hpp"
int upper_value() { return lower_value() + 1; }
