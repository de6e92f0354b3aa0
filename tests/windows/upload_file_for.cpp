// SPDX-License-Identifier: MIT
// upload_file_for OUTPUT PICTURE...: writes the upload file for the pictures as the output
// button does (all three settings on). Built for Linux and for Windows, so that the Wine tests
// can compare the two builds' files byte for byte: the fitting's arithmetic, the decoders and
// the writing all show in them.
#include <iostream>
#include <string>
#include <vector>

#include "image_conv.hpp"

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::cerr << "usage: upload_file_for OUTPUT PICTURE...\n";
    return 2;
  }
  try {
    image_conv::mageConvFromFileList(std::vector<std::string>(argv + 2, argv + argc), argv[1], true, true, true);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
