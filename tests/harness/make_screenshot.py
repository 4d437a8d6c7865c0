#!/usr/bin/env python3
"""Makes the README's screenshot from the real app: on a private Xvfb and a private JACK server it
plays a steady tone into the app, waits until the face shows that tone's reading, and saves the
app's window, title bar included. Then it closes the app with its close button.

Fails, leaving the output alone, when the face's meter and verdict do not show the tone's reading.
Needs Xvfb, xdotool, x11-utils, imagemagick, jackd2, ecasound and sox (tools/install-deps.sh
installs them)."""

import argparse
import shutil
import sys
from pathlib import Path

from ostrel_headless import (APP_TOOLS, BUILT_APP, ROOT, FaceRules, Failure, Picture, Settings, require_tools,
                             run_tool, start_app_playing)


def main():
    parser = argparse.ArgumentParser(prog="tools/make-screenshot.sh", description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--frequency", default="440", metavar="HZ", help="the tone to play (default: 440, an A4 in tune)")
    parser.add_argument("--output", default=ROOT / "docs" / "screenshot.png", metavar="FILE",
                        help="where the screenshot goes (default: docs/screenshot.png)")
    parser.add_argument("--app", default=BUILT_APP, metavar="PATH", help="the app to run (default: the Release build in build/)")
    parser.add_argument("--face-rules", metavar="PATH", help="ostrel-tuner-face-rules (default: the one in build/)")
    args = parser.parse_args()

    # The app names notes from A0 to C7, so a tone more than half a semitone beyond them has no reading.
    try:
        frequency = float(args.frequency)
    except ValueError:
        frequency = 0.0
    if not 26.8 <= frequency <= 2154:
        parser.exit(2, f"make-screenshot: --frequency wants a number of Hz from 26.8 to 2154, not '{args.frequency}'\n")
    if not shutil.which(str(args.app)):
        parser.exit(2, f"make-screenshot: no app at '{args.app}'; build it first (tools/build.sh)\n")

    def make(session):
        require_tools(*APP_TOOLS)
        face = FaceRules(args.face_rules)
        session.xvfb()
        session.jack()
        home = session.work / "home"
        Settings(home).write_jack_setup()

        session.step("starting the app")
        tuner, player = start_app_playing(session, args.app, home, frequency, 10)
        session.step(f"playing a {frequency:g} Hz tone into the app")

        # The tone lasts 10 s; the reading should be there well within the first few.
        shot = session.work / "window.png"
        try:
            seen = tuner.wait_for_reading(face, 8, shot, frequency)
        except Failure as error:
            raise Failure(f"the face never showed the tone's reading (last screenshot: {shot}): {error}") from None
        session.step(f"the face shows the tone: {seen}")
        player.stop()

        try:
            args.output.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(shot, args.output)
        except OSError as error:
            raise Failure(f"cannot write {args.output}: {error}") from None
        picture = Picture.read(args.output)
        session.step(f"saved {args.output} ({picture.width} x {picture.height} px)")

        session.step("closing the app with its close button")
        tuner.close()
        session.step("the app has quit")

    args.output = Path(args.output)
    return run_tool("make-screenshot", make)


if __name__ == "__main__":
    sys.exit(main())
