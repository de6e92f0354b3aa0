// SPDX-License-Identifier: MIT
// Every file of the two public decoder suites, one case each, named after the file:
// bmpsuite g/ decodes and matches its reference PNG pixel for pixel, b/ is refused with a
// clear error (except the files whose only fault is a field that decoding does not need:
// decoded or refused), q/ decodes or is refused; PngSuite decodes except its x* files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <ostream>

#include "decode.hpp"
#include "decoded_picture.hpp"
#include "image_conv.hpp"

namespace decoder_test {
namespace {

namespace fs = std::filesystem;

enum class Expectation { matches_reference, decodes, refused, decodes_or_refused };

struct SuiteFile {
  fs::path path;
  Expectation expectation;
};

fs::path suite_dir() { return testdata_dir(); }

// How a case shows in test listings ("bmpsuite/g/pal8.bmp"), instead of the struct's bytes.
void PrintTo(const SuiteFile& file, std::ostream* out) { *out << file.path.lexically_relative(suite_dir()).string(); }

// The bmpsuite references carry the name of the picture a good file shows; several files
// store the same picture in different ways.
std::string bmp_reference_name(const std::string& stem) {
  static const std::map<std::string, std::string> same_picture = {
      {"pal1wb", "pal1"},        {"pal4rle", "pal4"},       {"pal8-0", "pal8"},
      {"pal8os2", "pal8"},       {"pal8os2v2", "pal8"},     {"pal8os2v2-16", "pal8"},  {"pal8rle", "pal8"},       {"pal8topdown", "pal8"},
      {"pal8v4", "pal8"},        {"pal8v5", "pal8"},        {"pal8nonsquare", "pal8nonsquare-e"},
      {"rgb16-565pal", "rgb16-565"}, {"rgb16bfdef", "rgb16"}, {"rgb24pal", "rgb24"},
      {"rgb32", "rgb24"},        {"rgb32bf", "rgb24"},      {"rgb32bfdef", "rgb24"},
  };
  const auto found = same_picture.find(stem);
  return found != same_picture.end() ? found->second : stem;
}

// The b/ files whose pixels are all there and right, though a header field that decoding
// does not need is wrong; the suite's README allows reading them as common readers do.
bool only_an_unneeded_field_is_bad(const fs::path& path) {
  static const std::set<std::string> stems = {"badfilesize", "badbitssize", "baddens1", "baddens2", "badplanes"};
  return stems.count(path.stem().string()) != 0;
}

std::vector<SuiteFile> suite_files() {
  std::vector<SuiteFile> files;
  const auto add_folder = [&](const fs::path& folder, const std::string& extension, auto expectation_of) {
    if (!fs::is_directory(folder)) return;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == extension) files.push_back({entry.path(), expectation_of(entry.path())});
    }
  };
  const fs::path bmp = suite_dir() / "bmpsuite";
  add_folder(bmp / "g", ".bmp", [](const fs::path&) { return Expectation::matches_reference; });
  add_folder(bmp / "b", ".bmp", [](const fs::path& path) {
    return only_an_unneeded_field_is_bad(path) ? Expectation::decodes_or_refused : Expectation::refused;
  });
  // Of the files that readers may refuse, those this tool reads show their picture: OS/2's
  // long header, whole and cut short to 16 bytes.
  add_folder(bmp / "q", ".bmp", [](const fs::path& path) {
    const std::string stem = path.stem().string();
    return stem == "pal8os2v2" || stem == "pal8os2v2-16" ? Expectation::matches_reference : Expectation::decodes_or_refused;
  });
  add_folder(suite_dir() / "pngsuite", ".png", [](const fs::path& path) {
    return path.filename().string()[0] == 'x' ? Expectation::refused : Expectation::decodes;
  });
  std::sort(files.begin(), files.end(), [](const SuiteFile& a, const SuiteFile& b) { return a.path < b.path; });
  return files;
}

std::string case_name(const ::testing::TestParamInfo<SuiteFile>& info) {
  std::string name = info.param.path.parent_path().filename().string() + "_" + info.param.path.stem().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Colour type from the PngSuite name ("basn6a08": type 6) and, for the t* files, whether a
// tRNS chunk gives transparency.
bool png_suite_has_alpha(const std::string& stem) {
  const char colour_type = stem[4];
  const bool transparent = stem.rfind("tb", 0) == 0 || stem.rfind("tm", 0) == 0 || stem.rfind("tp1", 0) == 0;
  return colour_type == '4' || colour_type == '6' || transparent;
}

void expect_same_pixels(const DecodedPicture& decoded, const DecodedPicture& reference) {
  ASSERT_EQ(decoded.size.width, reference.size.width);
  ASSERT_EQ(decoded.size.height, reference.size.height);
  int mismatches = 0;
  for (std::uint32_t y = 0; y < decoded.size.height; ++y) {
    for (std::uint32_t x = 0; x < decoded.size.width; ++x) {
      if (decoded.rgba(x, y) != reference.rgba(x, y) && ++mismatches <= 3) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs from the reference";
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class DecoderSuite : public ::testing::TestWithParam<SuiteFile> {};

TEST_P(DecoderSuite, MeetsItsExpectation) {
  const SuiteFile& file = GetParam();
  const std::string path = file.path.string();
  switch (file.expectation) {
    case Expectation::matches_reference: {
      const DecodedPicture decoded = decode_file(path);
      const fs::path reference = suite_dir() / "bmpsuite" / "reference" /
                                 (bmp_reference_name(file.path.stem().string()) + ".png");
      expect_same_pixels(decoded, decode_file(reference.string()));
      break;
    }
    case Expectation::decodes: {
      const DecodedPicture decoded = decode_file(path);
      EXPECT_EQ(decoded.channels, png_suite_has_alpha(file.path.stem().string()) ? 4 : 3);
      break;
    }
    case Expectation::refused:
      try {
        decode_file(path);
        ADD_FAILURE() << path << " was decoded";
      } catch (const image_conv::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("cannot read " + path + ": ", 0), 0u) << error.what();
      }
      break;
    case Expectation::decodes_or_refused:
      try {
        decode_file(path);
      } catch (const image_conv::Error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("cannot read " + path + ": ", 0), 0u) << error.what();
      }
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(PublicSuites, DecoderSuite, ::testing::ValuesIn(suite_files()), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DecoderSuite);

TEST(DecoderSuites, ArePresent) {
  if (!fs::is_directory(suite_dir())) GTEST_SKIP() << "no public decoder suites at " << suite_dir();
  EXPECT_GT(suite_files().size(), 250u);
}

// An interlaced PngSuite file shows the same picture as its non-interlaced twin.
TEST(PngSuite, InterlacedFilesMatchTheirTwins) {
  const fs::path folder = suite_dir() / "pngsuite";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no PngSuite at " << folder;
  int pairs = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.size() != 12 || name[3] != 'i' || name[0] == 'x') continue;
    name[3] = 'n';
    if (!fs::exists(folder / name)) continue;
    SCOPED_TRACE(entry.path().filename().string());
    expect_same_pixels(decode_file(entry.path().string()), decode_file((folder / name).string()));
    ++pairs;
  }
  EXPECT_GE(pairs, 20);
}

// A few pixels whose values are fixed by the files' contents: 16-bit samples keep their high
// byte, grey and palette become RGB, tRNS becomes alpha, and no gamma is applied.
TEST(PngSuite, ExpandsSamplesAsStored) {
  const fs::path folder = suite_dir() / "pngsuite";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no PngSuite at " << folder;
  struct Case {
    const char* file;
    std::uint32_t x, y;
    std::vector<int> rgba;
  };
  const Case cases[] = {
      {"basn0g01.png", 31, 31, {0, 0, 0, 255}},
      {"basn0g02.png", 17, 10, {170, 170, 170, 255}},
      {"basn0g04.png", 17, 10, {102, 102, 102, 255}},
      {"basn0g08.png", 17, 10, {173, 173, 173, 255}},
      {"basn0g16.png", 17, 10, {173, 173, 173, 255}},
      {"basn2c08.png", 17, 10, {255, 174, 255, 255}},
      {"basn2c16.png", 17, 10, {115, 173, 0, 255}},
      {"basn3p01.png", 17, 10, {238, 255, 34, 255}},
      {"basn3p02.png", 17, 10, {255, 255, 0, 255}},
      {"basn3p04.png", 17, 10, {0, 255, 68, 255}},
      {"basn3p08.png", 17, 10, {0, 170, 0, 255}},
      {"basn4a08.png", 17, 10, {172, 172, 172, 139}},
      {"basn4a16.png", 17, 10, {186, 186, 186, 165}},
      {"basn6a08.png", 17, 10, {192, 255, 6, 139}},
      {"basn6a16.png", 17, 10, {93, 255, 0, 165}},
      {"basi6a16.png", 17, 10, {93, 255, 0, 165}},
      {"tbwn0g16.png", 0, 0, {255, 255, 255, 0}},
      {"tbwn0g16.png", 17, 10, {123, 123, 123, 255}},
      {"tbbn2c16.png", 0, 0, {255, 255, 255, 0}},
      {"tbrn2c08.png", 0, 0, {255, 255, 255, 0}},
      {"tbbn3p08.png", 0, 0, {255, 255, 255, 0}},
      {"tm3n3p02.png", 17, 10, {0, 0, 255, 85}},
      {"g03n2c08.png", 17, 10, {0, 200, 0, 255}},
      {"g25n0g16.png", 17, 10, {45, 45, 45, 255}},
      {"s39i3p04.png", 20, 13, {255, 119, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const DecodedPicture decoded = decode_file((folder / c.file).string());
    EXPECT_EQ(decoded.rgba(c.x, c.y), c.rgba) << "at (" << c.x << ", " << c.y << ")";
  }
}

}  // namespace
}  // namespace decoder_test
