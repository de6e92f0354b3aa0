// SPDX-License-Identifier: MIT
// Times one mageConvFromFileList call over the pictures given and reports the process's
// peak memory, for bench/run to set beside Pillow.
//
// Usage: conversion_bench OUTPUT.mid PICTURE...
// Prints: "seconds <wall time of the call>" and "peak_rss_kb <maximum resident set size>".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "image_conv.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.mid PICTURE...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> pictures(argv + 2, argv + argc);
  try {
    const auto start = std::chrono::steady_clock::now();
    image_conv::mageConvFromFileList(pictures, argv[1], true, true, true);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.3f\npeak_rss_kb %ld\n", elapsed.count(), usage.ru_maxrss);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
