"""The face-rules tool as the screenshot checks use it: the layout it prints is a meter a
musician can read, and the reading of a frequency is what a tuner must show for it.

Usage: face_rules_tool_tests.py PATH_TO_OSTREL_TUNER_FACE_RULES (run by ctest)."""

import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)


def printed(*args):
    result = run(*args)
    if result.returncode != 0:
        raise AssertionError(f"{args} exited with {result.returncode}: {result.stderr}")
    return json.loads(result.stdout)


def tone(cents_off_a4, reference=440.0):
    return f"{reference * 2 ** (cents_off_a4 / 1200):.6f}"


class Layout(unittest.TestCase):
    def setUp(self):
        self.layout = printed("--layout")
        self.width = self.layout["editor"]["width"]
        self.height = self.layout["editor"]["height"]
        self.segments = self.layout["segments"]

    def inside_editor(self, area):
        return (area["x"] >= 0 and area["y"] >= 0 and area["x"] + area["width"] <= self.width
                and area["y"] + area["height"] <= self.height)

    def test_the_editor_is_the_fixed_face(self):
        self.assertEqual((self.width, self.height), (760, 312))

    def test_one_segment_for_every_two_cents_left_to_right_inside_the_face(self):
        self.assertEqual(len(self.segments), 51)
        for index, segment in enumerate(self.segments):
            self.assertTrue(self.inside_editor(segment), index)
        for index, (left, right) in enumerate(zip(self.segments, self.segments[1:])):
            self.assertLess(left["x"] + left["width"], right["x"], f"segments {index} and {index + 1} touch")
        pitches = [right["x"] - left["x"] for left, right in zip(self.segments, self.segments[1:])]
        self.assertLess(max(pitches) - min(pitches), 0.001, "evenly spaced")

    def test_the_meter_is_symmetric_about_the_middle_with_the_centre_three_standing_out(self):
        middle = self.segments[25]
        self.assertAlmostEqual(middle["x"] + middle["width"] / 2, self.width / 2, places=3)
        first, last = self.segments[0], self.segments[-1]
        self.assertAlmostEqual(first["x"], self.width - (last["x"] + last["width"]), places=3)
        centres = {segment["y"] + segment["height"] / 2 for segment in self.segments}
        self.assertEqual(len(centres), 1, "on one line")
        taller = [index for index, segment in enumerate(self.segments) if segment["height"] > first["height"]]
        self.assertEqual(taller, [24, 25, 26])

    def test_the_verdict_sits_under_the_middle_of_the_meter(self):
        area = self.layout["verdictArea"]
        self.assertTrue(self.inside_editor(area))
        self.assertGreaterEqual(area["y"], max(segment["y"] + segment["height"] for segment in self.segments))
        self.assertAlmostEqual(area["x"] + area["width"] / 2, self.width / 2, places=3)

    def test_the_note_cents_and_tuning_sit_where_a_musician_looks_for_them(self):
        meter_top = min(segment["y"] for segment in self.segments)
        meter_bottom = max(segment["y"] + segment["height"] for segment in self.segments)
        note, cents, tuning = self.layout["noteArea"], self.layout["centsArea"], self.layout["tuningArea"]
        for area in (note, cents, tuning):
            self.assertTrue(self.inside_editor(area))
        self.assertLessEqual(note["y"] + note["height"], meter_top)
        self.assertLess(note["x"] + note["width"], tuning["x"])
        self.assertLessEqual(tuning["y"] + tuning["height"], meter_top)
        self.assertAlmostEqual(tuning["x"] + tuning["width"] / 2, self.width / 2, places=3)
        self.assertGreaterEqual(cents["y"], meter_bottom)
        self.assertGreater(cents["x"], self.width / 2)

    def test_each_segment_lights_in_the_band_of_the_cents_it_stands_for(self):
        bands = self.layout["bands"]
        for index, segment in enumerate(self.segments):
            cents = abs(2 * index - 50)
            band = next(band for band in bands if cents <= band["upToCents"])
            self.assertEqual(segment["colour"], band["colour"], f"segment {index}, {cents} cents off")

    def test_bands_widen_from_green_to_red_and_cover_any_reading(self):
        bands = self.layout["bands"]
        self.assertEqual([band["name"] for band in bands], ["green", "yellow-green", "amber", "orange", "red"])
        limits = [band["upToCents"] for band in bands]
        self.assertEqual(limits, sorted(limits))
        self.assertEqual(len(set(limits)), len(limits))
        self.assertGreaterEqual(limits[-1], 50, "a reading is at most 50 cents off")
        self.assertEqual(len({band["colour"] for band in bands}), len(bands))
        for band in bands:
            self.assertRegex(band["colour"], r"^#[0-9a-f]{6}$")


class Readings(unittest.TestCase):
    def test_what_the_face_shows_for_a_tone(self):
        bands = printed("--layout")["bands"]

        def band_of(cents):
            return next(band for band in bands if abs(cents) <= band["upToCents"])

        # frequency, reference, note, cents, verdict, lit segments, band of the verdict's colour
        cases = [
            ("440", None, "A4", 0.0, "IN TUNE", [24, 25, 26], "green"),
            ("452", None, "A4", 46.6, "SHARP", [48], "red"),
            ("261.63", None, "C4", 0.0, "IN TUNE", [24, 25, 26], "green"),
            ("82.41", None, "E2", 0.1, "IN TUNE", [24, 25, 26], "green"),
            ("466.16", None, "A#4", 0.0, "IN TUNE", [24, 25, 26], "green"),
            ("27.5", None, "A0", 0.0, "IN TUNE", [24, 25, 26], "green"),
            ("8.1758", None, "C-1", 0.0, "IN TUNE", [24, 25, 26], "green"),
            ("2000", None, "B6", 21.3, "SHARP", [36], "amber"),
            (tone(2.9), None, "A4", 2.9, "IN TUNE", [24, 25, 26], "green"),
            (tone(-2.9), None, "A4", -2.9, "IN TUNE", [24, 25, 26], "green"),
            (tone(3.5), None, "A4", 3.5, "SHARP", [27], "green"),
            (tone(-5.0), None, "A4", -5.0, "FLAT", [22], "yellow-green"),
            (tone(10.0), None, "A4", 10.0, "SHARP", [30], "yellow-green"),
            (tone(-30.0), None, "A4", -30.0, "FLAT", [10], "amber"),
            (tone(40.0), None, "A4", 40.0, "SHARP", [45], "orange"),
            (tone(-44.0), None, "A4", -44.0, "FLAT", [3], "red"),
            (tone(49.9), None, "A4", 49.9, "SHARP", [50], "red"),
            (tone(-49.9), None, "A4", -49.9, "FLAT", [0], "red"),
            ("445", "450", "A4", -19.3, "FLAT", [15], "amber"),
            ("440", "430", "A4", 39.8, "SHARP", [45], "orange"),
            (tone(0.0, 432.0), "432", "A4", 0.0, "IN TUNE", [24, 25, 26], "green"),
        ]

        for frequency, reference, note, cents, verdict, lit, band in cases:
            with self.subTest(f"{frequency} Hz against {reference or 440}"):
                args = ["--reading", frequency] + (["--reference", reference] if reference else [])
                reading = printed(*args)
                self.assertEqual(set(reading), {"note", "cents", "verdict", "litSegments", "colour"})
                self.assertEqual(reading["note"], note)
                self.assertTrue(math.isclose(reading["cents"], cents, abs_tol=1e-9), reading["cents"])
                self.assertEqual(reading["verdict"], verdict)
                self.assertEqual(reading["litSegments"], lit)
                self.assertEqual(reading["colour"], band_of(cents)["colour"])
                self.assertEqual(band_of(cents)["name"], band)


class TunedReadings(unittest.TestCase):
    def test_a_tuning_moves_the_target_and_can_put_the_meter_at_its_end(self):
        scala = os.path.join(SOURCE, "tests", "fixtures", "scala", "werck3.scl")
        # options, frequency, note, cents, lit segments
        cases = [
            (["--instrument", "guitar"], "87.307", "E2", 100.0, [50]),
            (["--instrument", "guitar"], "65.406", "E2", -400.0, [0]),
            (["--instrument", "guitar", "--transpose", "12"], "82.407", "E3", 0.0, [24, 25, 26]),
            (["--temperament", "meantone"], "329.628", "E4", 3.4, [27]),
            (["--temperament", "werckmeister3", "--root", "A"], "329.628", "E4", 3.9, [27]),
            (["--scala", scala], "329.628", "E4", -2.0, [24, 25, 26]),
            (["--transpose", "2"], "440", "B4", 0.0, [24, 25, 26]),
        ]
        for options, frequency, note, cents, lit in cases:
            with self.subTest(" ".join(options) + " " + frequency):
                reading = printed("--reading", frequency, *options)
                self.assertEqual(reading["note"], note)
                self.assertTrue(math.isclose(reading["cents"], cents, abs_tol=1e-9), reading["cents"])
                self.assertEqual(reading["litSegments"], lit)

    def test_a_scale_that_does_not_read_is_refused_naming_its_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.scl")
            with open(path, "w") as file:
                file.write("bad\n2\nfifth\n2/1\n")
            result = run("--reading", "440", "--scala", path)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout, "")
        self.assertIn("bad.scl, line 3: 'fifth' is not a pitch", result.stderr)


class Errors(unittest.TestCase):
    def test_bad_arguments_are_refused_with_a_message(self):
        cases = [
            [],
            ["--layout", "--reading", "440"],
            ["--reading"],
            ["--reading", "0"],
            ["--reading", "-440"],
            ["--reading", "abc"],
            ["--reading", "1e3"],
            ["--reading", "inf"],
            ["--reading", "4.4.0"],
            ["--reading", "440", "--reference"],
            ["--reading", "440", "--reference", "429.9"],
            ["--reading", "440", "--reference", "450.1"],
            ["--reading", "440", "--referenc", "440"],
            ["--reading", "440", "--reference", "440", "extra"],
            ["--colours"],
            ["--reading", "440", "--temperament", "werckmeister"],
            ["--reading", "440", "--root", "H"],
            ["--reading", "440", "--instrument", "kazoo"],
            ["--reading", "440", "--transpose", "25"],
            ["--layout", "--instrument", "guitar"],
            ["--reading", "440", "--temperament", "just", "--scala", "x.scl"],
        ]

        for args in cases:
            with self.subTest(" ".join(args) or "no arguments"):
                result = run(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertNotEqual(result.stderr.strip(), "")


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
