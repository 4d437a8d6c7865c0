"""The state tool as its users run it: a refused state is reported as refused, with the reason,
and exits non-zero; options it cannot honour are refused before anything is written.

Usage: state_tool_tests.py PATH_TO_OSTREL_TUNER_STATE (run by ctest)."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None


def run(*args, cwd=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60, cwd=cwd)


def wrap(text: bytes) -> bytes:
    """The framework's wrapping of a state: tag, length, text, zero."""
    return b"VC2!" + struct.pack("<I", len(text)) + text + b"\0"


class Decoding(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def decode_raw(self, blob: bytes):
        path = os.path.join(self.folder.name, "state.blob")
        with open(path, "wb") as file:
            file.write(blob)
        return run("decode", "--raw", path)

    def test_refused_states_say_why_and_fail(self):
        deep = b"<OSTREL_TUNER_STATE>" + b"<a>" * 30000
        good = wrap(b'<OSTREL_TUNER_STATE><PARAM id="referenceA" value="445"/></OSTREL_TUNER_STATE>')
        cases = [
            ("random bytes", bytes(range(7, 27)), "mark of a saved state"),
            ("empty", b"", "empty"),
            ("truncated", good[: len(good) // 2], "length"),
            ("length that lies", good[:4] + struct.pack("<I", 1 << 20) + good[8:], "length"),
            ("30,000 deep", wrap(deep), "nested"),
            ("foreign root", wrap(b"<OTHER_PLUGIN/>"), "<OTHER_PLUGIN>"),
            ("not XML", wrap(b"hello"), "not well-formed XML"),
        ]

        for name, blob, words in cases:
            with self.subTest(name):
                result = self.decode_raw(blob)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("the state was refused", result.stderr)
                self.assertIn(words, result.stderr)

    def test_a_good_state_still_reads(self):
        path = os.path.join(self.folder.name, "good.blob")
        self.assertEqual(run("encode", "--ref", "432", "--mute", "1", "--raw", path).returncode, 0)
        result = run("decode", "--raw", path)
        self.assertEqual((result.returncode, result.stdout), (0, "referenceA=432.0 mute=1\n"))


class Encoding(unittest.TestCase):
    def test_values_without_digits_are_refused(self):
        for option, value in [("--mute", "."), ("--ref", "."), ("--ref", "4.4.0"), ("--mute", "")]:
            with self.subTest(f"{option} {value!r}"):
                result = run("encode", option, value)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertEqual(result.stdout, "")
                self.assertIn("must be", result.stderr)

    def test_a_folder_is_never_replaced_by_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            empty = os.path.join(folder, "empty")
            os.mkdir(empty)
            result = run("encode", "--raw", empty)
            self.assertEqual(result.returncode, 2)
            self.assertIn("is a folder", result.stderr)
            self.assertTrue(os.path.isdir(empty))
            self.assertEqual(os.listdir(empty), [])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
