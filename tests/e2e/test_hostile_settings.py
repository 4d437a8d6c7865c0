"""Checks that the standalone app survives a settings file it cannot use, and never loses one. On a
private X display it starts the app once for each case below, with a home folder of its own:
  - a file nested 200,000 deep, which would crash the framework's XML reader;
  - a file cut short;
  - a file the app may not read;
  - a file whose plug-in state, "-1.AAAA", would have the framework allocate -1 bytes;
  - a settings folder the app may not write.
In the first four, the app must start and show its window, keep the file's bytes beside it, say
so once on stderr and in a message box, and write a fresh settings file when closed. In the last,
it must start and say that its settings cannot be saved, and the file must stay as it was. File
modes bind root only without its capabilities, so as root the app runs without them."""

import os
import shutil

import pytest

from ostrel_headless import APP_TOOLS, Settings, Window, require_tools, screenshot, wait_until

BOX_TITLE = "Ostrel Tuner settings"


def deep(settings):
    settings.path.parent.mkdir(parents=True)
    settings.path.write_text("<PROPERTIES>" + "<a>" * 200000)


def truncated(settings):
    # Cut after the line that opens the audio setup: well-formed so far, but never closed.
    lines = settings.write_jack_setup().path.read_text().splitlines(keepends=True)
    settings.path.write_text("".join(lines[:5]))


def unreadable(settings):
    settings.path.chmod(0o000)


def hostile_state(settings):
    settings.write_jack_setup().set("filterState", "-1.AAAA")


def not_writable(settings):
    settings.path.parent.chmod(0o555)


# How each case writes the settings, and then takes them from the app (after their bytes are
# kept), the words its message must hold, and whether the file is kept aside (or must stay where
# it is, unchanged).
CASES = [("deep", deep, None, "nested more than 16 levels", "aside"),
         ("truncated", truncated, None, "not a complete settings file", "aside"),
         ("unreadable", Settings.write_jack_setup, unreadable, "cannot be read", "aside"),
         ("hostile-state", hostile_state, None, 'value "filterState" is unusable', "aside"),
         ("folder-not-writable", Settings.write_jack_setup, not_writable, "cannot save its settings", "unchanged")]


@pytest.mark.parametrize("name, write, restrict, words, fate", CASES, ids=[case[0] for case in CASES])
def test_survives_settings_it_cannot_use(session, app, name, write, restrict, words, fate):
    require_tools(*APP_TOOLS[:6], "setpriv")
    session.step("starting a private X server")
    session.xvfb()
    settings = Settings(session.work / f"home-{name}")
    original = session.work / f"original-{name}.settings"

    session.stage = name
    session.step(f"{name}: preparing the settings")
    write(settings)
    shutil.copyfile(settings.path, original)
    if restrict:
        restrict(settings)

    session.step(f"{name}: starting the app")
    as_user = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"] if os.geteuid() == 0 else []
    tuner = session.app(app, settings.path.parent.parent, f"app-{name}.log", as_user)
    window = tuner.wait_for_window(seconds=30)

    box = wait_until(10, lambda: Window.find(BOX_TITLE), tuner, f"a message box titled '{BOX_TITLE}'")
    screenshot(session.work / f"message-{name}.png")

    said = [line for line in tuner.log_text().splitlines() if words in line]
    assert len(said) == 1, f"the app said '{words}' {len(said)} times on stderr, not once (see {tuner.log})"
    session.step(f"{name}: the app says: {said[0]}")

    if fate == "aside":
        kept = list(settings.path.parent.glob(settings.path.name + ".unreadable-*"))
        assert len(kept) == 1, f"the file was not kept beside {settings.path}"
        kept = kept[0]
        assert str(kept) in tuner.log_text(), f"the message does not say where the file was kept (see {tuner.log})"
        kept.chmod(kept.stat().st_mode | 0o400)
        assert kept.read_bytes() == original.read_bytes(), f"{kept} does not hold the file's original bytes"
        assert not settings.path.exists(), f"{settings.path} is still there while the app runs from defaults"

    # Its only button is pressed with the return key, as a user would, after clicking into it.
    session.step(f"{name}: dismissing the message box")
    x, y, width, _ = box.geometry()
    box.click(x + width // 2, y + 12)
    box.press("Return")
    wait_until(10, lambda: Window.find(BOX_TITLE) is None, what="the message box to go away")

    session.step(f"{name}: clicking the window's close button")
    tuner.close(session.work / f"not-closed-{name}.png")

    if fate == "aside":
        values = settings.values()
        root = settings.tree().getroot()
        assert root.tag == "PROPERTIES" and "filterState" in values, \
            f"closing the app did not write a fresh {settings.path}"
        assert kept.read_bytes() == original.read_bytes(), f"{kept} changed after the app closed"
        session.step(f"{name}: the original is kept as {kept.name}, and a fresh file was written")
    else:
        assert settings.path.read_bytes() == original.read_bytes(), f"{settings.path} changed"
        session.step(f"{name}: the settings file is as it was")
