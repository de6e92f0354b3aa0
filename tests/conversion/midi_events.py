# SPDX-License-Identifier: MIT
"""Prints a Standard MIDI File as mido reads it, for the conversion tests.

First line: "file <format> <ticks per beat> <tracks>". Then one line per message of every
track: "<absolute tick> <mido's type> <payload>", where the payload is the System Exclusive
data (without F0 and F7) in hex, the tempo of a set_tempo, the text of a text meta event,
nothing for end_of_track, and mido's own rendering for anything else.
"""
import sys

import mido

midi = mido.MidiFile(sys.argv[1])
print("file", midi.type, midi.ticks_per_beat, len(midi.tracks))
for track in midi.tracks:
    tick = 0
    for message in track:
        tick += message.time
        if message.type == "sysex":
            payload = bytes(message.data).hex()
        elif message.type == "set_tempo":
            payload = str(message.tempo)
        elif message.type == "text":
            payload = message.text
        elif message.type == "end_of_track":
            payload = ""
        else:
            payload = str(message)
        print(tick, message.type, payload)
