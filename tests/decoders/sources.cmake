# SPDX-License-Identifier: MIT
# The decoder tests' sources, for the Linux build (tests/decoders) and the Windows one
# (tests/windows) alike: those that run on any system, and those that need POSIX (decodes in
# a forked child under a capped address space, files an ordinary user cannot read).
set(here ${CMAKE_CURRENT_LIST_DIR})
set(DECODER_TEST_PORTABLE_SOURCES
  ${here}/suite_test.cpp
  ${here}/jpeg_test.cpp
  ${here}/png_unfilter_test.cpp
  ${here}/bmp_test.cpp
  ${here}/transparency_test.cpp)
set(DECODER_TEST_POSIX_SOURCES
  ${here}/identify_test.cpp
  ${here}/limits_test.cpp
  ${here}/png_test.cpp
  ${here}/memory_limit.cpp
  ${here}/../support/as_ordinary_user.cpp)
unset(here)
