# SPDX-License-Identifier: MIT
# The fixtures every test suite shares (pictures and files made in a test, a scratch folder,
# PNG and JPEG files laid out byte by byte), compiled into each test as the tests' own code,
# under the sanitizers where the test is; they need libpng, libjpeg and zlib.
set(TEST_FIXTURE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_fixture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_fixture.cpp)
set(TEST_FIXTURE_LIBRARIES PNG::PNG JPEG::JPEG ZLIB::ZLIB)
