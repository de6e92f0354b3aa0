// SPDX-License-Identifier: MIT
#include "mido_reading.hpp"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "fixtures.hpp"

namespace fixtures {

// Starts a script through the shell and parses its printed text into a view of a MIDI file. Each
// shell word is wrapped in single quotes, so spaces are fine but an argument must not contain a
// single quote itself.
std::string run_python(const std::string& script, const std::vector<std::string>& arguments) {
  ScratchFolder scratch;
  std::string command = std::string("'") + TESSOLAN_PYTHON3 + "' '" + CONVERSION_TEST_DIR + "/" + script + "'";
  for (const std::string& argument : arguments) command += " '" + argument + "'";
  command += " >'" + (scratch / "out").string() + "' 2>'" + (scratch / "err").string() + "'";
  const int status = std::system(command.c_str());
  const std::vector<std::uint8_t> out = read_file(scratch / "out");
  if (status != 0) {
    const std::vector<std::uint8_t> err = read_file(scratch / "err");
    throw std::runtime_error(script + " failed: " + std::string(err.begin(), err.end()));
  }
  return {out.begin(), out.end()};
}

// The first output line is a word that is dropped, then three numbers; skipping its newline keeps
// the loop from reading an empty first event. After that, "1 text space" becomes tick 1, type
// "text", payload "space"; the payload runs to the line's end, inner spaces included, and stays
// empty if absent.
MidiFileView read_with_mido(const std::filesystem::path& path) {
  std::istringstream lines(run_python("midi_events.py", {path.string()}));
  MidiFileView view;
  std::string word;
  lines >> word >> view.format >> view.ticks_per_beat >> view.tracks;
  lines.ignore(1);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    MidiEvent event;
    fields >> event.tick >> event.type;
    fields.ignore(1);
    std::getline(fields, event.payload);
    view.events.push_back(event);
  }
  return view;
}

}  // namespace fixtures
