// SPDX-License-Identifier: MIT
// The conversion tests' independent reading of upload files: through mido, in Debian's python3.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixtures {

// Runs Debian's python3 on a script of this folder with the arguments; returns its standard
// output, or throws with its standard error when it fails.
std::string run_python(const std::string& script, const std::vector<std::string>& arguments);

// One event of an upload file as mido reads it: absolute tick, mido's message type, and the
// payload (System Exclusive data without F0/F7 in hex, the tempo, the text).
struct MidiEvent {
  std::uint32_t tick = 0;
  std::string type;
  std::string payload;
};

struct MidiFileView {
  int format = -1;
  int ticks_per_beat = 0;
  int tracks = 0;
  std::vector<MidiEvent> events;
};

MidiFileView read_with_mido(const std::filesystem::path& path);

}  // namespace fixtures
