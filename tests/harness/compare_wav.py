#!/usr/bin/env python3
"""Checks that a recording of the app's outputs is its inputs, unchanged apart from a delay.

Usage: compare_wav.py SENT.wav RECORDED.wav [--period N] [--max-offset N] [--min-overlap N]
                      [--tolerance X]

Both files are 32-bit float WAV with the same rate and channel count. The recording starts at
some unknown delay after the sent signal (JACK's graph delays it by whole periods), so the
integer offset that lines the two up is searched first; then, at that offset, every frame of
every channel must match within the tolerance, the whole signal must have come through, the
offset must be a whole number of periods (the app adds no latency of its own) and the recording
must be silent outside the delayed signal. Exit status: 0 match, 1 mismatch, 2 unusable input.
"""

import argparse
import array
import struct
import sys

WAVE_FORMAT_IEEE_FLOAT = 3
WAVE_FORMAT_EXTENSIBLE = 0xFFFE


class Unusable(Exception):
    pass


def read_float_wav(path):
    """Returns (sample rate, list of channels), each channel an array of floats."""
    with open(path, "rb") as f:
        data = f.read()

    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Unusable(f"{path}: not a RIFF WAVE file")

    fmt = None
    samples = None
    position = 12

    while position + 8 <= len(data):
        chunk_id = data[position:position + 4]
        (size,) = struct.unpack("<I", data[position + 4:position + 8])
        body = data[position + 8:position + 8 + size]

        if chunk_id == b"fmt ":
            fmt = body
        elif chunk_id == b"data":
            samples = body

        position += 8 + size + (size & 1)

    if fmt is None or samples is None:
        raise Unusable(f"{path}: no fmt or data chunk")

    tag, channels, rate, _, block_align, bits = struct.unpack("<HHIIHH", fmt[:16])

    if tag == WAVE_FORMAT_EXTENSIBLE and len(fmt) >= 26:
        (tag,) = struct.unpack("<H", fmt[24:26])

    if tag != WAVE_FORMAT_IEEE_FLOAT or bits != 32 or block_align != 4 * channels:
        raise Unusable(f"{path}: not 32-bit float (format {tag}, {bits} bits)")

    usable = len(samples) - len(samples) % block_align
    interleaved = array.array("f")
    interleaved.frombytes(samples[:usable])

    if sys.byteorder != "little":
        interleaved.byteswap()

    return rate, [interleaved[c::channels] for c in range(channels)]


def frame_error(sent, recorded, frame, offset):
    """Largest difference over all channels at one frame of the sent signal."""
    return max(abs(r[frame + offset] - s[frame]) for s, r in zip(sent, recorded))


def probe_error(sent, recorded, probe, offset, give_up_above=float("inf")):
    """Largest difference over the probe frames at one offset, or None where the recording
    does not reach. Stops early once the difference passes give_up_above."""
    if probe[0] + offset < 0 or probe[-1] + offset >= len(recorded[0]):
        return None

    error = 0.0

    for frame in probe:
        error = max(error, frame_error(sent, recorded, frame, offset))

        if error > give_up_above:
            break

    return error


def find_offsets(sent, recorded, probe, max_offset, tolerance):
    """Every offset within max_offset either way at which the probe frames match."""
    found = []

    for offset in range(-max_offset, max_offset + 1):
        error = probe_error(sent, recorded, probe, offset, tolerance)

        if error is not None and error <= tolerance:
            found.append(offset)

    return found


def closest_whole_period(sent, recorded, probe, max_offset, period):
    """For a report when nothing matches: the whole-period offset that comes nearest."""
    best = (None, float("inf"))

    for offset in range(-(max_offset // period) * period, max_offset + 1, period):
        error = probe_error(sent, recorded, probe, offset)

        if error is not None and error < best[1]:
            best = (offset, error)

    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sent")
    parser.add_argument("recorded")
    parser.add_argument("--period", type=int, default=256, help="JACK period in frames")
    parser.add_argument("--max-offset", type=int, default=48000, help="frames searched either way")
    parser.add_argument("--min-overlap", type=int, default=48000, help="frames that must match")
    parser.add_argument("--tolerance", type=float, default=1e-6)
    args = parser.parse_args()
    return compare(args.sent, args.recorded, args.period, args.max_offset, args.min_overlap, args.tolerance)


def compare(sent_path, recorded_path, period=256, max_offset=48000, min_overlap=48000, tolerance=1e-6):
    """Prints what it finds and returns the exit status above."""
    try:
        sent_rate, sent = read_float_wav(sent_path)
        recorded_rate, recorded = read_float_wav(recorded_path)
    except (OSError, Unusable) as error:
        print(f"compare: {error}")
        return 2

    if sent_rate != recorded_rate or len(sent) != len(recorded):
        print(f"compare: sent {len(sent)} channels at {sent_rate} Hz, "
              f"recorded {len(recorded)} channels at {recorded_rate} Hz")
        return 1

    if len(sent) != 2:
        print(f"compare: the signal has {len(sent)} channels; a stereo one is needed to show a swap")
        return 2

    signal = [i for i in range(len(sent[0])) if max(abs(c[i]) for c in sent) > tolerance]

    if not signal:
        print("compare: the sent signal is silent")
        return 2

    # A swap or a copy of one channel to the other would pass unseen if they were alike.
    if sum(1 for i in signal if abs(sent[0][i] - sent[1][i]) > tolerance) < len(signal) // 2:
        print("compare: the sent channels are too much alike to show a swap")
        return 2

    if all(abs(x) <= tolerance for channel in recorded for x in channel):
        print(f"compare: the recording is silent ({len(recorded[0])} frames)")
        return 1

    # The probe sits mid-signal, so a fault near the start still leaves the delay findable
    # and the report can then say exactly which frames went wrong.
    first, last = signal[0], signal[-1]
    middle = (first + last) // 2
    probe = range(middle, min(middle + 256, last + 1))
    offsets = find_offsets(sent, recorded, probe, max_offset, tolerance)

    if not offsets and find_offsets(sent, recorded[::-1], probe, max_offset, tolerance):
        print("compare: the channels come back swapped")
        return 1

    if not offsets:
        nearest, error = closest_whole_period(sent, recorded, probe, max_offset, period)
        print(f"compare: the signal is not in the recording at any delay within "
              f"±{max_offset} frames; the nearest whole-period delay, {nearest} frames, "
              f"is off by up to {error:.3g}")
        return 1

    if len(offsets) > 1:
        print(f"compare: the signal matches at several delays ({offsets[:5]}); "
              "it is too regular to line up")
        return 2

    offset = offsets[0]
    print(f"compare: the signal comes back {offset} frames later "
          f"({offset / period:g} periods of {period})")

    failures = []
    length = len(recorded[0])
    overlap = range(max(0, -offset), min(len(sent[0]), length - offset))

    if first < overlap.start or last >= overlap.stop:
        failures.append(f"the recording holds sent frames {overlap.start}..{overlap.stop - 1} "
                        f"only, but the signal spans {first}..{last}")

    if len(overlap) < min_overlap:
        failures.append(f"only {len(overlap)} frames overlap, fewer than {min_overlap}")

    if offset % period != 0:
        failures.append(f"the delay of {offset} frames is not a whole number of "
                        f"{period}-frame periods")

    for channel, (s, r) in enumerate(zip(sent, recorded), start=1):
        wrong = [i for i in overlap if abs(r[i + offset] - s[i]) > tolerance]

        if wrong:
            worst = max(wrong, key=lambda i: abs(r[i + offset] - s[i]))
            failures.append(f"channel {channel}: {len(wrong)} of {len(overlap)} frames differ, "
                            f"first at sent frame {wrong[0]}, worst at {worst} "
                            f"(sent {s[worst]:.9g}, got {r[worst + offset]:.9g})")

        noisy = [i for i in range(length)
                 if not 0 <= i - offset < len(s) and abs(r[i]) > tolerance]

        if noisy:
            failures.append(f"channel {channel}: {len(noisy)} recorded frames outside the "
                            f"delayed signal are not silent, the first at frame {noisy[0]}")

    if failures:
        for failure in failures:
            print(f"compare: {failure}")
        return 1

    print(f"compare: all {len(overlap)} frames ({len(overlap) / sent_rate:.2f} s) of "
          f"{len(sent)} channels match within {tolerance:g}, delayed by {offset} frames")
    return 0


if __name__ == "__main__":
    sys.exit(main())
