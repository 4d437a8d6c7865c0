"""Checks that the standalone app keeps its plug-in state across restarts. On a private X display
and a private JACK server it starts the app three times with one home folder, closes it each time
with its title bar's close button, and reads the state it saved with the state tool:
  1. starting from a state the processor wrote (A = 432 Hz, muted), put in the settings by hand;
  2. starting from whatever the first run saved;
  3. starting with the saved state removed, which must give the defaults (A = 440 Hz, unmuted).
While each run is up, noise is played into the app: its outputs must be silent while it is muted
and carry the noise when it is not, so the restored "mute" is shown to act, not only to be kept."""

import shutil

from ostrel_headless import (APP_NAME, App, Settings, check_carries_signal, check_silent, check_tools_for_the_app,
                             jack_ports, make_test_noise, play_and_record, screenshot, state_tool, wait_until)


def test_keeps_its_state_across_restarts(session, app, built):
    check_tools_for_the_app()
    tool = built("OSTREL_STATE_TOOL")
    session.step("starting a private X server and JACK server")
    session.xvfb()
    session.jack()
    settings = Settings(session.work / "home")
    sent = make_test_noise(session.work / "sent.wav", 2.5)

    session.stage = "writing the starting state with the state tool"
    hand_written = state_tool(tool, "encode", "--ref", "432", "--mute", "1", "--raw", str(session.work / "hand.state"))

    # The tool must read its own state back before its verdicts on the app's can mean anything.
    assert state_tool(tool, "decode", "--raw", str(session.work / "hand.state")) == "referenceA=432.0 mute=1", \
        "the state tool reads its raw state back wrong"
    assert state_tool(tool, "decode", "--settings-value", hand_written) == "referenceA=432.0 mute=1", \
        "the state tool reads its settings value back wrong"

    def prepare_hand_written_state():
        settings.write_jack_setup().set("filterState", hand_written)
        assert settings.get("filterState") == hand_written, f"{settings.path} does not hold the filterState just written"

    def prepare_without_state():
        settings.remove("filterState")
        assert settings.get("filterState") is None, f"filterState is still in {settings.path} after removing it"
        assert "audioSetup" in settings.values(), "removing filterState lost the audio setup"

    # One run a line, in order, all with the same home: what the run starts from, how its settings
    # are prepared, the reference A and mute it must save, and what its outputs carry meanwhile.
    runs = [("a hand-written state", prepare_hand_written_state, "432.0", "1", check_silent),
            ("the state the app saved last time", lambda: None, "432.0", "1", check_silent),
            ("no saved state", prepare_without_state, "440.0", "0", check_carries_signal)]

    for run, (name, prepare, reference, mute, check_output) in enumerate(runs, start=1):
        wanted = f"referenceA={reference} mute={mute}"
        session.stage = f"run {run}, from {name}"
        session.step(f"{session.stage}: preparing the settings")
        prepare()

        # An instance that failed to close its JACK client would leave ports that look like ours.
        def app_ports_are_gone():
            ports = jack_ports()
            return ports is not None and not any(port.startswith(APP_NAME + ":") for port in ports)

        wait_until(15, app_ports_are_gone, what="the app's JACK ports of the previous run to go")

        session.step(f"{session.stage}: starting the app")
        with App(app, settings.path.parent.parent, session.work / f"app-{run}.log") as tuner:
            tuner.wait_for_ports()
            tuner.wait_for_window()
            screenshot(session.work / f"run-{run}.png")

            outputs = "silence" if check_output is check_silent else "signal"
            session.step(f"{session.stage}: playing noise into the app; its outputs must carry {outputs}")
            recorded = play_and_record(sent, session.work / f"recorded-{run}.wav", tuner.INPUTS, tuner.OUTPUTS,
                                       session.work / f"ecasound-{run}.log", 4, "ostrel-state-player")
            tuner.check_running("the recording")
            check_output(recorded)

            session.step(f"{session.stage}: clicking the window's close button")
            tuner.close(session.work / f"not-closed-{run}.png")

        kept = session.work / f"settings-after-run-{run}.xml"
        assert settings.path.exists(), f"the app left no settings file at {settings.path}"
        shutil.copy(settings.path, kept)

        saved = settings.get("filterState")
        assert saved is not None, f"the app saved no filterState (see {kept})"
        decoded = state_tool(tool, "decode", "--settings-value", saved)
        assert decoded == wanted, f"the app saved '{decoded}', not '{wanted}' (see {kept})"

        # A blob the processor refuses also decodes to the defaults; only the exact bytes a
        # processor in that state writes rule that out.
        expected = state_tool(tool, "encode", "--ref", reference, "--mute", mute)
        assert saved == expected, (f"the app saved a filterState that decodes to '{wanted}' but differs from what"
                                   f" the processor writes for that state: '{saved}', not '{expected}' (see {kept})")
        session.step(f"{session.stage}: the app quit and saved {decoded}")
