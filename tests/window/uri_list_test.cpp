// SPDX-License-Identifier: MIT
// The reading of a text/uri-list, as file managers and browsers send it in a drop: each entry
// gives the file's name as its bytes are on disk, or says why it names no file of this computer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uri_list.hpp"

namespace tessolan {
namespace {

// The window's own reading of a text/uri-list, as file managers and browsers send it.
TEST(UriListTest, UriListsGiveTheFilesTheyName) {
  struct Case {
    const char* uri_list;
    std::vector<DroppedFile> files;
  };
  const auto file = [](const char* path) { return DroppedFile{path, {}}; };
  const auto refused = [](const char* uri, const char* reason) {
    return DroppedFile{{}, std::string("cannot read ") + uri + ": " + reason};
  };
  const char* not_escape = "\"%G1\" is no percent-escape (a % stands before two hexadecimal digits)";
  const Case cases[] = {
      {"file:///tmp/%E6%97%A5%E6%9C%AC.png", {file("/tmp/日本.png")}},
      {"file:///tmp/%e6%97%a5%e6%9c%ac.png", {file("/tmp/日本.png")}},  // lower-case escapes
      {"file:///tmp/日本.png", {file("/tmp/日本.png")}},                // sent without escapes
      {"file:///tmp/%C3%BC%20x.png\r\nfile:///tmp/%7Bb%7D%5B%24%5D.png\r\n",
       {file("/tmp/ü x.png"), file("/tmp/{b}[$].png")}},
      {"file:///tmp/%2541.png", {file("/tmp/%41.png")}},
      {"file:///tmp/bad%FF.png", {file("/tmp/bad\xFF.png")}},  // bytes that are no UTF-8 stay bytes
      {"file://localhost/tmp/a.png\nfile://LocalHost/tmp/b.png\nfile:/tmp/c.png",
       {file("/tmp/a.png"), file("/tmp/b.png"), file("/tmp/c.png")}},
      {"# a comment\r\n\r\n  file:///tmp/a.png  \r\n", {file("/tmp/a.png")}},
      {"file:///tmp/with space.png", {file("/tmp/with space.png")}},  // a source that sent a blank as it is
      {"file://otherhost/tmp/a.png",
       {refused("file://otherhost/tmp/a.png", "the file is on the computer otherhost, not on this one")}},
      {"file:///tmp/a%00b.png",
       {refused("file:///tmp/a%00b.png", "the name holds a NUL byte (%00), which no file name can")}},
      {"file:///tmp/%G1.png", {refused("file:///tmp/%G1.png", not_escape)}},
      {"file:///tmp/a%2fb.png",
       {refused("file:///tmp/a%2fb.png", "a name holds a slash (%2F), which no file name can")}},
      {"file:///tmp/100%", {refused("file:///tmp/100%", "\"%\" is no percent-escape (a % stands before two "
                                                          "hexadecimal digits)")}},
      {"file:///tmp/%4", {refused("file:///tmp/%4", "\"%4\" is no percent-escape (a % stands before two "
                                                      "hexadecimal digits)")}},
      {"http://example.com/a.png",
       {refused("http://example.com/a.png",
                "not a file of this computer (only files can be dropped here, not web addresses)")}},
      {"file:tmp/a.png", {refused("file:tmp/a.png", "the address names no file")}},
      {"file://localhost", {refused("file://localhost", "the address names no file")}},
      {"file:///tmp/a.png?x=1",
       {refused("file:///tmp/a.png?x=1",
                "the address holds a query or fragment (? or #), which no file's address has")}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri_list);
    const std::vector<DroppedFile> got = files_of_uri_list(c.uri_list);
    ASSERT_EQ(got.size(), c.files.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, c.files[i].path);
      EXPECT_EQ(got[i].refusal, c.files[i].refusal);
    }
  }
}

}  // namespace
}  // namespace tessolan
