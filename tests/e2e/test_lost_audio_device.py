"""Checks that the standalone app comes back by itself when its JACK server does. On a private X
display and a private JACK server the app reads a tone; the server is stopped under it, first
with SIGTERM and then with SIGKILL. Each time the status must say NO AUDIO within a few seconds,
no thread may spin on the lost server (the app's CPU falls back to what it uses while it hears
silence), and once the server is started again the face must read the tone again with nobody
touching the app. At the end the app must still close cleanly with its close button, and save
the JACK setup it was given."""

import itertools
import signal
import time

from ostrel_headless import App, AudioComeback, Failure, Settings, check_tools_for_the_app, jack_has_ports, wait_until

TONE_HZ = 196.0  # G3


def test_comes_back_when_its_server_does(session, app):
    check_tools_for_the_app("tesseract")
    session.step("starting a private X server and JACK server")
    session.xvfb()
    jack = session.jack()
    home = session.work / "home"
    Settings(home).write_jack_setup()
    comeback = AudioComeback(session, app, home, TONE_HZ, "JACK")
    tuner = comeback.tuner
    tuner.wait_for_ports()

    # Nothing plays into it yet: it hears silence, and says so.
    comeback.wait_for_status("LISTENING", 15, "listening.png")
    silent = comeback.measure("while it hears silence")

    players = itertools.count(1)

    def play_tone():
        session.player(comeback.tone, App.INPUTS, f"player-{next(players)}.log")

    play_tone()
    comeback.wait_for_reading("reading.png")
    comeback.measure("while it reads the tone")

    for number in (signal.SIGTERM, signal.SIGKILL):
        def stop_server():
            session.step(f"stopping the JACK server with {number.name}")
            jack.signal(number)
            if jack.wait(15) is None:
                raise Failure(f"jackd outlived {number.name} by 15 s")
            jack.remove_leftovers()

        def start_server():
            jack.start_again()
            started = time.monotonic()
            session.step("the JACK server is back")
            wait_until(15, lambda: jack_has_ports(*App.INPUTS, *App.OUTPUTS), tuner,
                       "the app's JACK ports to come back by themselves")
            session.step(f"the app's JACK ports came back by themselves {time.monotonic() - started:.1f} s later")
            play_tone()
            return started

        comeback.go_and_come_back(number.name, stop_server, start_server, silent)
        comeback.measure(f"once it reads the tone again ({number.name})")

    tuner.close(session.work / "not-closed.png")
    session.step("the app closed cleanly after its server came back twice")

    # Reopening is not the user's choice: what they chose is what is saved.
    setup = Settings(home).element("audioSetup")
    saved = {name: setup.get(name) for name in ("deviceType", "audioInputDeviceName", "audioOutputDeviceName")}
    assert saved == {"deviceType": "JACK", "audioInputDeviceName": "system", "audioOutputDeviceName": "system"}, \
        f"the app saved the audio setup {saved}"

