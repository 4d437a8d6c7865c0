"""Checks that the standalone app comes back by itself when PipeWire does. On a private X display
and a private PipeWire session the app reads a tone through ALSA's default device (pipewire-alsa);
pipewire and wireplumber are then stopped under it, as a package update or "systemctl --user
restart pipewire" stops them. The status must say NO AUDIO within a few seconds, no thread may
spin on the lost device (the app's CPU falls back to what it uses while it hears silence), and
once both are started again the face must read the tone again with nobody touching the app."""

import time

from ostrel_headless import PIPEWIRE_TOOLS, AudioComeback, Settings, check_tools_for_the_app, wait_until

TONE_HZ = 196.0  # G3


def test_comes_back_when_pipewire_does(session, app):
    check_tools_for_the_app("tesseract", *PIPEWIRE_TOOLS)
    session.step("starting a private X server and PipeWire session")
    session.xvfb()
    pipewire = session.pipewire()
    home = session.work / "home"
    Settings(home).write_unmuted()
    comeback = AudioComeback(session, app, home, TONE_HZ, "ALSA's default device")
    tuner = comeback.tuner

    def streams_up():
        return len(pipewire.streams_of(tuner.pid)) == 2

    wait_until(15, streams_up, tuner, "the app's capture and playback streams in PipeWire")

    # Nothing is fed into the source yet: the app hears silence, and says so.
    comeback.wait_for_status("LISTENING", 15, "listening.png")
    silent = comeback.measure("while it hears silence")

    pipewire.feed(comeback.tone)
    comeback.wait_for_reading("reading.png")
    comeback.measure("while it reads the tone")

    def stop_pipewire():
        session.step("stopping wireplumber and pipewire")
        pipewire.stop_daemons()

    def start_pipewire():
        pipewire.start_daemons()
        back = time.monotonic()
        session.step("pipewire and wireplumber are back")
        wait_until(15, streams_up, tuner, "the app's streams to come back by themselves")
        session.step(f"the app's streams came back by themselves {time.monotonic() - back:.1f} s later")
        pipewire.feed(comeback.tone)
        return back

    comeback.go_and_come_back("restart", stop_pipewire, start_pipewire, silent)
    comeback.measure("once it reads the tone again")

    tuner.close(session.work / "not-closed.png")
    session.step("the app closed cleanly after PipeWire came back")
