#!/usr/bin/env python3
"""Installs what is needed, builds, and starts Ostrel Tuner.

With a working X display the app simply starts on it. Without one (a server, a container, a CI
machine) it starts on a private Xvfb, with a private JACK server on the dummy backend for its
audio, plays it a 440 Hz test tone for a few seconds, saves a screenshot of the window showing the
reading, and runs until Ctrl-C."""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

from ostrel_headless import (APP_TOOLS, BUILT_APP, ROOT, FaceRules, Failure, Settings, display_is_usable,
                             require_tools, run_tool, start_app_playing)


def main():
    parser = argparse.ArgumentParser(prog="tools/run-app.sh", description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--screenshot-only", action="store_true",
                        help="start the app on a private virtual screen, play it a 440 Hz test tone, save a"
                             " screenshot of its reading and stop; your own display and settings are left alone")
    parser.add_argument("--screenshot", default=ROOT / "build" / "ostrel-tuner-screenshot.png", metavar="FILE",
                        help="where the screenshot goes (default: build/ostrel-tuner-screenshot.png)")
    parser.add_argument("--no-build", action="store_true", help="skip installing and building; start the app already built")
    args = parser.parse_args()

    if not args.no_build:
        for script in ("install-deps.sh", "build.sh"):
            if subprocess.run([ROOT / "tools" / script]).returncode != 0:
                return 1

    if not os.access(BUILT_APP, os.X_OK):
        print(f"run-app: no app at '{BUILT_APP}'; build it first (drop --no-build)", file=sys.stderr)
        return 1

    if not args.screenshot_only:
        if display_is_usable():
            os.execv(BUILT_APP, [str(BUILT_APP)])
        if os.environ.get("DISPLAY"):
            print(f"run-app: DISPLAY is '{os.environ['DISPLAY']}', but no X server answers there.")
        else:
            print("run-app: No DISPLAY is set, so there is no screen to show the app on.")
        print("run-app: Starting it on a private virtual screen (Xvfb) with a private JACK server instead.")

    def run(session):
        require_tools(*(tool for tool in APP_TOOLS if tool not in ("ecasound", "sox", "jack_disconnect")))
        # The test tone is a demonstration, not a need: without these the app still runs, unheard.
        can_play_tone = all(shutil.which(tool) for tool in ("ecasound", "sox"))
        session.xvfb()
        jack = session.jack()

        # A screenshot-only run uses a throwaway home, so it changes nothing of the user's. A run
        # that stays up is the user's own session and keeps their settings; only when they have none
        # yet does it write a setup that opens JACK's "system" device with the input unmuted, so the
        # app has audio from the start. Should the saved device be JACK later, with no server
        # running, JUCE falls back to the default device.
        home = session.work / "home" if args.screenshot_only else Path.home()
        settings = Settings(home)
        if args.screenshot_only:
            settings.write_jack_setup()
        elif settings.path.exists():
            session.say(f"Using your settings in {settings.path}; if they name another audio device than")
            session.say("JACK's 'system', choose JACK under Options > Audio/MIDI Settings.")
        else:
            settings.write_jack_setup()
            session.say(f"Wrote {settings.path}: JACK's 'system' device, input not muted.")

        screenshot = Path(args.screenshot).absolute()
        screenshot.parent.mkdir(parents=True, exist_ok=True)
        # An old screenshot left there must not pass for this run's.
        screenshot.unlink(missing_ok=True)
        reading_shown, seen = False, "the tone could not be played into it"

        # A tone the face must show as an A4 in tune: a newcomer without a screen or a sound card
        # sees the tuner work, not only its window.
        if can_play_tone:
            tuner, player = start_app_playing(session, BUILT_APP, home, 440, 8, "ecasound.log", "run-app-tone")
            session.say("The app is up. Playing a 440 Hz test tone into it through JACK for a few seconds...")
            try:
                seen = tuner.wait_for_reading(FaceRules(), 6, screenshot, 440)
                reading_shown = True
            except Failure as error:
                # Not seeing it is only a warning here.
                seen = str(error)
            player.stop()
        else:
            tuner = session.app(BUILT_APP, home)
            tuner.wait_for_window(seconds=60, painted_within=30)
            session.say("The app is up. ecasound or sox is missing, so it gets no test tone"
                        " (tools/install-deps.sh installs them).")

        if not screenshot.exists() or screenshot.stat().st_size == 0:
            tuner.window.screenshot(screenshot)

        if reading_shown:
            session.say("The tuner heard it: note A4, about 440 Hz and 0 cents, IN TUNE, with the three")
            session.say("centre segments of its meter lit green. A screenshot of the window showing that reading is in:")
        elif can_play_tone:
            session.say(f"WARNING: the face did not show the test tone as an A4 in tune: {seen}.")
            session.say("Is the input muted (a yellow bar says so), the reference A not 440 Hz, or the audio")
            session.say("device not JACK? See Options > Audio/MIDI Settings.")
            session.say("A screenshot of what the window showed instead is in:")
        else:
            session.say("A screenshot of the window is in:")
        session.say(f"    {screenshot}")
        session.say("Open it with any image viewer (e.g. 'display' from ImageMagick, or copy it to a machine with a screen).")

        if args.screenshot_only:
            # Here the settings are this tool's own, so a tone that did not show is the app's fault.
            if can_play_tone and not reading_shown:
                raise Failure("the app did not show the test tone's reading")
            return 0

        display = os.environ["DISPLAY"]
        session.say(f"The screen is {display} (e.g. DISPLAY={display} import -window root shot.png for another"
                    " screenshot);")
        session.say(f"the JACK server is '{jack.server}' (e.g. JACK_DEFAULT_SERVER={jack.server} jack_lsp -c).")
        session.say("Press Ctrl-C to close the app and stop both.")

        try:
            status = tuner.popen.wait()
        except KeyboardInterrupt:
            # The app's own close path saves its settings, as it does for a user.
            session.say("closing the app")
            return 0
        if status != 0:
            raise Failure(f"the app exited with status {status} (see {tuner.log})")
        session.say("The app has exited.")
        return 0

    return run_tool("run-app", run)


if __name__ == "__main__":
    sys.exit(main())
