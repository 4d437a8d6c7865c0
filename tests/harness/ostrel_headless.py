"""Runs Ostrel Tuner, and the hosts our plug-ins go into, with no screen and no sound card: a
private Xvfb, a private JACK server on the dummy backend, the app's settings file, bounded
waits, processes stopped by their PID, playing and recording through JACK, and reading the
tuner's face from a screenshot.

Everything a test starts is a context manager entered on the session's ExitStack, so it is
stopped newest first (the app before the servers it talks to) however the test ends: passing,
failing, or interrupted with Ctrl-C. Every failure raises Failure, saying why.
"""

import contextlib
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import compare_wav

# The name the app shows on its window and registers with JACK.
APP_NAME = "Ostrel Tuner"

ROOT = Path(__file__).resolve().parents[2]
BUILT_APP = ROOT / "build" / "OstrelTuner_artefacts" / "Release" / "Standalone" / APP_NAME
BUILT_FACE_RULES = ROOT / "build" / "tools" / "ostrel-tuner-face-rules"

# Nothing here may start a JACK server by accident: libjack otherwise spawns one for any client
# that finds none, and that one would be stopped by nobody.
os.environ["JACK_NO_START_SERVER"] = "1"


class Failure(Exception):
    """A check that did not hold, or a step that could not be taken."""


def require_tools(*tools):
    missing = [tool for tool in tools if shutil.which(tool) is None]

    if missing:
        raise Failure(f"missing programs: {' '.join(missing)} (tools/install-deps.sh installs them)")


# What starting the app headless and playing into it takes.
APP_TOOLS = ("Xvfb", "xdpyinfo", "xdotool", "import", "convert", "identify", "jackd", "jack_lsp",
             "jack_disconnect", "ecasound", "sox")


def check_tools_for_the_app(*more):
    require_tools(*APP_TOOLS, *more)


def wait_until(seconds, condition, watched=None, what=None):
    """Retries condition() every 0.1 s until it returns something true, which is returned, or
    until SECONDS pass (Failure). Gives up at once if the watched Process has died, since then
    the wait could only time out."""
    deadline = time.monotonic() + seconds
    what = what or getattr(condition, "__name__", "a condition")

    while True:
        result = condition()

        if result:
            return result

        if watched is not None and not watched.is_running():
            raise Failure(f"{watched.name} exited while waiting for {what} (see {watched.log})")

        if time.monotonic() >= deadline:
            raise Failure(f"gave up after {seconds} s waiting for {what}")

        time.sleep(0.1)


def run_quietly(argv, seconds=5, **kwargs):
    """Output of a short command, or None when it fails or hangs."""
    try:
        return subprocess.run(argv, capture_output=True, check=True, timeout=seconds, **kwargs).stdout
    except (OSError, subprocess.SubprocessError):
        return None


#==============================================================================
# Processes

class Process:
    """A program started in a process group of its own, so a Ctrl-C at the terminal reaches only
    the test, which then closes things down in order; and so stopping it by its PID's group
    reaches whatever it started too. Stopping sends stop_signal, then SIGKILL if it outlives the
    grace period."""

    def __init__(self, argv, log, name=None, stop_signal=signal.SIGTERM, grace=5, env=None):
        self.argv = [str(arg) for arg in argv]
        self.log = Path(log)
        self.name = name or Path(self.argv[0]).name
        self.stop_signal = stop_signal
        self.grace = grace
        self.env = env
        self.popen = None

    def start(self, pass_fds=()):
        with open(self.log, "ab") as log:
            try:
                self.popen = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=log,
                                              stderr=subprocess.STDOUT, env=self.env,
                                              process_group=0, pass_fds=pass_fds)
            except OSError as error:
                raise Failure(f"cannot start {self.argv[0]}: {error}") from error
        return self

    def __enter__(self):
        return self.start() if self.popen is None else self

    def __exit__(self, *exc):
        self.stop()

    @property
    def pid(self):
        return self.popen.pid

    def is_running(self):
        return self.popen is not None and self.popen.poll() is None

    def signal(self, number):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.popen.pid, number)

    def wait(self, seconds):
        """Its exit status, or None if it is still running after SECONDS."""
        try:
            return self.popen.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, number=None, grace=None):
        if not self.is_running():
            return self.popen.returncode if self.popen else None

        number = number or self.stop_signal
        grace = self.grace if grace is None else grace
        self.signal(number)
        status = self.wait(grace)

        if status is None:
            print(f"process {self.pid} ({self.name}) outlived {signal.Signals(number).name} by {grace} s;"
                  " killing it", file=sys.stderr)
            self.signal(signal.SIGKILL)
            status = self.wait(5)

        return status

    def finish(self, seconds, what=None):
        """Waits for it to end by itself and checks it succeeded; Failure, with its log's end,
        if it hung (it is stopped then) or failed."""
        status = self.wait(seconds)

        if status is None:
            self.stop()
            raise Failure(f"{what or self.name} did not finish within {seconds} s (see {self.log})")

        if status != 0:
            raise Failure(f"{what or self.name} exited with status {status}:\n{tail(self.log)}")

    def log_text(self):
        return self.log.read_text(errors="replace") if self.log.exists() else ""


def tail(path, lines=25):
    try:
        text = Path(path).read_text(errors="replace").splitlines()[-lines:]
    except OSError:
        return ""
    return "\n".join("    " + line for line in text)


#==============================================================================
# X

def display_is_usable(display=None):
    env = dict(os.environ, DISPLAY=display) if display else os.environ
    return bool(env.get("DISPLAY")) and run_quietly(["xdpyinfo"], env=env) is not None


class Xvfb(Process):
    """A private X server on a display no other server uses; DISPLAY points at it while it runs.
    -displayfd lets Xvfb pick the free display itself and write its number to us, so two runs can
    never race for one. -noreset keeps the server up when its last client, the app, disconnects."""

    def __init__(self, work):
        super().__init__(["Xvfb", "-screen", "0", "1280x800x24", "-noreset", "-nolisten", "tcp"],
                         Path(work) / "xvfb.log")
        self.display = None

    def __enter__(self):
        reader, writer = os.pipe()

        try:
            self.argv[1:1] = ["-displayfd", str(writer)]
            self.start(pass_fds=(writer,))
            os.close(writer)
            writer = None
            number = b""
            deadline = time.monotonic() + 15

            while not number.endswith(b"\n"):
                if time.monotonic() >= deadline or not self.is_running():
                    self.stop()
                    raise Failure(f"Xvfb did not start:\n{tail(self.log)}")
                if select.select([reader], [], [], 0.1)[0]:
                    number += os.read(reader, 16)
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)

        self.display = ":" + number.decode().strip()
        self.previous_display = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        wait_until(10, display_is_usable, self, "the X server to answer")
        return self

    def __exit__(self, *exc):
        self.stop()
        if self.previous_display is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous_display


class Window:
    """A top-level window on the current display, found by its exact title."""

    def __init__(self, window_id):
        self.id = window_id

    @classmethod
    def find(cls, title):
        found = run_quietly(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"])
        ids = found.split() if found else []
        return cls(ids[0].decode()) if ids else None

    @classmethod
    def wait_for(cls, title, seconds, watched=None):
        return wait_until(seconds, lambda: cls.find(title), watched, f"a window titled '{title}'")

    def geometry(self):
        """(x, y, width, height) on the screen."""
        found = run_quietly(["xdotool", "getwindowgeometry", "--shell", self.id])
        values = dict(line.split("=", 1) for line in (found or b"").decode().splitlines() if "=" in line)

        try:
            return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
        except (KeyError, ValueError):
            raise Failure(f"cannot read the geometry of window {self.id}") from None

    def is_painted(self):
        """True once the window shows more than a couple of colours, i.e. JUCE has painted it."""
        picture = run_quietly(["import", "-window", self.id, "png:-"], seconds=10)
        colours = picture and run_quietly(["identify", "-format", "%k", "-"], input=picture, seconds=10)
        return bool(colours) and colours.strip().isdigit() and int(colours) > 8

    def wait_until_painted(self, seconds, watched=None):
        wait_until(seconds, self.is_painted, watched, f"window {self.id} to be painted")

    def screenshot(self, path):
        """The window alone, its title bar (which JUCE draws itself) included, as a PNG."""
        x, y, width, height = self.geometry()
        screen = run_quietly(["import", "-window", "root", "png:-"], seconds=10)
        if screen is None or run_quietly(["convert", "png:-", "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                                          str(path)], input=screen, seconds=10) is None:
            raise Failure(f"cannot take a screenshot of window {self.id}")
        return Picture.read(path)

    def move_to(self, x, y):
        # "mousemove --sync" waits for the pointer to move, so it never returns when the pointer
        # is already there: after an earlier click, when the app restored its window to the same
        # place. Moving it away first also gives the app a real arrival over the target.
        location = run_quietly(["xdotool", "getmouselocation", "--shell"]) or b""
        if f"X={x}\nY={y}\n".encode() in location:
            run_quietly(["xdotool", "mousemove", "--sync", str(x - 5), str(y)], seconds=10)
        if run_quietly(["xdotool", "mousemove", "--sync", str(x), str(y)], seconds=10) is None:
            raise Failure(f"xdotool could not move the pointer to ({x}, {y})")

    def click(self, x, y):
        self.move_to(x, y)
        if run_quietly(["xdotool", "click", "1"], seconds=10) is None:
            raise Failure(f"xdotool could not click at ({x}, {y})")

    def drag(self, x, y, dx, dy, steps=10):
        """Presses the left button at (x, y), moves by (dx, dy) in even steps, as a hand does, and
        lets go."""
        self.move_to(x, y)
        moves = [argument for step in range(1, steps + 1)
                 for argument in ("mousemove", "--sync", str(x + dx * step // steps), str(y + dy * step // steps))]
        if run_quietly(["xdotool", "mousedown", "1", *moves, "mouseup", "1"], seconds=20) is None:
            raise Failure(f"xdotool could not drag from ({x}, {y}) by ({dx}, {dy})")

    def press(self, key):
        if run_quietly(["xdotool", "key", key], seconds=10) is None:
            raise Failure(f"xdotool could not press {key}")

    def click_close_button(self):
        """Clicks the close button, as a user would. JUCE draws this title bar itself
        (DocumentWindow, no native title bar): 26 px high inside a 1 px border (4 px when the
        window is resizable), with the close button rightmost, 31 px wide. 18 px in from the right
        and 16 px down is inside that button for either border."""
        x, y, width, _ = self.geometry()
        self.click(x + width - 18, y + 16)


def screenshot(path):
    """The whole screen, for the log."""
    if run_quietly(["import", "-window", "root", str(path)], seconds=10) is None:
        raise Failure(f"cannot take a screenshot into {path}")
    return path


def keep_screenshot(path):
    """Copies a picture into the folder OSTREL_KEEP_SCREENSHOTS names, if it names one, for a
    person to look at after a passing run."""
    folder = os.environ.get("OSTREL_KEEP_SCREENSHOTS")
    if folder:
        Path(folder).mkdir(parents=True, exist_ok=True)
        shutil.copy(path, Path(folder) / Path(path).name)


class Picture:
    """The pixels of an image file, read once through ImageMagick as binary PPM."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @classmethod
    def read(cls, path):
        ppm = run_quietly(["convert", str(path), "-depth", "8", "ppm:-"], seconds=20)
        # "P6", width, height, maximum, each followed by one whitespace byte, then RGB.
        match = ppm and re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        if not match:
            raise Failure(f"cannot read the pixels of {path}")
        return cls(int(match[1]), int(match[2]), ppm[match.end():])

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self.pixels[at:at + 3])

    def crop(self, x, y, width, height):
        rows = (self.pixels[3 * ((y + row) * self.width + x):3 * ((y + row) * self.width + x + width)]
                for row in range(height))
        return Picture(width, height, b"".join(rows))

    def count(self, predicate):
        return sum(1 for i in range(0, len(self.pixels), 3) if predicate(tuple(self.pixels[i:i + 3])))


def colour_near(colour, wanted, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def hex_colour(text):
    return tuple(bytes.fromhex(text.lstrip("#")))


#==============================================================================
# The tuner's face, as the program itself describes it

class FaceRules:
    """Where the face draws what, and what it shows for a frequency, as ostrel-tuner-face-rules
    prints them: nothing of the face is copied here."""

    def __init__(self, tool=None):
        self.tool = str(tool or os.environ.get("OSTREL_FACE_RULES") or BUILT_FACE_RULES)
        self.layout = self.ask("--layout")
        self.readings = {}

    def ask(self, *arguments):
        try:
            return json.loads(subprocess.run([self.tool, *arguments], capture_output=True, check=True,
                                             timeout=20).stdout)
        except (OSError, subprocess.SubprocessError, ValueError) as error:
            raise Failure(f"cannot ask {self.tool} {' '.join(arguments)}: {error}") from error

    def reading(self, frequency, reference=440.0):
        key = (round(frequency, 6), reference)
        if key not in self.readings:
            self.readings[key] = self.ask("--reading", f"{frequency:.6f}", "--reference", f"{reference:g}")
        return self.readings[key]

    def editor(self, picture):
        """The editor's part of a screenshot of the app's window: it sits at the bottom of the
        window, inside a border as wide at the bottom as at the sides."""
        left, top = self.editor_origin(picture.width, picture.height)
        return picture.crop(left, top, self.layout["editor"]["width"], self.layout["editor"]["height"])

    def area(self, picture, name):
        return self.crop(self.editor(picture), self.layout[name])

    @staticmethod
    def crop(editor, area):
        """The part of EDITOR in AREA, whose edges may fall between pixels."""
        x, y = int(area["x"]), int(area["y"])
        return editor.crop(x, y, int(area["x"] + area["width"]) - x, int(area["y"] + area["height"]) - y)

    def editor_origin(self, window_width, window_height):
        """Where the editor's top left corner lies in the app's window: at its bottom, inside a
        border as wide at the bottom as at the sides."""
        left = (window_width - self.layout["editor"]["width"]) // 2
        top = window_height - left - self.layout["editor"]["height"]
        if left < 0 or top < 0:
            raise Failure(f"a window of {window_width} x {window_height} is too small for the app's face")
        return left, top

    def read_text(self, window_picture_path, name):
        """The text a face area shows, read from a screenshot of the app's window as a person
        would read it: by optical character recognition (tesseract), so a wrong note or number
        fails however it came about."""
        picture = Picture.read(window_picture_path)
        x0, y0 = self.editor_origin(picture.width, picture.height)
        area = self.layout[name]
        return read_text_in(window_picture_path, x0 + int(area["x"]), y0 + int(area["y"]), int(area["width"]),
                            int(area["height"]))

    def middle_on_screen(self, window, name):
        """Where the middle of a face area of the app's window is on the screen."""
        x, y, width, height = window.geometry()
        left, top = self.editor_origin(width, height)
        area = self.layout[name]
        return x + left + int(area["x"] + area["width"] / 2), y + top + int(area["y"] + area["height"] / 2)

    def click(self, window, name):
        """Clicks the middle of a face area of the app's window, as a user would."""
        window.click(*self.middle_on_screen(window, name))

    def drag(self, window, name, dx, dy):
        """Drags from the middle of a face area of the app's window by (dx, dy), as a user turns
        a knob."""
        window.drag(*self.middle_on_screen(window, name), dx, dy)

    def lit_segments(self, editor):
        """The meter segments showing the colour they light in, counting from the left."""
        lit = set()
        for index, segment in enumerate(self.layout["segments"]):
            centre = editor.pixel(int(segment["x"] + segment["width"] / 2), int(segment["y"] + segment["height"] / 2))
            if colour_near(centre, hex_colour(segment["colour"]), 24):
                lit.add(index)
        return lit

    def shows(self, picture, frequency, reference=440.0):
        """(True or False, what was seen) for whether a screenshot of the app's window shows the
        reading of a steady tone of FREQUENCY Hz: its meter segments lit (and no others), and the
        verdict in their colour. Allows a cent either way for the detector. The text (note, Hz,
        cents) is not read, only the lit colours, so a wrong octave would pass."""
        editor = self.editor(picture)
        wanted = self.reading(frequency, reference)
        wanted_text = f"{wanted['note']} {wanted['cents']:+.1f} cents, {wanted['verdict']}"
        allowed = [self.reading(frequency * 2 ** (step / 4 / 1200), reference) for step in range(-4, 5)]
        lit = self.lit_segments(editor)
        matching = [reading for reading in allowed if set(reading["litSegments"]) == lit]

        if not matching:
            found = ", ".join(str(i) for i in sorted(lit)) or "none"
            segments = ", ".join(str(i) for i in wanted["litSegments"])
            return False, f"its meter does not match {wanted_text}: segments lit: {found}; wanted: {segments}"

        verdict = self.crop(editor, self.layout["verdictArea"])
        names = {band["colour"].lower(): band["name"] for band in self.layout["bands"]}

        # The verdict's text is drawn in its band's colour; its anti-aliased strokes leave a few
        # exact pixels.
        for reading in allowed:
            colour = hex_colour(reading["colour"])
            if verdict.count(lambda pixel: colour_near(pixel, colour, 12)) >= 10:
                segments = ", ".join(str(i) for i in sorted(lit))
                return True, (f"its meter and verdict match {wanted_text} (meter segment{'s' if len(lit) > 1 else ''}"
                              f" {segments} lit, counting 0 to {len(self.layout['segments']) - 1} from the left;"
                              f" verdict in {names.get(reading['colour'].lower(), reading['colour'])})")

        return False, (f"its meter matches {wanted_text}, but the verdict below it is not in "
                       f"{names.get(wanted['colour'].lower(), wanted['colour'])}")


#==============================================================================
# Reading text off the screen

def read_text_in(path, x, y, width, height):
    """One line of light text on a dark ground in a rectangle of an image, by tesseract; the
    crop is enlarged and inverted first, as tesseract reads dark print on white best."""
    crop = run_quietly(["convert", str(path), "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-resize", "400%",
                        "-colorspace", "Gray", "-negate", "png:-"], seconds=20)
    text = crop and run_quietly(["tesseract", "stdin", "stdout", "--psm", "7"], input=crop, seconds=30)
    if text is None:
        raise Failure(f"cannot read the text at {width}x{height}+{x}+{y} of {path}")
    return text.decode(errors="replace").strip()


def changed_area(before, after):
    """(x, y, width, height) of the part of the screen that differs between two screenshots, or
    None when they are the same: where a menu opened, for instance."""
    box = run_quietly(["convert", str(before), str(after), "-compose", "difference", "-composite", "-colorspace",
                       "Gray", "-threshold", "1%", "-format", "%@", "info:"], seconds=20)
    match = box and re.fullmatch(rb"(\d+)x(\d+)\+(\d+)\+(\d+)", box.strip())
    if not match or int(match[1]) == 0 or int(match[2]) == 0:
        return None
    width, height, x, y = (int(value) for value in match.groups())
    return x, y, width, height


def read_words(path, area, binarise=False, scale=3):
    """The words of light text on a dark ground that tesseract finds in an area of an image, line
    by line: a list of lines, each a list of (word, (x, y, width, height)) in the image's pixels.
    BINARISE makes the text black on white first, which reads some text better and some worse."""
    x0, y0, width, height = area
    crop = run_quietly(["convert", str(path), "-crop", f"{width}x{height}+{x0}+{y0}", "+repage", "-resize",
                        f"{scale * 100}%", "-colorspace", "Gray", "-negate",
                        *(["-threshold", "60%"] if binarise else []), "png:-"], seconds=20)
    table = crop and run_quietly(["tesseract", "stdin", "stdout", "--psm", "6", "tsv"], input=crop, seconds=60)
    if table is None:
        raise Failure(f"cannot read the text of {path}")

    lines = {}
    for row in table.decode(errors="replace").splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) < 12 or not fields[11].strip() or float(fields[10]) < 0:
            continue
        left, top, w, h = (int(value) for value in fields[6:10])
        box = (x0 + left // scale, y0 + top // scale, w // scale, h // scale)
        lines.setdefault(tuple(fields[2:5]), []).append((fields[11].strip(), box))
    return list(lines.values())


def find_words(path, area, text):
    """The box around the words reading TEXT, side by side on one line in an area of an image, or
    None. A menu line beside another menu's reads as one line, so the words are looked for
    anywhere in it."""
    wanted = text.split()
    # A menu's grey ground can hide its text from tesseract unless binarised, and binarising can
    # cost a letter elsewhere: each way is tried.
    for binarise in (False, True):
        for line in read_words(path, area, binarise):
            words = [word for word, _ in line]
            for start in range(len(words) - len(wanted) + 1):
                if words[start:start + len(wanted)] == wanted:
                    boxes = [box for _, box in line[start:start + len(wanted)]]
                    left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
                    return (left, top, max(b[0] + b[2] for b in boxes) - left, max(b[1] + b[3] for b in boxes) - top)
    return None


#==============================================================================
# JACK

def jack_server_answers():
    return run_quietly(["jack_lsp"]) is not None


def jack_ports():
    listing = run_quietly(["jack_lsp"])
    return None if listing is None else listing.decode().splitlines()


def jack_has_ports(*ports):
    present = jack_ports()
    return present is not None and all(port in present for port in ports)


def jack_connections_of(client):
    """(port, peer) for every connection of a port of CLIENT."""
    listing = run_quietly(["jack_lsp", "-c"])
    if listing is None:
        return None
    connections, port = [], None
    for line in listing.decode().splitlines():
        if not line[:1].isspace():
            port = line
        elif port.startswith(client + ":"):
            connections.append((port, line.strip()))
    return connections


def jack_disconnect_all(client):
    for port, peer in jack_connections_of(client) or []:
        if run_quietly(["jack_disconnect", port, peer]) is None:
            raise Failure(f"cannot disconnect {port} from {peer}")


def jack_wired_to(client, ports, peer_client):
    """True while each of PORTS (of CLIENT) is connected to a port of PEER_CLIENT."""
    connections = jack_connections_of(client) or []
    return all(any(port == p and peer.startswith(peer_client + ":") for p, peer in connections) for port in ports)


@contextlib.contextmanager
def jack_registry_lock():
    """Held while a harness clears JACK's registry and starts a server, so that one test never
    clears the registry under a server another is starting."""
    with open(Path(tempfile.gettempdir()) / "ostrel-jack-registry.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        yield


def reclaim_jack_registry():
    """JACK lists its servers in a registry of eight slots in /dev/shm, and frees a killed
    server's slot only when a server of the same name starts again; after eight killed servers
    of other names, no server starts ("Too many servers already active"). While no jackd runs at
    all, every slot is a dead server's, so the registry and its segments can go; True if they
    went. A JACK client still running keeps the old registry mapped and never sees a new one, so
    this is only for when no server could start anyway."""
    for comm in Path("/proc").glob("[0-9]*/comm"):
        with contextlib.suppress(OSError):
            if comm.read_text().strip() == "jackd":
                return False
    for leftover in [Path("/dev/shm/jack-shm-registry"), *Path("/dev/shm").glob("jack-[0-9]*-[0-9]*")]:
        leftover.unlink(missing_ok=True)
    return True


class Jack(Process):
    """A JACK server called NAME on the dummy backend (48 kHz, 256 frames, two ports each way);
    JACK_DEFAULT_SERVER names it while it runs, so that every JACK client started meanwhile, the
    app included, talks to it and to no other server. -S runs the graph synchronously: the dummy
    backend has no hardware to keep pace with, so a slow cycle on a busy machine is only late,
    rather than dropping a client's block."""

    def __init__(self, name, work):
        # A client that died without closing holds up jackd's exit for several seconds.
        super().__init__(["jackd", "--no-realtime", "-S", "--name", name, "-d", "dummy", "-r", "48000",
                          "-p", "256", "-C", "2", "-P", "2"], Path(work) / "jackd.log", grace=15)
        self.server = name

    def __enter__(self):
        return self.start_server()

    def __exit__(self, *exc):
        self.stop()

    def start_again(self):
        """After it was stopped, under the same name: its clients can find it again, since the
        server takes its own slot in JACK's registry back."""
        return self.start_server()

    def start_server(self):
        os.environ["JACK_DEFAULT_SERVER"] = self.server

        if jack_server_answers():
            raise Failure(f"a JACK server called '{self.server}' is already running; not touching it")

        with jack_registry_lock():
            mark = self.log_mark()
            self.start()
            try:
                wait_until(15, jack_server_answers, self, "the JACK server to answer")
            except Failure:
                full = "Too many servers already active" in self.log_text()[mark:]
                if not (full and self.wait(5) is not None and reclaim_jack_registry()):
                    raise
                self.start()
                wait_until(15, jack_server_answers, self, "the JACK server to answer")
        return self

    def stop(self, number=None, grace=None):
        status = super().stop(number, grace)
        self.remove_leftovers()
        return status

    def remove_leftovers(self):
        """A JACK server that had to be killed leaves its shared memory and semaphores in
        /dev/shm. Only entries named after this server, which no longer answers, are removed."""
        if jack_server_answers():
            return
        for leftover in [*Path("/dev/shm").glob(f"jack_{self.server}_*"),
                         *Path("/dev/shm").glob(f"jack_sem.*_{self.server}_*")]:
            leftover.unlink(missing_ok=True)

    def log_mark(self):
        """Where the log stands now, for missed_cycle_since."""
        return len(self.log_text())

    def missed_cycle_since(self, mark):
        """True when the server reported a client missing its cycle since MARK. The dummy
        driver's own "XRun = N usec" lines only mean a cycle started late, which loses nothing
        when the graph runs synchronously."""
        return re.search(r"not finished|[Ee]rror", self.log_text()[mark:]) is not None


def with_cycle_retries(jack, attempt, attempts=3, say=print):
    """Calls attempt(number) until it returns None (passed) or a message of what went wrong. A
    client that misses its cycle can cost a block; only then is another try fair, and a fault
    fails every try. Raises Failure with the last message."""
    for number in range(1, attempts + 1):
        mark = jack.log_mark()
        problem = attempt(number)
        if problem is None:
            return
        if number < attempts and jack.missed_cycle_since(mark):
            say("JACK reported a client missing its cycle during that recording; trying again")
            continue
        raise Failure(problem)


#==============================================================================
# PipeWire

# What a private PipeWire session takes: pw-cat, pw-link and pw-dump are pipewire-bin's.
PIPEWIRE_TOOLS = ("dbus-daemon", "pipewire", "wireplumber", "pw-cat", "pw-link", "pw-dump", "pw-jack")

# The session's D-Bus bus, for PipeWire's and WirePlumber's own use. No service directories, so
# nothing can be started on it by activation; nothing else is set up either.
DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# The null sink and the virtual source, made by PipeWire itself each time it starts, as a
# desktop's configured devices are; the source outranks the sink's monitor as the default source.
PIPEWIRE_NODES = """context.objects = [
    {{ factory = adapter
      args = {{ factory.name = support.null-audio-sink node.name = "{sink}" node.description = "Ostrel null sink"
               media.class = Audio/Sink audio.position = [ FL FR ] priority.session = 1000 }} }}
    {{ factory = adapter
      args = {{ factory.name = support.null-audio-sink node.name = "{source}" node.description = "Ostrel virtual source"
               media.class = Audio/Source/Virtual audio.position = [ FL FR ] priority.session = 2000 }} }}
]
"""

# WirePlumber must not open the machine's sound cards, Bluetooth or cameras: a user's own session
# holds them, and would not learn of it through a private bus. WirePlumber 0.4 (Debian 12) takes
# Lua, 0.5 (Debian 13) takes profiles; each warns about the other's files, so only its own is written.
WIREPLUMBER_04_FILES = {
    "main.lua.d/60-ostrel.lua": "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                                "libcamera_monitor.enabled = false\n",
    "bluetooth.lua.d/60-ostrel.lua": "bluez_monitor.enabled = false\n",
}
WIREPLUMBER_05_FILES = {
    "wireplumber.conf.d/60-ostrel.conf": "wireplumber.profiles = {\n    main = {\n        hardware.audio = disabled\n"
                                         "        hardware.bluetooth = disabled\n        hardware.video-capture = disabled\n"
                                         "        support.logind = disabled\n    }\n}\n",
}


def wireplumber_is_04():
    version = run_quietly(["wireplumber", "--version"]) or b""
    return re.search(rb"libwireplumber 0\.4\.", version) is not None


class PipeWire:
    """A private PipeWire session, as a desktop has one: a D-Bus session bus, pipewire and
    wireplumber on a private runtime folder, a null sink (SINK) and a virtual source (SOURCE, a
    "support.null-audio-sink" of media class "Audio/Source/Virtual") which WirePlumber makes the
    default sink and source. ALSA's "default" device (pipewire-alsa) and PipeWire's JACK library
    (pw-jack) reach them. While it runs, XDG_RUNTIME_DIR, PIPEWIRE_RUNTIME_DIR and
    DBUS_SESSION_BUS_ADDRESS point every program started at it, and at no user's own session;
    its daemons' configuration, state and home are in the runtime folder too. Leaving stops
    everything and removes the runtime folder; the logs stay in the work folder.

    feed(path) plays a file into the source with pw-cat; restart() stops pipewire and wireplumber
    and starts them again, as a package update or "systemctl --user restart pipewire" does, and
    feeds the source again."""

    SINK = "ostrel-sink"
    SOURCE = "ostrel-source"
    FEEDER = "ostrel-tone"
    # The JACK client names pw-jack gives the two (their descriptions), for the app's JACK setup.
    SINK_JACK_NAME = "Ostrel null sink"
    SOURCE_JACK_NAME = "Ostrel virtual source"
    CLIENT_VARIABLES = ("XDG_RUNTIME_DIR", "PIPEWIRE_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE",
                        "JACK_DEFAULT_SERVER")

    def __init__(self, work):
        self.work = Path(work)
        self.runtime = None
        self.bus = self.pipewire = self.wireplumber = self.feeder = None
        self.fed = None
        self.previous = {}

    def __enter__(self):
        try:
            self.runtime = Path(tempfile.mkdtemp(prefix="ostrel-pw-runtime.", dir=os.environ.get("TMPDIR")))
            self.write_configuration()
            bus = self.runtime / "bus"
            self.env = {key: value for key, value in os.environ.items()
                        if key not in ("DISPLAY", "WAYLAND_DISPLAY", "JOURNAL_STREAM", "PIPEWIRE_REMOTE",
                                       "JACK_DEFAULT_SERVER", "PULSE_SERVER")}
            self.env.update(HOME=str(self.runtime), XDG_RUNTIME_DIR=str(self.runtime),
                            PIPEWIRE_RUNTIME_DIR=str(self.runtime), XDG_CONFIG_HOME=str(self.runtime / "config"),
                            XDG_STATE_HOME=str(self.runtime / "state"), XDG_DATA_HOME=str(self.runtime / "data"),
                            DBUS_SESSION_BUS_ADDRESS=f"unix:path={bus}", DBUS_SYSTEM_BUS_ADDRESS=f"unix:path={bus}")
            self.bus = Process(["dbus-daemon", "--nofork", "--nopidfile", f"--config-file={self.runtime / 'bus.conf'}"],
                               self.work / "dbus.log", env=self.env)
            self.bus.start()
            wait_until(10, bus.exists, self.bus, "the D-Bus session bus to listen")

            for key in self.CLIENT_VARIABLES:
                self.previous[key] = os.environ.pop(key, None)
            os.environ.update({key: self.env[key] for key in self.CLIENT_VARIABLES if key in self.env})

            self.start_daemons()
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def __exit__(self, *exc):
        try:
            for process in (self.feeder, self.wireplumber, self.pipewire, self.bus):
                if process is not None:
                    process.stop()
        finally:
            for key, value in self.previous.items():
                if value is None:
                    os.environ.pop(key, None)
                else:
                    os.environ[key] = value
            self.previous = {}
            if self.runtime is not None:
                shutil.rmtree(self.runtime, ignore_errors=True)

    def write_configuration(self):
        files = {"bus.conf": DBUS_CONFIG.format(socket=self.runtime / "bus"),
                 "config/pipewire/pipewire.conf.d/60-ostrel.conf": PIPEWIRE_NODES.format(sink=self.SINK,
                                                                                         source=self.SOURCE)}
        for name, text in (WIREPLUMBER_04_FILES if wireplumber_is_04() else WIREPLUMBER_05_FILES).items():
            files[f"config/wireplumber/{name}"] = text
        for name, text in files.items():
            path = self.runtime / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)

    #==========================================================================
    def start_daemons(self, seconds=20):
        """Starts pipewire, then wireplumber, and waits until the sink and source are the
        defaults; returns the seconds that took."""
        started = time.monotonic()
        # A pipewire that was killed leaves its socket behind.
        (self.runtime / "pipewire-0").unlink(missing_ok=True)
        self.pipewire = Process(["pipewire"], self.work / "pipewire.log", env=self.env).start()
        wait_until(seconds, (self.runtime / "pipewire-0").exists, self.pipewire, "PipeWire's socket")
        self.wireplumber = Process(["wireplumber"], self.work / "wireplumber.log", env=self.env).start()
        wait_until(seconds, self.has_defaults, self.wireplumber,
                   f"WirePlumber to make {self.SINK} and {self.SOURCE} the defaults")
        return time.monotonic() - started

    def stop_daemons(self, number=signal.SIGTERM):
        """Stops the feeder, wireplumber and pipewire (with NUMBER), as their service would be."""
        for process in (self.feeder, self.wireplumber, self.pipewire):
            if process is not None:
                process.stop(number)

    def restart(self, gap=0.0, number=signal.SIGTERM):
        """Stops pipewire and wireplumber (with NUMBER) under whatever uses them, waits GAP
        seconds, starts both again and feeds the source again what it was fed; returns the
        seconds from the stop until the source is fed again."""
        started = time.monotonic()
        self.stop_daemons(number)
        time.sleep(gap)
        self.start_daemons()
        if self.fed is not None:
            self.feed(self.fed)
        return time.monotonic() - started

    #==========================================================================
    def dump(self):
        """Every object of the session, as pw-dump lists them, or None if it cannot."""
        listing = run_quietly(["pw-dump"], seconds=10)
        try:
            return json.loads(listing) if listing else None
        except ValueError:
            return None

    def defaults(self):
        """{"default.audio.sink": name, "default.audio.source": name} as WirePlumber set them."""
        for entry in self.dump() or []:
            if entry.get("type") == "PipeWire:Interface:Metadata" and \
               entry.get("props", {}).get("metadata.name") == "default":
                return {item["key"]: (item.get("value") or {}).get("name") for item in entry.get("metadata") or []
                        if isinstance(item.get("value"), dict)}
        return {}

    def has_defaults(self):
        found = self.defaults()
        return found.get("default.audio.sink") == self.SINK and found.get("default.audio.source") == self.SOURCE

    def nodes(self):
        """The properties of every node."""
        return [entry.get("info", {}).get("props", {}) for entry in self.dump() or []
                if entry.get("type") == "PipeWire:Interface:Node"]

    def streams_of(self, pid):
        """{media class: node name} of the streams process PID has open: an app on ALSA's default
        device has {"Stream/Input/Audio": "ALSA Capture", "Stream/Output/Audio": "ALSA Playback"}.
        A node names its client, and the client the process."""
        objects = self.dump() or []
        props = {entry.get("id"): entry.get("info", {}).get("props", {}) for entry in objects}
        clients = {number for number, entry in props.items()
                   if str(entry.get("application.process.id")) == str(pid)}
        return {entry.get("media.class"): entry.get("node.name") for entry in props.values()
                if entry.get("client.id") in clients and "media.class" in entry}

    def links(self):
        """{input port: [output ports linked to it]}, by their "node:port" names, from pw-link."""
        listing = run_quietly(["pw-link", "--links"])
        linked, port = {}, None
        for line in (listing or b"").decode(errors="replace").splitlines():
            if not line[:1].isspace():
                port = line.strip()
            elif port and "|<-" in line:
                linked.setdefault(port, []).append(line.split("|<-", 1)[1].strip())
        return linked

    def source_inputs(self):
        return [f"{self.SOURCE}:input_FL", f"{self.SOURCE}:input_FR"]

    def feed(self, path):
        """Plays PATH (stereo) into the source with pw-cat, to its end or until stopped: pw-cat
        plays into sinks only, so it is linked to the source's inputs by hand. Returns the
        Process once it is linked."""
        if self.feeder is not None:
            self.feeder.stop()
        self.fed = path
        self.feeder = Process(["pw-cat", "--playback", "--target", "0", "--properties",
                               f"{{ node.name = {self.FEEDER} node.autoconnect = false }}", str(path)],
                              self.work / "pw-cat.log", name="pw-cat").start()
        outputs = [f"{self.FEEDER}:output_FL", f"{self.FEEDER}:output_FR"]

        def linked():
            present = self.links()
            for output, source_input in zip(outputs, self.source_inputs()):
                if output not in present.get(source_input, []):
                    run_quietly(["pw-link", output, source_input])
            present = self.links()
            return all(output in present.get(source_input, []) for output, source_input in
                       zip(outputs, self.source_inputs()))

        wait_until(10, linked, self.feeder, f"pw-cat's ports to be linked to {self.SOURCE}'s inputs")
        return self.feeder


#==============================================================================
# Signals, playing and recording

def make_signal(path, seconds, *synth):
    """A stereo 48 kHz 32-bit float file from sox's synth, e.g. ("whitenoise", "pinknoise")."""
    argv = ["sox", "-V1", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", str(path),
            "synth", str(seconds), *synth]
    if run_quietly(argv, seconds=60) is None:
        raise Failure(f"sox cannot make {' '.join(synth)}")
    return path


def make_tone(path, frequency, seconds):
    """A steady stereo sine at -12 dBFS, faded in and out over 10 ms so that neither end clicks."""
    return make_signal(path, seconds, "sine", f"{frequency:g}", "gain", "-12", "fade", "0.01", str(seconds), "0.01")


def make_test_noise(path, seconds):
    """White noise on the left and pink on the right, which shows a swap or a copied channel, with
    a quarter second of silence either side to keep JACK's and ecasound's start-up blocks out."""
    return make_signal(path, seconds, "whitenoise", "pinknoise", "gain", "-6", "pad", "0.25", "0.25")


def ecasound(name, log, *chains):
    """ecasound as JACK client NAME; SIGINT lets it close its JACK client rather than leave the
    server waiting for it."""
    return Process(["ecasound", "-q", "-f:f32_le,2,48000", f"-G:jack,{name},notransport", *chains], log,
                   name="ecasound", stop_signal=signal.SIGINT)


def play(path, inputs, log, name="ostrel-tone"):
    """A Process playing PATH into the JACK ports INPUTS, until its end or until stopped."""
    return ecasound(name, log, "-i", str(path), "-o", "jack_multi," + ",".join(inputs))


def play_and_record(sent, recorded, inputs, outputs, log, seconds, name="ostrel-player"):
    """Plays SENT into the JACK ports INPUTS while recording OUTPUTS into RECORDED, for SECONDS."""
    client = inputs[0].split(":")[0]
    player = ecasound(name, log, "-a:play", "-i", str(sent), "-o", "jack_multi," + ",".join(inputs),
                      "-a:rec", "-i", "jack_multi," + ",".join(outputs), "-o", str(recorded), f"-t:{seconds}")

    with player:
        # A silent recording proves nothing unless the player really was wired up.
        wait_until(10, lambda: jack_wired_to(client, [*inputs, *outputs], name), player,
                   f"the player's ports to be connected to all of {', '.join(inputs + outputs)}")
        player.finish(seconds + 12, "the player")

    return recorded


def peaks(path, minimum_seconds=1):
    """The peak of each channel of a recording, which must be stereo and last a while."""
    try:
        rate, channels = compare_wav.read_float_wav(path)
    except (OSError, compare_wav.Unusable) as error:
        raise Failure(str(error)) from error
    frames = len(channels[0]) if channels else 0
    if len(channels) != 2 or frames < rate * minimum_seconds:
        raise Failure(f"the recording has {len(channels)} channels of {frames} frames; "
                      f"expected 2 of at least {rate * minimum_seconds}")
    return [max(abs(sample) for sample in channel) for channel in channels]


def describe_peaks(levels):
    return ", ".join(f"{peak:.6g}" for peak in levels)


def check_silent(path):
    """Muting clears the whole buffer, so every sample must be exactly zero."""
    levels = peaks(path)
    print(f"the outputs peak at {describe_peaks(levels)}")
    if any(peak != 0.0 for peak in levels):
        raise Failure(f"the outputs should be silent but peak at {describe_peaks(levels)} (see {path})")


def check_carries_signal(path, minimum=0.1):
    levels = peaks(path)
    print(f"the outputs peak at {describe_peaks(levels)}")
    if any(peak < minimum for peak in levels):
        raise Failure(f"the outputs should carry the signal but peak at only {describe_peaks(levels)} (see {path})")


def compare_recording(sent, recorded, tolerance):
    """None when RECORDED is SENT delayed by whole periods (see compare_wav), else what is wrong."""
    status = compare_wav.compare(sent, recorded, period=256, max_offset=48000, min_overlap=48000,
                                 tolerance=tolerance)
    if status == 2:
        raise Failure("the comparison could not be made")
    return None if status == 0 else f"the recording is not the signal played (see {recorded})"


#==============================================================================
# The app's settings

def state_tool(tool, *arguments):
    """What the state tool (ostrel-tuner-state) prints for ARGUMENTS, stripped."""
    try:
        return subprocess.run([str(tool), *arguments], capture_output=True, check=True, text=True,
                              timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError) as error:
        raise Failure(f"the state tool failed on {' '.join(arguments)}: {error}") from error


class Settings:
    """The standalone app's settings file for a given home, as JUCE's PropertiesFile writes it: a
    value that is XML is a child element of its VALUE, anything else is in "val". Edit it only
    while the app is not running, since the app rewrites it on close."""

    def __init__(self, home):
        self.path = Path(home) / ".config" / f"{APP_NAME}.settings"

    def write_jack_setup(self, inputs="system", outputs="system"):
        """Settings that open JACK's "system" device both ways (or the JACK clients named) with the
        input unmuted. JACK ignores the rate and buffer size (the server sets both), and
        "audioDeviceBufferSize" is the attribute JUCE reads, not "audioDeviceBufSize"."""
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                             '  <VALUE name="shouldMuteInput" val="0"/>\n'
                             '  <VALUE name="audioSetup">\n'
                             f'    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="{outputs}"'
                             f' audioInputDeviceName="{inputs}"\n'
                             '                 audioDeviceRate="48000.0" audioDeviceBufferSize="256"/>\n'
                             '  </VALUE>\n</PROPERTIES>\n')
        return self

    def write_unmuted(self):
        """Settings with the input unmuted and no audio setup, as a user leaves them who turned
        the feedback protection off and kept the default device: the app opens ALSA's default."""
        self.path.parent.mkdir(parents=True, exist_ok=True)
        self.path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                             '  <VALUE name="shouldMuteInput" val="0"/>\n</PROPERTIES>\n')
        return self

    def tree(self):
        try:
            return ElementTree.parse(self.path)
        except (OSError, ElementTree.ParseError) as error:
            raise Failure(f"cannot read the settings in {self.path}: {error}") from error

    def values(self):
        """Every value by name: an element for one that is XML, else its text."""
        found = {}
        for value in self.tree().getroot().iter("VALUE"):
            children = list(value)
            found[value.get("name")] = children[0] if children else value.get("val")
        return found

    def element(self, key):
        """A value that is XML, whether kept as a child element or as text in "val"."""
        value = self.values().get(key)
        return ElementTree.fromstring(value) if isinstance(value, str) else value

    def get(self, key):
        value = self.values().get(key)
        return value if isinstance(value, str) else None

    def set(self, key, value=None):
        """Sets one plain value, or removes it when VALUE is None, keeping every other."""
        tree = self.tree()
        root = tree.getroot()
        for element in [v for v in root.findall("VALUE") if v.get("name") == key]:
            root.remove(element)
        if value is not None:
            ElementTree.SubElement(root, "VALUE", {"name": key, "val": value})
        # Replaced in one step, so a failed write cannot leave half a file.
        tree.write(f"{self.path}.new", encoding="UTF-8", xml_declaration=True)
        os.replace(f"{self.path}.new", self.path)

    def remove(self, key):
        self.set(key, None)


#==============================================================================
# The app

# The framework's notice that the app's input is muted, which it shows until the user turns its
# feedback protection off, and the dialog that does that.
MUTE_NOTICE_GROUND = (250, 250, 210)
AUDIO_SETTINGS_TITLE = "Audio/MIDI Settings"


class App(Process):
    """The standalone app with HOME as its home. Stopping it takes SIGINT, which ends it as its
    close button does (SIGTERM and SIGHUP do too): it saves its settings and closes its JACK
    client, which a JACK server running synchronously would otherwise wait seconds for."""

    INPUTS = (f"{APP_NAME}:in_1", f"{APP_NAME}:in_2")
    OUTPUTS = (f"{APP_NAME}:out_1", f"{APP_NAME}:out_2")

    def __init__(self, app, home, log, prefix=()):
        super().__init__([*prefix, app], log, name="the app", stop_signal=signal.SIGINT,
                         env=dict(os.environ, HOME=str(home)))
        self.window = None

    def wait_for_ports(self, *ports, seconds=20):
        ports = ports or (*self.INPUTS, *self.OUTPUTS)
        wait_until(seconds, lambda: jack_has_ports(*ports), self, f"the app's JACK ports {', '.join(ports)}")

    def wait_for_window(self, seconds=20, painted_within=10):
        self.window = Window.wait_for(APP_NAME, seconds, self)
        self.window.wait_until_painted(painted_within, self)
        return self.window

    def check_running(self, during):
        if not self.is_running():
            status = self.popen.returncode if self.popen is not None else None
            raise Failure(f"the app exited with status {status} during {during} (see {self.log})")

    def close(self, screenshot_if_stuck=None, seconds=15):
        """Closes the app as a user does, with its window's close button, and checks it quits
        within SECONDS with status 0."""
        self.window.click_close_button()
        status = self.wait(seconds)
        if status is None:
            where = ""
            with contextlib.suppress(Failure):
                where = f" (see {screenshot(screenshot_if_stuck)})" if screenshot_if_stuck else ""
            raise Failure(f"the app was still running {seconds} s after its close button was clicked{where}")
        if status != 0:
            raise Failure(f"the app exited with status {status} after the close (see {self.log})")

    def __exit__(self, *exc):
        # The close button takes the app's own way out, saving its settings; a signal is the fallback.
        if self.is_running() and self.window is not None:
            with contextlib.suppress(Failure):
                self.window.click_close_button()
                self.wait(15)
        self.stop()

    def mute_notice(self, picture):
        """(x, y, width, height) of the framework's notice that the input is muted (a bar in
        JUCE's lightgoldenrodyellow across the top of the window's content), in a Picture of the
        window, or None when it is not shown."""
        column = picture.width // 2
        rows = [y for y in range(min(picture.height, 120)) if picture.pixel(column, y) == MUTE_NOTICE_GROUND]
        if not rows:
            return None
        middle = (rows[0] + rows[-1]) // 2
        columns = [x for x in range(picture.width) if picture.pixel(x, middle) == MUTE_NOTICE_GROUND]
        return columns[0], rows[0], columns[-1] + 1 - columns[0], rows[-1] + 1 - rows[0]

    def turn_off_input_muting(self, path):
        """Turns off the framework's feedback protection as a user does: reads the notice that the
        input is muted, clicks its "Settings..." button, unticks "Mute audio input" in the dialog
        that opens, and closes the dialog with Escape. PATH keeps the screen with the dialog as it
        first showed; returns the dialog's (x, y, width, height) on it."""
        window_picture = self.window.screenshot(path)
        notice = self.mute_notice(window_picture)
        if notice is None:
            raise Failure(f"the window shows no notice that the input is muted (see {path})")
        x, y, width, height = notice
        text = read_text_in(path, x, y, width * 2 // 3, height)
        if "muted" not in text:
            raise Failure(f"the notice reads '{text}', not that the input is muted (see {path})")

        # The button is the last stretch of the notice's middle row not in its ground.
        middle = y + height // 2
        right = max(b for b in range(x, x + width) if window_picture.pixel(b, middle) != MUTE_NOTICE_GROUND)
        left = right
        while window_picture.pixel(left - 1, middle) != MUTE_NOTICE_GROUND:
            left -= 1
        top, bottom = middle, middle
        while window_picture.pixel(left + 2, top - 1) != MUTE_NOTICE_GROUND:
            top -= 1
        while window_picture.pixel(left + 2, bottom + 1) != MUTE_NOTICE_GROUND:
            bottom += 1
        # Inside its rounded border, which would read as letters.
        label = read_text_in(path, left + 3, top + 3, right - 5 - left, bottom - 5 - top)
        if "Settings" not in label:
            raise Failure(f"the notice's button reads '{label}', not 'Settings...' (see {path})")

        window_x, window_y, _, _ = self.window.geometry()
        self.window.click(window_x + (left + right) // 2, window_y + (top + bottom) // 2)
        dialog = Window.wait_for(AUDIO_SETTINGS_TITLE, 10, self)
        dialog.wait_until_painted(10, self)
        area = dialog.geometry()
        tick = wait_until(10, lambda: find_words(screenshot(path), area, "Mute audio input"), self,
                          "'Mute audio input' in the audio settings")
        dialog.click(tick[0] + tick[2] // 2, tick[1] + tick[3] // 2)
        wait_until(10, lambda: self.mute_notice(self.window.screenshot(path.with_suffix(".after.png"))) is None,
                   self, "the notice that the input is muted to go")
        path.with_suffix(".after.png").unlink()
        # With no window manager, nothing makes sure the dialog has the keyboard focus.
        if run_quietly(["xdotool", "windowfocus", "--sync", dialog.id, "key", "Escape"], seconds=10) is None:
            raise Failure("xdotool could not press Escape in the audio settings")
        gone = []
        wait_until(10, lambda: gone.append(Window.find(AUDIO_SETTINGS_TITLE) is None) or gone[-2:] == [True, True],
                   self, "the audio settings to close")
        # The app often leaves what the dialog covered unpainted on this X server, which has no
        # window manager or compositor; mapping its window again makes it paint all of it.
        if run_quietly(["xdotool", "windowunmap", "--sync", self.window.id, "windowmap", "--sync", self.window.id],
                       seconds=10) is None:
            raise Failure("xdotool could not map the app's window again after the audio settings closed")
        return area

    def wait_for_reading(self, face, seconds, path, frequency, reference=440.0):
        """Screenshots the window into PATH until two in a row show the reading of FREQUENCY, so
        the one kept is settled; returns what was seen. PATH holds the last screenshot either way."""
        deadline = time.monotonic() + seconds
        in_a_row, seen = 0, "no screenshot was taken"

        while True:
            self.check_running("the wait for its reading")
            with contextlib.suppress(Failure):
                shown, seen = face.shows(self.window.screenshot(path), frequency, reference)
                in_a_row = in_a_row + 1 if shown else 0
                if in_a_row >= 2:
                    return seen
            if time.monotonic() >= deadline:
                raise Failure(f"after {seconds} s the face still does not show the tone: {seen}")
            time.sleep(0.2)


#==============================================================================
# A session: a work folder, its logs, and everything started in it

class Session(contextlib.ExitStack):
    """A test's or a tool's run: makes its work folder and starts its clock; on leaving, stops
    everything entered on it, newest first. On a failure the ends of its logs are printed, since
    CI shows only this output, and the work folder is kept."""

    def __init__(self, tag, keep=False):
        super().__init__()
        self.tag = tag
        self.keep = keep
        self.work = Path(tempfile.mkdtemp(prefix=f"ostrel-{tag}.", dir=os.environ.get("TMPDIR")))
        self.started = time.monotonic()
        self.stage = ""

    def step(self, message):
        print(f"{self.tag}: [{time.monotonic() - self.started:.3f} s] {message}", flush=True)

    def say(self, message):
        print(f"{self.tag}: {message}", flush=True)

    def __enter__(self):
        super().__enter__()
        # SIGTERM unwinds like Ctrl-C, so everything started is stopped either way.
        self.previous_sigterm = signal.signal(signal.SIGTERM, _exit_on_sigterm)
        return self

    def __exit__(self, kind, error, trace):
        try:
            super().__exit__(kind, error, trace)
        finally:
            signal.signal(signal.SIGTERM, self.previous_sigterm)
            if kind is None and not self.keep:
                shutil.rmtree(self.work, ignore_errors=True)
            elif kind is not None:
                for log in sorted(self.work.glob("*.log")):
                    if log.stat().st_size:
                        print(f"{self.tag}: the end of {log.name}:\n{tail(log)}", file=sys.stderr)
                where = f" at: {self.stage}" if self.stage else ""
                print(f"{self.tag}: FAILED{where}; its logs and files are kept in {self.work}", file=sys.stderr)
        return False

    def xvfb(self):
        """A private display even when DISPLAY is set: the pointer is moved and clicked, which must
        never happen on a user's own screen."""
        xvfb = self.enter_context(Xvfb(self.work))
        self.say(f"Xvfb (pid {xvfb.pid}) is serving display {xvfb.display}")
        return xvfb

    def jack(self, name=None):
        jack = self.enter_context(Jack(name or f"ostrel-{self.tag}-{os.getpid()}-{time.time_ns() % 100000}",
                                       self.work))
        self.say(f"jackd (pid {jack.pid}) is serving JACK server '{jack.server}' (dummy, 48 kHz, 256 frames)")
        return jack

    def pipewire(self):
        """A private PipeWire session (see PipeWire), its source and sink the defaults."""
        started = time.monotonic()
        pipewire = self.enter_context(PipeWire(self.work))
        self.say(f"PipeWire (pid {pipewire.pipewire.pid}) and WirePlumber (pid {pipewire.wireplumber.pid}) are up"
                 f" on {pipewire.runtime} in {time.monotonic() - started:.2f} s, with {pipewire.SINK} and"
                 f" {pipewire.SOURCE} the defaults")
        return pipewire

    def start(self, process):
        return self.enter_context(process)

    def app(self, app, home=None, log="app.log", prefix=()):
        return self.enter_context(App(app, home or self.work / "home", self.work / log, prefix))

    def player(self, path, inputs, log="player.log", name="ostrel-tone"):
        """Plays PATH into INPUTS and returns once it is connected to them; JACK mixes its inputs,
        so the ports' other connections stay."""
        process = self.enter_context(play(path, inputs, self.work / log, name))
        wait_until(10, lambda: jack_wired_to(inputs[0].split(":")[0], inputs, name), process,
                   f"the player's ports to be connected to {', '.join(inputs)}")
        return process


def _exit_on_sigterm(number, frame):
    raise SystemExit(128 + number)


def run_tool(tag, body):
    """Runs body(session) as a command-line tool: a Failure is printed and exits with 1, Ctrl-C
    with 130, and either way everything started is stopped first."""
    try:
        with Session(tag) as session:
            try:
                return body(session) or 0
            except Failure as error:
                print(f"{tag}: FAIL: {error}", file=sys.stderr)
                raise
    except Failure:
        return 1
    except KeyboardInterrupt:
        return 130


def start_app_playing(session, app, home, frequency, tone_seconds, log_name="player.log", name="ostrel-tone"):
    """Starts the app with HOME as its home, waits for its painted window, and plays it a steady
    tone of FREQUENCY Hz; (app, player)."""
    tone = make_tone(session.work / "tone.wav", frequency, tone_seconds)
    tuner = session.app(app, home)
    tuner.wait_for_window(seconds=60, painted_within=30)
    tuner.wait_for_ports(*App.INPUTS)
    return tuner, session.player(tone, App.INPUTS, log_name, name)


#==============================================================================
# An audio device that goes away under the running app and comes back

def cpu_share(pid, seconds):
    """The share of one core, in percent, that process PID (all its threads) used over SECONDS,
    from its user and system time in /proc/PID/stat."""
    def used():
        try:
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError as error:
            raise Failure(f"cannot read the CPU time of process {pid}: {error}") from error
        return int(fields[11]) + int(fields[12])

    before, started = used(), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (used() - before) / os.sysconf("SC_CLK_TCK") / (time.monotonic() - started)


class AudioComeback:
    """Takes the app's audio away and gives it back, and checks what a user would see: the face
    says NO AUDIO, no thread of the app spins on the lost device, and the reading of a tone comes
    back with nobody touching anything. Keeps the figures to print."""

    # A thread spinning on a lost device takes most of a core; the app's own work while it waits
    # is the face's timer. The allowance is well above the noise of a busy machine.
    SPINNING_ALLOWANCE = 25.0

    def __init__(self, session, app, home, frequency, what):
        """Starts the app with HOME as its home, on the device its settings there name (WHAT),
        and waits for its painted window. self.tone is a tone of FREQUENCY to play to it."""
        self.session, self.face, self.frequency = session, FaceRules(), frequency
        self.tone = make_tone(session.work / "tone.wav", frequency, 120)
        self.figures = {}
        session.step(f"starting the app on {what}")
        self.tuner = session.app(app, home)
        self.tuner.wait_for_window(seconds=60, painted_within=30)

    def measure(self, name, seconds=3):
        self.tuner.check_running(f"the measuring of its CPU ({name})")
        share = self.figures[name] = cpu_share(self.tuner.pid, seconds)
        self.session.step(f"the app used {share:.1f} % of a core {name}")
        return share

    def wait_for_status(self, text, seconds, picture):
        """Reads the face's status by OCR until it says TEXT; the seconds it took."""
        path = self.session.work / picture
        started = time.monotonic()
        seen = None
        while True:
            self.tuner.check_running(f"the wait for {text}")
            with contextlib.suppress(Failure):
                self.tuner.window.screenshot(path)
                seen = self.face.read_text(path, "verdictArea")
                if seen == text:
                    return time.monotonic() - started
            if time.monotonic() - started >= seconds:
                raise Failure(f"the status did not say {text} within {seconds} s: it says '{seen}' (see {path})")
            time.sleep(0.2)

    def wait_for_reading(self, picture, seconds=20):
        path = self.session.work / picture
        seen = self.tuner.wait_for_reading(self.face, seconds, path, self.frequency)
        self.session.step(f"the face reads the tone: {seen} (see {path})")

    def go_and_come_back(self, name, take_away, give_back, silent):
        """Takes the audio away with take_away(), checks NO AUDIO and that the app's CPU is back
        near SILENT (its share while it hears silence), then gives it back with give_back() and
        waits for the reading; returns the seconds from the audio's return (the time.monotonic()
        give_back() returns, else its own return) to the reading."""
        self.session.stage = f"{name}: going"
        take_away()
        gone = self.wait_for_status("NO AUDIO", 15, f"{name}-no-audio.png")
        self.session.step(f"the status says NO AUDIO {gone:.1f} s after the audio went"
                          f" (see {self.session.work / f'{name}-no-audio.png'})")

        waiting = self.measure(f"while waiting for its device ({name})")
        if waiting > silent + self.SPINNING_ALLOWANCE:
            raise Failure(f"while its device is gone the app uses {waiting:.1f} % of a core, against"
                          f" {silent:.1f} % while it hears silence: a thread spins on the lost device")

        self.session.stage = f"{name}: coming back"
        back = give_back() or time.monotonic()
        self.wait_for_reading(f"{name}-back.png")
        took = self.figures[f"comeback ({name})"] = time.monotonic() - back
        self.session.step(f"the reading came back by itself {took:.1f} s after the audio did")
        return took
