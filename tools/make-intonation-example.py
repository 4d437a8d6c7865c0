#!/usr/bin/python3
"""Makes docs/intonation-example.png: a short flute phrase with some notes deliberately bent off
pitch, rendered from MIDI by fluidsynth with Debian's fluid-soundfont-gm, then drawn by the
analyser's --plot. Also prints the analyser's --notes report of it.

Usage: tools/make-intonation-example.py [ANALYSER] [OUTPUT.png]
Needs fluidsynth and fluid-soundfont-gm; the build and the tests do not.
"""

import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOUNDFONT = Path("/usr/share/sounds/sf2/FluidR3_GM.sf2")
PROGRAM = 73  # flute
TICKS_PER_SECOND = 960  # 480 per quarter note at 120 beats per minute
BEND_RANGE_CENTS = 200

# (MIDI note, seconds, cents at the start, cents at the end, silence after in seconds)
PHRASE = [
    (67, 1.0, 0, 0, 0.0),       # G4, in tune
    (69, 0.6, 0, 0, 0.0),       # A4, in tune
    (71, 0.6, 14, 14, 0.0),     # B4, sharp
    (72, 1.2, -18, -18, 0.15),  # C5, flat
    (74, 1.8, -12, 12, 0.0),    # D5, bent up through the note
    (71, 0.6, 3, 3, 0.0),       # B4, just in tune
    (69, 0.6, -7, -7, 0.0),     # A4, a little flat
    (67, 1.8, -2, -2, 0.4),     # G4, in tune
]


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(data)


def bend_event(cents):
    value = max(0, min(16383, round(8192 + cents / BEND_RANGE_CENTS * 8192)))
    return bytes([0xE0, value & 0x7F, value >> 7])


def make_midi():
    events = []  # (tick, bytes)
    events.append((0, bytes([0xC0, PROGRAM])))
    for controller, value in ((101, 0), (100, 0), (6, BEND_RANGE_CENTS // 100), (38, 0)):
        events.append((0, bytes([0xB0, controller, value])))

    time = 0.2
    for note, seconds, start_cents, end_cents, rest in PHRASE:
        steps = max(1, int(seconds / 0.02))
        for step in range(steps):
            cents = start_cents + (end_cents - start_cents) * step / max(1, steps - 1)
            events.append((round((time + step * seconds / steps) * TICKS_PER_SECOND), bend_event(cents)))
            if step == 0:
                events.append((round(time * TICKS_PER_SECOND), bytes([0x90, note, 92])))
        time += seconds
        events.append((round(time * TICKS_PER_SECOND), bytes([0x80, note, 64])))
        time += rest

    events.sort(key=lambda event: event[0])
    track = bytearray(b"\x00\xFF\x51\x03\x07\xA1\x20")  # 500000 microseconds per quarter note
    last = 0
    for tick, data in events:
        track += variable_length(tick - last) + data
        last = tick
    track += variable_length(TICKS_PER_SECOND // 2) + b"\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def main() -> int:
    analyser = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build/tools/ostrel-tuner-analyse"
    output = Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else ROOT / "docs/intonation-example.png"

    with tempfile.TemporaryDirectory() as work:
        midi = Path(work) / "flute-phrase.mid"
        audio = Path(work) / "flute-phrase.wav"
        midi.write_bytes(make_midi())
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", "48000", "-F", str(audio), str(SOUNDFONT), str(midi)],
                       check=True)
        subprocess.run([str(analyser), "--notes", "--plot", str(output), audio.name], check=True, cwd=work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
