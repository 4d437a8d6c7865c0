"""The state tool as its users run it: a refused state is reported as refused, with the reason,
and exits non-zero; options it cannot honour are refused before anything is written. Inputs that
never end and outputs that must not be replaced are named on its command line as a user would, each
run under a time-out, so that a hang fails the test instead of stalling it.

Usage: state_tool_tests.py PATH_TO_OSTREL_TUNER_STATE (run by ctest)."""

import os
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = None


def run(*args, cwd=None, text=True):
    return subprocess.run([TOOL, *args], capture_output=True, text=text, timeout=20, cwd=cwd)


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


    def test_settings_values_whose_size_must_not_be_decoded(self):
        good = run("encode", "--ref", "432").stdout.strip()
        cases = [
            ("negative size", "-1.AAAA"),
            ("2^32 - 1, read as -1", "4294967295.AAAA"),
            ("2^31 - 1 over 300 bytes of text", "2147483647." + "A" * 400),
            ("not a number", "abc.AAAA"),
            ("more than its text holds", "4.AAAA"),
            ("no size", "AAAA"),
        ]

        for name, value in cases:
            with self.subTest(name):
                result = run("decode", "--settings-value", value)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                # Refused for its size, before anything was decoded.
                self.assertIn("refused", result.stderr)
                self.assertIn("size", result.stderr)

        result = run("decode", "--settings-value", good)
        self.assertEqual((result.returncode, result.stdout), (0, "referenceA=432.0 mute=0\n"), result.stderr)

    def test_inputs_that_never_end_or_are_too_large_are_refused_at_once(self):
        fifo = os.path.join(self.folder.name, "state.fifo")
        os.mkfifo(fifo)
        large = os.path.join(self.folder.name, "large.blob")
        with open(large, "wb") as file:
            file.write(wrap(b"<OSTREL_TUNER_STATE/>" + b" " * (1 << 20)))

        for path, words in [(fifo, "FIFO"), ("/dev/zero", "device"), (large, "1 MiB"), (self.folder.name, "folder")]:
            with self.subTest(path):
                result = run("decode", "--raw", path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn(words, result.stderr)


class Tuning(unittest.TestCase):
    def test_the_tuning_is_encoded_and_decoded_and_a_default_one_reads_as_ever(self):
        scala = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                             "tests", "fixtures", "scala", "19-tet.scl")
        cases = [
            ([], "referenceA=440.0 mute=0"),
            (["--ref", "432", "--temperament", "equal", "--root", "C", "--instrument", "chromatic"],
             "referenceA=432.0 mute=0"),
            (["--temperament", "werckmeister3", "--root", "D#", "--instrument", "guitar-drop-d", "--transpose", "-3"],
             "referenceA=440.0 mute=0 temperament=werckmeister3 root=D# instrument=guitar-drop-d transpose=-3"),
            (["--mute", "1", "--scala", scala],
             'referenceA=440.0 mute=1 temperament=scala scala="19-tone equal temperament"'),
        ]
        for options, decoded in cases:
            with self.subTest(" ".join(options) or "defaults"):
                encoded = run("encode", *options)
                self.assertEqual(encoded.returncode, 0, encoded.stderr)
                result = run("decode", "--settings-value", encoded.stdout.strip())
                self.assertEqual((result.returncode, result.stdout), (0, decoded + "\n"), result.stderr)

    def test_names_it_does_not_know_and_scales_that_do_not_read_are_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "bad.scl")
            with open(bad, "w") as file:
                file.write("bad\n300\n")
            for options, words in [(["--temperament", "werckmeister"], "--temperament"),
                                   (["--root", "Cb"], "--root"),
                                   (["--instrument", "lute"], "--instrument"),
                                   (["--transpose", "+25"], "--transpose"),
                                   (["--scala", bad], "bad.scl, line 2: 300 notes are more than the 256"),
                                   (["--scala", os.path.join(folder, "missing.scl")], "missing.scl")]:
                with self.subTest(" ".join(options)):
                    result = run("encode", *options)
                    self.assertEqual(result.returncode, 2, result.stdout)
                    self.assertEqual(result.stdout, "")
                    self.assertIn(words, result.stderr)


class Encoding(unittest.TestCase):
    def test_values_without_digits_are_refused(self):
        for option, value in [("--mute", "."), ("--ref", "."), ("--ref", "4.4.0"), ("--mute", "")]:
            with self.subTest(f"{option} {value!r}"):
                result = run("encode", option, value)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertEqual(result.stdout, "")
                self.assertIn("must be", result.stderr)

    def test_raw_output_replaces_only_regular_files(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        # "-" is standard output, which then carries the blob alone (each target below must hold
        # the same bytes); no file of that name appears.
        blob = run("encode", "--ref", "432", "--raw", "-", cwd=folder.name, text=False).stdout
        self.assertTrue(blob.startswith(b"VC2!"), blob[:20])
        self.assertEqual(os.listdir(folder.name), [])

        def at(name):
            return os.path.join(folder.name, name)

        def existing_file():
            with open(at("existing"), "wb") as file:
                file.write(b"older")
            os.chmod(at("existing"), 0o640)
            return at("existing"), None

        def empty_folder():
            os.mkdir(at("empty"))
            return at("empty"), None

        def fifo():
            os.mkfifo(at("fifo"))
            # A reader is waiting, as with "tool > fifo": the writer must open it, never replace it.
            return at("fifo"), os.open(at("fifo"), os.O_RDONLY | os.O_NONBLOCK)

        def device():
            if os.geteuid() != 0:
                self.skipTest("making a device node needs root")
            os.mknod(at("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            return at("null"), None

        # Whether each target is written, and what it must be afterwards: its kind and its bytes.
        cases = [
            ("a new name", lambda: (at("new"), None), True, stat.S_ISREG, blob),
            ("an existing file", existing_file, True, stat.S_ISREG, blob),
            ("a folder", empty_folder, False, stat.S_ISDIR, None),
            ("a FIFO", fifo, True, stat.S_ISFIFO, blob),
            ("a device", device, True, stat.S_ISCHR, None),
        ]

        for name, make, written, kind, content in cases:
            with self.subTest(name):
                path, reader = make()
                result = run("encode", "--ref", "432", "--raw", path)
                self.assertEqual(result.returncode == 0, written, result.stderr)
                self.assertTrue(kind(os.lstat(path).st_mode), f"{path} is no longer what it was")
                if reader is not None:
                    self.assertEqual(os.read(reader, 65536), content)
                    os.close(reader)
                elif content is not None:
                    with open(path, "rb") as file:
                        self.assertEqual(file.read(), content)
                if name == "an existing file":
                    self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o640)
                if name == "a folder":
                    self.assertEqual(os.listdir(path), [])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main(verbosity=2)
