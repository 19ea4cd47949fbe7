/*
 * Declares upper_value without including lower.hpp, which its includers name themselves.
 */
#ifndef UPPER_HPP
#define UPPER_HPP
int upper_value();
#endif
