"""Runs the built LV2 plug-in in jalv, a real LV2 host, on a private JACK server: a tone played
into it must come out unchanged, and with its "mute" control set from jalv's command line it must
come out silent. Loaded with a saved state whose string would have the framework allocate -1 bytes,
it must refuse that state, say so, and run on as if it had none. jalv's GTK build is used because
only it passes a control that is an LV2 property (as all of ours are) on to the plug-in; it needs a
display, so a private Xvfb runs too."""

import os
import re
import shutil
import signal

import pytest

from ostrel_headless import (Failure, Process, check_silent, compare_recording, jack_disconnect_all,
                             jack_has_ports, make_signal, play_and_record, require_tools, wait_until,
                             with_cycle_retries)

CLIENT = "ostrel-jalv"
INPUTS = (f"{CLIENT}:audio_in_1", f"{CLIENT}:audio_in_2")
OUTPUTS = (f"{CLIENT}:audio_out_1", f"{CLIENT}:audio_out_2")


def write_saved_state(folder, uri, state_string):
    """A state folder as jalv saves one, holding the framework wrapper's state string."""
    folder.mkdir()
    (folder / "state.ttl").write_text(
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        f"<> a pset:Preset ;\n    lv2:appliesTo <{uri}> ;\n"
        f'    state:state [ <{uri}:StateString> "{state_string}" ] .\n')
    return folder


@pytest.mark.parametrize("case", ["unmuted", "muted", "hostile-state"])
def test_passes_a_tone_and_mutes(session, built, case):
    if shutil.which("jalv.gtk3") is None:
        pytest.skip("jalv.gtk3 is not installed (the Debian package 'jalv'; tools/install-deps.sh installs it)")
    require_tools("Xvfb", "xdpyinfo", "jackd", "jack_lsp", "jack_disconnect", "ecasound", "sox")
    bundle = built("OSTREL_LV2_BUNDLE")
    uri = os.environ["OSTREL_LV2_URI"]

    # jalv finds plug-ins through LV2_PATH, which here holds our bundle and nothing else, so an
    # installed copy can never stand in for the one just built.
    (session.work / "lv2").mkdir()
    (session.work / "lv2" / bundle.name).symlink_to(bundle)

    # jalv names a control for an LV2 property after the last segment of the property's URI, with
    # anything but letters, digits and '_' made '_': <.../ostrel-tuner:mute> is ostrel_tuner_mute.
    muted = case == "muted"
    control = re.sub(r"[^A-Za-z0-9_]", "_", uri.rsplit("/", 1)[-1] + ":mute") + "=1" if muted else None

    session.step("starting a private X server and JACK server")
    session.xvfb()
    jack = session.jack()

    # A plucked A2 on the left and a rising glide on the right: a tone a tuner hears, never periodic
    # enough to line up at the wrong delay, with a quarter second of silence either side.
    sent = make_signal(session.work / "sent.wav", 2, "pluck", "A2", "sine", "220:880", "gain", "-6",
                       "pad", "0.25", "0.25")

    session.stage = case
    controls = [f"--control={control}"] if control else []
    if case == "hostile-state":
        controls = ["--load", str(write_saved_state(session.work / "state", uri, "-1.AAAA"))]
    session.step(f"{session.stage}: starting jalv.gtk3 {' '.join(controls)}")
    # SIGINT is how jalv is told to quit; a crash in the plug-in's shutdown shows in its status.
    jalv = session.start(Process(["jalv.gtk3", "--generic-ui", f"--jack-name={CLIENT}", "--exact-jack-name",
                                  *controls, uri], session.work / "jalv.log", stop_signal=signal.SIGINT, grace=10,
                                 env=dict(os.environ, LV2_PATH=str(session.work / "lv2"))))
    wait_until(30, lambda: jack_has_ports(*INPUTS, *OUTPUTS), jalv, f"jalv's ports {', '.join(INPUTS + OUTPUTS)}")

    # Only the player may feed and hear the plug-in.
    jack_disconnect_all(CLIENT)

    def attempt(number):
        session.step(f"{session.stage}: playing the tone through the plug-in (attempt {number});"
                     f" the output must be {'silence' if muted else 'the tone'}")
        recorded = play_and_record(sent, session.work / f"recorded-{number}.wav", INPUTS, OUTPUTS,
                                   session.work / f"ecasound-{number}.log", 3, "ostrel-jalv-player")
        if not jalv.is_running():
            raise Failure(f"jalv exited during the recording (see {jalv.log})")
        if muted:
            check_silent(recorded)
            return None
        # Bit for bit: the plug-in adds no latency and leaves the samples alone.
        return compare_recording(sent, recorded, tolerance=0)

    with_cycle_retries(jack, attempt, say=session.step)

    session.step(f"{session.stage}: stopping jalv")
    jalv.signal(signal.SIGINT)
    status = jalv.wait(15)
    assert status is not None, "jalv was still running 15 s after SIGINT"
    assert status == 0, f"jalv exited with status {status} (see {jalv.log})"

    if case == "hostile-state":
        assert "state was not restored" in jalv.log_text(), f"the plug-in did not say it refused the state (see {jalv.log})"

    # jalv confirms each control it set on its standard output, which it flushes when it exits.
    if control:
        said = jalv.log_text()
        assert "unknown control" not in said, f"jalv does not know the control in '{control}' (see {jalv.log})"
        symbol = re.escape(control.split("=")[0])
        assert re.search(rf"^{symbol} = 1\.0+$", said, re.MULTILINE), \
            f"jalv did not confirm setting '{control}' (see {jalv.log})"
    session.step(f"{session.stage}: passed")
