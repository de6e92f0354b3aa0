// SPDX-License-Identifier: MIT
#include "uri_list.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace tessolan {

namespace {

// Turns the text of a URI list into one result per entry, either a decoded local path or a message
// saying why the entry is refused. files_of_uri_list cuts the text into trimmed lines and hands
// each one that is neither blank nor a # comment to file_of_uri, which checks scheme, host and
// path in that order before it decodes the percent-escapes. A refusal ends only its own entry, so
// the entries after it are still read.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

DroppedFile refused(std::string_view uri, const std::string& reason) {
  return {{}, "cannot read " + std::string(uri) + ": " + reason};
}

// One entry of a text/uri-list: a file: URI (RFC 8089) is file:/path, file:///path or
// file://host/path, the path's bytes percent-encoded where they are no plain URI characters.
DroppedFile file_of_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (uri.size() < scheme.size() || !equal_ignoring_case(uri.substr(0, scheme.size()), scheme)) {
    return refused(uri, "not a file of this computer (only files can be dropped here, not web addresses)");
  }
  std::string_view rest = uri.substr(scheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::string_view host = rest.substr(0, rest.find('/'));
    if (!host.empty() && !equal_ignoring_case(host, "localhost")) {
      return refused(uri, "the file is on the computer " + std::string(host) + ", not on this one");
    }
    // For localhost with no slash after it, nothing is left here and the next check refuses the
    // entry.
    rest.remove_prefix(host.size());
  }
  if (!rest.starts_with('/')) return refused(uri, "the address names no file");
  // Checked before decoding, so an escaped %3F or %23 still passes as part of a name.
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return refused(uri, "the address holds a query or fragment (? or #), which no file's address has");
  }
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // An escape cut short by the end, such as %4, gives -1 here instead of reading past the text.
    const int high = i + 1 < rest.size() ? hex_value(rest[i + 1]) : -1;
    const int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return refused(uri, "\"" + std::string(rest.substr(i, 3)) +
                              "\" is no percent-escape (a % stands before two hexadecimal digits)");
    }
    if (high == 0 && low == 0) return refused(uri, "the name holds a NUL byte (%00), which no file name can");
    // An escaped slash is part of a name, which cannot hold one: decoded, it would name
    // another file, in a folder of that name.
    if (high == 2 && low == 0xF) return refused(uri, "a name holds a slash (%2F), which no file name can");
    // %C3 gives 12 * 16 + 3 = 195, one raw byte; a multi-byte character is joined from several
    // escapes.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return {path, {}};
}

}  // namespace

std::vector<DroppedFile> files_of_uri_list(std::string_view uri_list) {
  std::vector<DroppedFile> files;
  while (!uri_list.empty()) {
    const std::size_t end = std::min(uri_list.find('\n'), uri_list.size());
    std::string_view line = uri_list.substr(0, end);
    // When the last line has no newline, end is already the size, and removing end + 1 would
    // overrun the view.
    uri_list.remove_prefix(std::min(end + 1, uri_list.size()));
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") + 1 - first);
    files.push_back(file_of_uri(line));
  }
  return files;
}

}  // namespace tessolan
