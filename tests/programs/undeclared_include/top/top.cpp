/*
 * Sums lower_value and upper_value, 1 + 2, so top_value returns 3.
 */
#include "../lower/lower.hpp"
#include "../upper/upper.hpp"
int top_value() { return lower_value() + upper_value(); }
