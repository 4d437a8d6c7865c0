"""Checks that the standalone app keeps what the musician set however a desktop or a terminal
ends it, as its close button does. On a private X display and a private JACK server, each case
starts the app, turns its reference A knob to 443 Hz with the mouse, as a user does, and ends the
app one way: SIGTERM (a logout, a shutdown, `kill`), SIGINT (Ctrl-C in a terminal), SIGHUP (the
terminal closing), SIGINT at once followed by SIGTERM, or its X server going away. The app must exit with status 0 and leave a whole
settings file: one that parses, whose "filterState" the state tool reads as A = 443 Hz, whose
"audioSetup" still names the JACK device it had open, and with no half-written file beside it."""

import re
import signal
import time

import pytest

from ostrel_headless import FaceRules, Settings, check_tools_for_the_app, state_tool, wait_until

# The knob's full travel, 430 to 450 Hz, is a 180 px drag: 27 px up turns it from 440 to 443 Hz.
DRAG_UP_PIXELS = 27
SET_REFERENCE = "443.0"


def sending(*numbers):
    def end(tuner, xvfb):
        for number in numbers:
            tuner.signal(number)
    return end


def stopping_the_x_server(tuner, xvfb):
    xvfb.stop(signal.SIGTERM)


ENDINGS = [pytest.param(sending(signal.SIGTERM), id="SIGTERM"),
           pytest.param(sending(signal.SIGINT), id="SIGINT"),
           pytest.param(sending(signal.SIGHUP), id="SIGHUP"),
           # An impatient second signal, while the first is still being handled, must neither
           # end the app early nor start its ending again.
           pytest.param(sending(signal.SIGINT, signal.SIGTERM), id="SIGINT-then-SIGTERM"),
           pytest.param(stopping_the_x_server, id="lost-display")]


@pytest.mark.parametrize("end", ENDINGS)
def test_ending_keeps_what_was_set(session, app, built, end, request):
    check_tools_for_the_app("tesseract")
    tool = built("OSTREL_STATE_TOOL")
    how = request.node.callspec.id
    face = FaceRules()
    session.step("starting a private X server and JACK server")
    xvfb = session.xvfb()
    session.jack()
    settings = Settings(session.work / "home").write_jack_setup()

    session.stage = "turning the reference A knob"
    session.step("starting the app")
    tuner = session.app(app, settings.path.parent.parent)
    tuner.wait_for_ports()
    window = tuner.wait_for_window()
    face.drag(window, "referenceKnobArea", 0, -DRAG_UP_PIXELS)
    turned = session.work / "turned.png"

    def knob_shows_the_reference():
        window.screenshot(turned)
        return re.search(r"\b" + re.escape(SET_REFERENCE) + r"\b", face.read_text(turned, "referenceValueArea"))

    wait_until(5, knob_shows_the_reference, tuner, f"the knob to show {SET_REFERENCE} Hz (see {turned})")
    session.step(f"the knob shows {SET_REFERENCE} Hz")

    session.stage = f"ending the app: {how}"
    started = time.monotonic()
    end(tuner, xvfb)
    status = tuner.wait(15)
    assert status is not None, f"the app was still running 15 s after {how}"
    took_ms = int((time.monotonic() - started) * 1000)
    assert status == 0, f"the app exited with status {status} after {how} (see {tuner.log})"
    session.step(f"the app exited with status 0, {took_ms} ms after {how}")

    session.stage = f"reading the settings it left after {how}"
    values = settings.values()
    beside = sorted(path.name for path in settings.path.parent.iterdir() if path != settings.path)
    assert not beside, f"the settings folder holds more than the settings: {', '.join(beside)}"

    saved = values.get("filterState")
    assert isinstance(saved, str), f"the app saved no filterState (see {settings.path})"
    decoded = state_tool(tool, "decode", "--settings-value", saved)
    assert decoded == f"referenceA={SET_REFERENCE} mute=0", \
        f"the app saved '{decoded}', not the reference set with the knob (see {settings.path})"

    setup = values.get("audioSetup")
    device = {} if isinstance(setup, str) or setup is None else dict(setup.attrib, tag=setup.tag)
    wanted = {"tag": "DEVICESETUP", "deviceType": "JACK", "audioInputDeviceName": "system",
              "audioOutputDeviceName": "system"}
    assert all(device.get(key) == value for key, value in wanted.items()), \
        f"the app's audioSetup no longer names JACK's system device: {device or setup!r} (see {settings.path})"
    session.step(f"the settings parse, hold {decoded} and keep the JACK device")
