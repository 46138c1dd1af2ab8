// The vector scan's cases of the search engine benchmark (see VectorScanBench.cpp).
#pragma once

#include <map>
#include <string>

// Checks the scan against vec0 on the generated data, then registers the timed cases.
void registerVectorScanBench();
// The ratios against the floor, from the reporter's p50 times (ms) by case name.
void printVectorScanRatios(const std::map<std::string, std::map<std::string, double>>& times);
