"""Drives the built standalone app from outside, as a user would: on a private X display and a
private JACK server it plays a known stereo signal into the app's inputs, records its outputs
and checks they are the same signal; then it closes the app with its title bar's close button
and checks the settings the app saved."""

from ostrel_headless import (APP_NAME, Failure, Settings, check_tools_for_the_app, compare_recording,
                             jack_connections_of, jack_disconnect_all, jack_ports, make_test_noise,
                             play_and_record, screenshot, wait_until, with_cycle_retries)

# JUCE connects the ports it opened on the "system" device; seeing all four shows the saved setup
# was read.
AUTO_CONNECTIONS = [("system:capture_1", f"{APP_NAME}:in_1"), ("system:capture_2", f"{APP_NAME}:in_2"),
                    (f"{APP_NAME}:out_1", "system:playback_1"), (f"{APP_NAME}:out_2", "system:playback_2")]


def has_auto_connections():
    connections = jack_connections_of(APP_NAME) or []
    return all((b, a) in connections or (a, b) in connections for a, b in AUTO_CONNECTIONS)


def test_passes_a_signal_through_and_saves_its_settings(session, app):
    check_tools_for_the_app()
    session.step("starting a private X server and JACK server")
    session.xvfb()
    jack = session.jack()
    settings = Settings(session.work / "home").write_jack_setup()

    session.step(f"starting {app}")
    tuner = session.app(app)

    try:
        tuner.wait_for_ports()
    except Failure:
        ports = jack_ports() or []
        print("JACK's ports:", *ports, sep="\n")
        # JUCE names its JACK client after JUCE_JACK_CLIENT_NAME where juce_audio_devices is
        # compiled, and falls back to "JUCEJack".
        if any(port.startswith("JUCEJack:") for port in ports):
            print(f"the app registered with JACK as 'JUCEJack', not '{APP_NAME}': JUCE_JACK_CLIENT_NAME"
                  " is not set where juce_audio_devices is compiled")
        raise

    wait_until(10, has_auto_connections, tuner, "the app to connect its ports to JACK's system ports as its"
               " settings ask")
    # Cut, so that only the test feeds and hears the app.
    jack_disconnect_all(APP_NAME)
    assert jack_connections_of(APP_NAME) == [], "the app's ports are still connected after disconnecting them"
    session.step("the app's JACK ports are up and disconnected from the system ports")

    window = tuner.wait_for_window()
    session.step(f"the window is up (id {window.id}, screenshot {screenshot(session.work / 'running.png')})")

    sent = make_test_noise(session.work / "sent.wav", 2)

    def attempt(number):
        session.step(f"playing the signal into the app and recording its outputs (attempt {number})")
        recorded = play_and_record(sent, session.work / f"recorded-{number}.wav", tuner.INPUTS, tuner.OUTPUTS,
                                   session.work / "ecasound.log", 3, "ostrel-e2e")
        tuner.check_running("the recording")
        return compare_recording(sent, recorded, tolerance=1e-6)

    with_cycle_retries(jack, attempt, say=session.step)
    session.step("the app passed the signal through unchanged")

    window_x, window_y, width, height = window.geometry()
    session.step(f"clicking the close button of the window at ({window_x}, {window_y}), {width}x{height}")
    tuner.close(session.work / "not-closed.png")
    session.step("the app quit")

    values = settings.values()
    problems = [f"no {key}" for key in ("audioSetup", "shouldMuteInput", "filterState", "windowX", "windowY")
                if key not in values]
    if values.get("shouldMuteInput", "0") != "0":
        problems.append(f"shouldMuteInput is {values['shouldMuteInput']}, not 0")
    setup = settings.element("audioSetup")
    if setup is not None:
        for attribute, wanted in {"deviceType": "JACK", "audioInputDeviceName": "system",
                                  "audioOutputDeviceName": "system"}.items():
            if setup.get(attribute) != wanted:
                problems.append(f"audioSetup has {attribute}={setup.get(attribute)!r}, not {wanted!r}")
    for key, wanted in (("windowX", window_x), ("windowY", window_y)):
        if key in values and values[key] != str(wanted):
            problems.append(f"{key} is {values[key]}, but the window was at {wanted}")
    assert not problems, f"the settings the app saved in {settings.path} are wrong: " + "; ".join(problems)
    session.step("the saved settings hold the JACK setup, the unmuted input and the window's position")
