"""Tunes the real app to a guitar through its own menu, as a player would: on a private X display
and a private JACK server it plays F2 into the app, clicks the caption under the title, chooses
Instrument and then Guitar in the menu that opens, and reads the face: the nearest string, E2,
and +100.0 cents, with the meter at its sharp end. Menu and face are read off the screen by
optical character recognition, so nothing of either is copied here.

With OSTREL_KEEP_SCREENSHOTS=FOLDER the pictures of the open menu and of the retuned face are
kept there."""

import time

from ostrel_headless import (FaceRules, Failure, Picture, Settings, changed_area, check_tools_for_the_app, find_words,
                             keep_screenshot, screenshot, start_app_playing, wait_until)

F2 = 87.307


def wait_for_face(session, tuner, face, wanted, seconds):
    """Screenshots the window until two in a row read WANTED ({area: text}); returns the last."""
    path = session.work / "face.png"
    deadline = time.monotonic() + seconds
    in_a_row, seen = 0, {}

    while True:
        tuner.check_running("the wait for its face")
        tuner.window.screenshot(path)
        seen = {name: face.read_text(path, name) for name in wanted}
        in_a_row = in_a_row + 1 if seen == wanted else 0
        if in_a_row >= 2:
            return path
        if time.monotonic() >= deadline:
            raise Failure(f"after {seconds} s the face reads {seen}, not {wanted} (see {path})")
        time.sleep(0.2)


def click_menu_item(session, tuner, before, text, name):
    """Finds the line reading TEXT in what has opened on the screen since the screenshot BEFORE,
    and clicks it; returns the screenshot it was found in."""
    path = session.work / f"{name}.png"

    def found():
        screenshot(path)
        area = changed_area(before, path)
        return area and find_words(path, area, text)

    x, y, width, height = wait_until(15, found, tuner, f"a menu line reading '{text}' on the screen")
    tuner.window.click(x + width // 2, y + height // 2)
    return path


def test_a_guitar_names_f2_as_its_low_e_a_semitone_sharp(session, app):
    check_tools_for_the_app("tesseract")
    face = FaceRules()
    session.step("starting a private X server and JACK server")
    session.xvfb()
    session.jack()
    home = session.work / "home"
    Settings(home).write_jack_setup()

    tuner, _ = start_app_playing(session, app, home, F2, 60)
    wait_for_face(session, tuner, face, {"noteArea": "F2", "tuningArea": "CHROMATIC"}, 20)
    session.step("the app reads the tone as F2, chromatic")

    closed = screenshot(session.work / "menu-closed.png")
    face.click(tuner.window, "tuningArea")
    menu = click_menu_item(session, tuner, closed, "Instrument", "menu")
    session.step("the tuning menu opened on a click of the caption; opening Instrument")

    menu = click_menu_item(session, tuner, menu, "Guitar", "instrument-menu")
    keep_screenshot(menu)
    session.step(f"chose Guitar in the menu (the menu as it was: {menu})")

    path = wait_for_face(session, tuner, face, {"noteArea": "E2", "centsArea": "+100.0 cents", "tuningArea": "GUITAR"}, 20)
    keep_screenshot(path)

    editor = face.editor(Picture.read(path))
    lit = face.lit_segments(editor)
    assert lit == {len(face.layout["segments"]) - 1}, f"the meter should sit at its sharp end, but lights {sorted(lit)}"
    session.step("the face names the low E string, E2, +100.0 cents, with the meter at its sharp end")
