"""The analyser's CSV and JSON as their readers take them: Python's csv and json modules read each
output as it stands, and every field reads back as the same value from both.

Usage: analyser_formats_tests.py PATH_TO_OSTREL_TUNER_ANALYSE PATH_TO_SOX (run by ctest)."""

import csv
import io
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = None
SOX = None

# A scale a little off (C4 sharp, E4 flat, G4 in tune) and a plain A4, one with a name that
# needs quoting in CSV.
SCALE = ("synth 1 sine 263.1412 vol 0.5 pad 0 0.3 : synth 1 sine 328.1081 vol 0.5 pad 0 0.3 : "
         "synth 1 sine 391.9954 vol 0.5")
TAKES = [('scale, "slow".wav', SCALE), ("a4.wav", "synth 1.5 sine 440 vol 0.5")]


def same(text, value):
    """Whether a CSV field and a JSON value say the same thing."""
    if value is None:
        return text == ""
    if isinstance(value, list):
        return text.split(" ") == value
    if isinstance(value, str):
        return text == value
    return float(text) == value


class ReadBack(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.files = []
        for name, signal in TAKES:
            path = os.path.join(cls.folder.name, name)
            subprocess.run([SOX, "-n", "-r", "48000", "-c", "1", "-b", "24", path, *signal.split()], check=True)
            cls.files.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def analyse(self, *options):
        result = subprocess.run([TOOL, *options, "--transpose", "2", *self.files], capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def read_both(self, *options):
        rows = list(csv.DictReader(io.StringIO(self.analyse("--format", "csv", *options), newline="")))
        reports = json.loads(self.analyse("--format", "json", *options))
        self.assertEqual([report["file"] for report in reports], self.files)
        return rows, reports

    def assert_rows_match(self, rows, records):
        """Each CSV row holds the file and what its JSON record holds, and nothing else."""
        self.assertEqual(len(rows), len(records))
        for index, (row, (file, record)) in enumerate(zip(rows, records)):
            expected = dict(record, file=file)
            for name, text in row.items():
                value = expected.get(name)
                self.assertTrue(same(text, value), f"row {index}, {name}: CSV {text!r}, JSON {value!r}")
            self.assertLessEqual(set(expected), set(row), f"row {index}")

    def test_frames(self):
        rows, reports = self.read_both()
        records = [(report["file"], frame) for report in reports for frame in report["frames"]]
        self.assertEqual(list(rows[0]), ["file", *records[0][1]])
        self.assertGreater(len(records), 40)
        self.assertIn(None, [frame["note"] for _, frame in records], "the rests between the scale's notes")
        self.assert_rows_match(rows, records)

    def test_events(self):
        rows, reports = self.read_both("--notes")
        records = [(report["file"], event) for report in reports for event in report["events"]]
        self.assertEqual([event["note"] for _, event in records if event["frames"] > 1], ["D4", "F#4", "A4", "B4"])
        self.assert_rows_match(rows, records)

    def test_summary_rows_per_note_then_the_whole_take(self):
        rows, reports = self.read_both("--summary")
        records = []
        for report in reports:
            own = {name: report[name] for name in ("reference_hz", "transpose", "frame_seconds")}
            records += [(report["file"], dict(own, **note)) for note in report["summary"]["notes"]]
            overall = {name: value for name, value in report["summary"].items() if name != "notes"}
            records.append((report["file"], dict(own, **overall)))
        self.assertEqual([row["note"] for row in rows], ["D4", "F#4", "A4", "", "B4", ""])
        self.assert_rows_match(rows, records)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    SOX = sys.argv.pop(1)
    unittest.main(verbosity=2)
