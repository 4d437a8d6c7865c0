#!/usr/bin/env python3
"""Writes the analyser's fixed test signals as WAV files into a folder, the same bytes on every
machine: samples come from IEEE additions and multiplications alone (a rotating phasor for each
sine, whose step is a Taylor series, and an integer generator for the noise), never from the
system's maths library, whose last bits may differ between releases.

Usage: make_test_signals.py FOLDER   (prints the names of the files it wrote)
"""

import math
import struct
import sys
import wave


def cos_sin(angle):
    """cos and sin of a small angle from their Taylor series, in a fixed order of operations."""
    cos_sum, sin_sum = 0.0, 0.0
    term = 1.0
    for n in range(1, 40):
        if n % 4 == 1:
            cos_sum += term
        elif n % 4 == 3:
            cos_sum -= term
        elif n % 4 == 2:
            sin_sum += term
        else:
            sin_sum -= term
        term = term * angle / n
    return cos_sum, sin_sum


def sines(rate, seconds, partials):
    """A sum of sines, each (frequency, amplitude), starting at phase zero."""
    count = int(rate * seconds)
    samples = [0.0] * count
    for frequency, amplitude in partials:
        step_cos, step_sin = cos_sin(2.0 * math.pi * frequency / rate)
        re, im = 1.0, 0.0
        for i in range(count):
            samples[i] += amplitude * im
            re, im = re * step_cos - im * step_sin, re * step_sin + im * step_cos
    return samples


def noise(rate, seconds, amplitude, seed):
    """White noise from a 31-bit linear congruential generator."""
    state = seed
    samples = []
    for _ in range(int(rate * seconds)):
        state = (1103515245 * state + 12345) % 2147483648
        samples.append(amplitude * (state / 1073741824.0 - 1.0))
    return samples


def write_wav(path, rate, bits, channels):
    """Writes interleaved frames; channels is a list of equally long sample lists in -1..1."""
    full_scale = 2 ** (bits - 1) - 1
    frames = bytearray()
    for frame in zip(*channels):
        for value in frame:
            integer = int(round(max(-1.0, min(1.0, value)) * full_scale))
            frames += struct.pack("<i", integer)[: bits // 8]
    with wave.open(path, "wb") as file:
        file.setnchannels(len(channels))
        file.setsampwidth(bits // 8)
        file.setframerate(rate)
        file.writeframes(bytes(frames))


def main():
    folder = sys.argv[1]
    e2 = 82.40689
    a4 = sines(48000, 1.0, [(440.0, 0.5)])
    signals = {
        "a440-48k-mono.wav": (48000, 24, [a4]),
        "a440-96k-stereo.wav": (96000, 24, [sines(96000, 1.0, [(440.0, 0.5)])] * 2),
        "s445-44k-16bit.wav": (44100, 16, [sines(44100, 1.0, [(445.0, 0.5)])]),
        "e2-harmonics.wav": (48000, 24, [sines(48000, 1.0, [(e2 * k, 0.4 / k) for k in range(1, 5)])]),
        "a0-lowest.wav": (48000, 24, [sines(48000, 1.0, [(27.5, 0.5)])]),
        "b6-high.wav": (48000, 24, [sines(48000, 1.0, [(1975.533, 0.5)])]),
        "noise.wav": (48000, 16, [noise(48000, 0.5, 0.5, 12345)]),
        "a440-in-noise.wav": (48000, 24, [[s + n for s, n in zip(a4, noise(48000, 1.0, 0.05, 777))]]),
    }
    for name, (rate, bits, channels) in signals.items():
        write_wav(f"{folder}/{name}", rate, bits, channels)
        print(name)


if __name__ == "__main__":
    main()
