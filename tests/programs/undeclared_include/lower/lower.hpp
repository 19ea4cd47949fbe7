/*
 * Declares the function that both upper.cpp and top.cpp call.
 */
#ifndef LOWER_HPP
#define LOWER_HPP
int lower_value();
#endif
