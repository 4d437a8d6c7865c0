"""The app on PipeWire, as Debian's desktops run it: on a private X display and a private PipeWire
session (a null sink and a virtual source, the defaults, with pw-cat feeding a tone into the
source) the real app must read the tone, once through ALSA's default device (pipewire-alsa) on a
first start with no settings file, and once through PipeWire's JACK library (pw-jack). The face
is read off the screen, its note by optical character recognition.

With OSTREL_KEEP_SCREENSHOTS=FOLDER the pictures of the readings and of the audio settings
dialog are kept there."""

from ostrel_headless import (PIPEWIRE_TOOLS, FaceRules, PipeWire, Settings, check_tools_for_the_app, find_words,
                             keep_screenshot, make_tone, wait_until)

G3 = 195.998
D3 = 146.832


def start(session, frequency):
    """A private display and PipeWire session, with a tone of FREQUENCY fed into its source."""
    check_tools_for_the_app("tesseract", *PIPEWIRE_TOOLS)
    session.step("starting a private X server and PipeWire session")
    session.xvfb()
    pipewire = session.pipewire()
    pipewire.feed(make_tone(session.work / "tone.wav", frequency, 60))
    session.step(f"pw-cat feeds a {frequency:g} Hz tone into {pipewire.SOURCE}")
    return pipewire


def wait_for_capture_from_source(pipewire, tuner, capture_ports):
    """Waits until the app's CAPTURE_PORTS are linked from the source's, as PipeWire shows them."""
    wanted = list(zip([f"{pipewire.SOURCE}:capture_FL", f"{pipewire.SOURCE}:capture_FR"], capture_ports))

    def linked():
        links = pipewire.links()
        return all(source in links.get(port, []) for source, port in wanted)

    wait_until(15, linked, tuner, f"the app's {', '.join(capture_ports)} to be linked from {pipewire.SOURCE}")


def check_reads(session, tuner, frequency, note, name):
    """Waits for the face to show FREQUENCY's reading, meter and verdict, and reads its note."""
    face = FaceRules()
    path = session.work / f"{name}.png"
    seen = tuner.wait_for_reading(face, 20, path, frequency)
    # The meter does not tell the notes apart, so the note's name is read too; character
    # recognition can miss a stroke now and then, so a few screenshots are read.
    shown = []
    for _ in range(5):
        tuner.window.screenshot(path)
        shown.append(face.read_text(path, "noteArea"))
        if shown[-1] == note:
            break
    assert shown[-1] == note, f"the face names the tone {' then '.join(shown)}, not {note} (see {path})"
    keep_screenshot(path)
    session.step(f"the face reads {note}: {seen} (see {path})")


def test_reads_a_tone_on_alsas_default_device_on_a_first_start(session, app):
    pipewire = start(session, G3)
    home = session.work / "home"
    settings = Settings(home)
    assert not settings.path.exists()

    session.step("starting the app with no settings file")
    tuner = session.app(app, home)
    tuner.wait_for_window(seconds=60, painted_within=30)
    streams = wait_until(15, lambda: len(pipewire.streams_of(tuner.pid)) == 2 and pipewire.streams_of(tuner.pid),
                         tuner, "the app's capture and playback streams in PipeWire")
    capture = streams.get("Stream/Input/Audio")
    assert capture and "Stream/Output/Audio" in streams, f"the app opened {streams}, not a capture and a playback stream"
    wait_for_capture_from_source(pipewire, tuner, [f"{capture}:input_FL", f"{capture}:input_FR"])
    session.step(f"the app's streams are up in PipeWire ({streams}), its capture linked from {pipewire.SOURCE}")

    # The framework mutes a new user's input until they say there is no feedback loop.
    dialog = session.work / "audio-settings.png"
    area = tuner.turn_off_input_muting(dialog)
    keep_screenshot(dialog)
    assert find_words(dialog, area, "Default ALSA Output"), \
        f"the audio settings do not show ALSA's default device (see {dialog})"
    session.step(f"turned the input's muting off in the audio settings, which show ALSA's default device (see {dialog})")

    check_reads(session, tuner, G3, "G3", "alsa-default-reading")

    tuner.close(session.work / "not-closed.png")
    # The device was the default, not one chosen, so the framework saves no setup: the next
    # start follows ALSA's default device again. The user's unmuting is kept.
    assert settings.get("shouldMuteInput") == "0", "the app saved its input as still muted"
    session.step("the app closed and saved its input as not muted")


def test_reads_a_tone_through_pipewires_jack_library(session, app):
    pipewire = start(session, D3)
    home = session.work / "home"
    Settings(home).write_jack_setup(PipeWire.SOURCE_JACK_NAME, PipeWire.SINK_JACK_NAME)

    session.step("starting the app under pw-jack, set up for JACK's virtual source and null sink")
    tuner = session.app(app, home, prefix=("pw-jack",))
    tuner.wait_for_window(seconds=60, painted_within=30)
    wait_for_capture_from_source(pipewire, tuner, [f"{tuner.INPUTS[0]}", f"{tuner.INPUTS[1]}"])
    session.step(f"the app's JACK ports {', '.join(tuner.INPUTS)} are linked from {pipewire.SOURCE}")

    check_reads(session, tuner, D3, "D3", "pipewire-jack-reading")
    tuner.close(session.work / "not-closed.png")
