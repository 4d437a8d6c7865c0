"""Puts the built VST3 and LV2 plug-ins into Ardour (7 on Debian 12, 8 on Debian 13) as Debian
packages it, with no screen and no sound card: Ardour's VST3 scanner must accept the VST3 bundle,
and a headless Lua session (ardour_session.lua) must load both formats onto a track and roll the
transport."""

import os
import re
import shutil
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from ostrel_headless import Process

HERE = Path(__file__).resolve().parent


def newest_ardour():
    """Debian names Ardour's programs and folders by its major version; the newest installed."""
    found = [path.name for path in Path("/usr/lib").glob("ardour*") if re.fullmatch(r"ardour\d+", path.name)]
    return max(found, key=lambda name: int(name[6:]), default="ardour")


def run_bounded(seconds, log, argv, env):
    """Runs ARGV to completion within SECONDS, stopping it by its PID otherwise; its exit status."""
    with Process(argv, log, env=env) as process:
        status = process.wait(seconds)
        assert status is not None, f"'{' '.join(map(str, argv))}' did not finish within {seconds} s"
        return status


def test_scans_and_rolls_both_formats(session, built):
    ardour = newest_ardour()
    ardour_lib = Path("/usr/lib") / ardour
    scanner = ardour_lib / "ardour-vst3-scanner"
    if shutil.which(f"{ardour}-lua") is None or not os.access(scanner, os.X_OK):
        pytest.skip("Ardour is not installed (the Debian package 'ardour'; tools/install-deps.sh installs it)")
    vst3_bundle, lv2_bundle = built("OSTREL_VST3_BUNDLE"), built("OSTREL_LV2_BUNDLE")
    uri = os.environ["OSTREL_LV2_URI"]

    # A home of its own: Ardour keeps its settings and its plug-in cache there, and finds VST3
    # plug-ins in ~/.vst3. LV2_PATH holds only our bundle (Ardour adds its own plug-ins to it).
    home = session.work / "home"
    (home / ".vst3").mkdir(parents=True)
    (session.work / "lv2").mkdir()
    vst3_link = home / ".vst3" / vst3_bundle.name
    vst3_link.symlink_to(vst3_bundle)
    (session.work / "lv2" / lv2_bundle.name).symlink_to(lv2_bundle)
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"), XDG_CACHE_HOME=str(home / ".cache"),
               XDG_DATA_HOME=str(home / ".local/share"), LV2_PATH=str(session.work / "lv2"))

    session.stage = "scanning the VST3 bundle"
    session.step(f"{session.stage} with {scanner}")
    status = run_bounded(60, session.work / "scanner.log", [scanner, "--force", vst3_link],
                         dict(env, LD_LIBRARY_PATH=str(ardour_lib)))
    assert status == 0, f"Ardour's VST3 scanner rejected the bundle (exit status {status})"

    # The scanner writes what it found to Ardour's cache, where the session looks it up.
    cache_folder = home / ".cache" / ardour / "vst"
    caches = [path for path in sorted(cache_folder.glob("*.v3i")) if f'bundle="{vst3_link}"' in path.read_text()]
    assert caches, f"the scanner left no cache entry for the bundle in {cache_folder}"

    infos = ElementTree.parse(caches[0]).getroot().findall("VST3Info")
    assert len(infos) == 1, f"the scanner found {len(infos)} plug-ins in the bundle, not 1 (see {caches[0]})"
    info = infos[0]
    expected = {"name": "Ostrel Tuner", "vendor": "Tarvik", "n_inputs": "2", "n_outputs": "2",
                "n_midi_inputs": "0", "n_midi_outputs": "0"}
    problems = [f"{key}={info.get(key)!r}, not {wanted!r}" for key, wanted in expected.items() if info.get(key) != wanted]
    if "Fx" not in (info.get("category") or "").split("|"):
        problems.append(f"category={info.get('category')!r} has no 'Fx'")
    assert not problems, f"the scanner saw {'; '.join(problems)} (see {caches[0]})"
    vst3_uid = info.get("uid")
    session.step(f"the scanner accepted the bundle: VST3 class {vst3_uid}")

    session.stage = "running the Lua session"
    session.step(f"{session.stage} ({ardour}-lua, dummy backend)")
    log = session.work / "session.log"
    status = run_bounded(180, log, [f"{ardour}-lua", HERE / "ardour_session.lua", session.work / "session",
                                    vst3_uid, uri, vst3_link], env)
    said = [line for line in log.read_text(errors="replace").splitlines() if line.startswith("ostrel: ")]
    print(*said, sep="\n")
    assert status == 0, f"{ardour}-lua exited with status {status}"
    assert said and said[-1] == "ostrel: PASS", f"the session script did not pass (see {log})"
