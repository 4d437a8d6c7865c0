"""Checks what the standalone app says when its audio device goes away. On a private X display and
a private JACK server it starts the app and stops the server under it, first with SIGTERM and,
after starting server and app again, with SIGKILL. Each time the status under the meter must turn
from LISTENING to NO AUDIO within a few seconds, and the app must stay up and close cleanly with
its close button. Started again once the server is back, the app must hear it again. The status
is read by comparing its area of the window with what it showed before."""

import signal
import time

from ostrel_headless import FaceRules, Failure, Settings, check_tools_for_the_app


class Status:
    """Pictures of the status (the face's verdict area) of the app's window."""

    def __init__(self, session, tuner, face):
        self.session, self.tuner, self.face = session, tuner, face

    def keep_window(self, name):
        return self.tuner.window.screenshot(self.session.work / f"{name}.png")

    def picture(self):
        return self.face.area(self.keep_window("status"), "verdictArea")

    def wait_for(self, want, reference, seconds):
        """Waits until two pictures in a row are identical to REFERENCE ("same"), or identical to
        each other and unlike it ("other"); returns the last. Failure, keeping the window as
        last-seen.png, if that does not happen within SECONDS."""
        deadline = time.monotonic() + seconds
        previous = None

        while True:
            self.tuner.check_running("the wait for its status")
            now = self.picture().pixels
            if want == "same" and now == reference and previous == reference:
                return now
            if want == "other" and now != reference and now == previous:
                return now
            previous = now
            if time.monotonic() >= deadline:
                self.keep_window("last-seen")
                raise Failure(f"the status did not become {want} within {seconds} s"
                              f" (see {self.session.work / 'last-seen.png'})")
            time.sleep(0.1)


def shows_text(pixels):
    """Enough pixels of the status's warm accent colour over the dark window: guards against a
    label that went blank, which would also differ from LISTENING."""
    return sum(1 for i in range(0, len(pixels), 3) if pixels[i] >= 100 and pixels[i] > pixels[i + 2] + 40) >= 20


def test_says_no_audio_when_its_server_goes(session, app):
    check_tools_for_the_app()
    face = FaceRules()
    session.step("starting a private X server and JACK server")
    session.xvfb()
    jack = session.jack()
    home = session.work / "home"
    Settings(home).write_jack_setup()

    def start_app(run):
        session.step(f"starting the app ({run})")
        tuner = session.app(app, home, f"app-{run}.log")
        tuner.wait_for_ports()
        tuner.wait_for_window()
        return tuner, Status(session, tuner, face)

    def stop_server(number):
        session.step(f"stopping the JACK server with {number.name}")
        jack.signal(number)
        if jack.wait(15) is None:
            raise Failure(f"jackd outlived {number.name} by 15 s")
        jack.remove_leftovers()

    session.stage = "a server stopped with SIGTERM"
    tuner, status = start_app("first")

    # Nothing plays into the app, so while the server runs it hears silence: LISTENING. The first
    # picture may catch a repaint half done; the reference is one that the next two repeat.
    for attempt in range(1, 4):
        listening = status.picture().pixels
        try:
            status.wait_for("same", listening, 10)
            break
        except Failure:
            if attempt == 3:
                raise Failure("the status did not settle while the server runs") from None

    status.keep_window("listening")
    assert shows_text(listening), "the status shows no text while the app listens (see listening.png)"
    session.step(f"the status is settled while the server runs (see {session.work / 'listening.png'})")

    stop_server(signal.SIGTERM)
    stopped = time.monotonic()
    no_audio = status.wait_for("other", listening, 15)
    changed_ms = int((time.monotonic() - stopped) * 1000)
    status.keep_window("no-audio")
    assert shows_text(no_audio), "the status went blank instead of saying NO AUDIO (see no-audio.png)"
    session.step(f"the status had changed, and settled, {changed_ms} ms after the server went"
                 f" (see {session.work / 'no-audio.png'})")

    session.stage = "starting again once the server is back"
    jack.start_again()
    tuner.close(session.work / "not-closed.png")
    session.step("the app closed cleanly after losing its server")

    tuner, status = start_app("second")
    status.wait_for("same", listening, 15)
    session.step("started again, it listens to the server as it did at first")

    session.stage = "a server stopped with SIGKILL"
    stop_server(signal.SIGKILL)
    status.wait_for("same", no_audio, 15)
    session.step("the status says NO AUDIO again")

    tuner.close(session.work / "not-closed.png")
    session.step("the app closed cleanly after its server was killed")
