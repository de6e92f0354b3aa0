// SPDX-License-Identifier: MIT
// Lists of file URIs, as X11 drag sources send them in a drop and the desktop's file dialogs
// return them: plain text handling, the same on every platform.
#pragma once

#include <string_view>
#include <vector>

#include "handlers.hpp"

namespace tessolan {

// The files that a text/uri-list names (RFC 2483: one URI a line, lines starting with # are
// comments), in its order. Each entry is a file: URI (RFC 8089) of this computer (no host,
// or localhost), whose percent-escapes stand for the bytes of the path; any other entry gets
// its refusal, which names it and says why it cannot be read.
std::vector<DroppedFile> files_of_uri_list(std::string_view uri_list);

}  // namespace tessolan
