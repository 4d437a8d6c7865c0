"""Reads the built LV2 bundle with lilv, the library most LV2 hosts use: it must hold exactly one
plug-in, under our URI, with our name, a binary inside the bundle and an editor. The framework
writes the manifest from the built binary, so a binary built with the wrong URI (Debian's JUCE
falls back to the product name) shows here."""

import os
import subprocess
import urllib.parse
import urllib.request
from pathlib import Path

from ostrel_headless import require_tools


def lilv(*argv, env):
    result = subprocess.run(argv, capture_output=True, text=True, timeout=30, env=env)
    assert result.returncode == 0, f"{' '.join(argv)} failed with status {result.returncode}:\n{result.stderr}"
    return result.stdout


def test_manifest_carries_our_uri(session, built):
    require_tools("lv2ls", "lv2info")
    bundle = built("OSTREL_LV2_BUNDLE")
    uri = os.environ["OSTREL_LV2_URI"]

    # lilv reads only LV2_PATH when it is set: here, a folder holding our bundle alone.
    (session.work / "lv2").mkdir()
    linked = session.work / "lv2" / bundle.name
    linked.symlink_to(bundle)
    env = dict(os.environ, LV2_PATH=str(session.work / "lv2"))

    listed = lilv("lv2ls", env=env).split()
    assert listed == [uri], f"the bundle declares {listed}, but only <{uri}> was expected"

    info = lilv("lv2info", uri, env=env)
    fields = {}
    for line in info.splitlines():
        key, colon, value = line.strip().partition(":")
        if colon and key:
            fields.setdefault(key, value.strip())

    for key, wanted in (("Name", "Ostrel Tuner"), ("Author", "Tarvik")):
        assert fields.get(key) == wanted, f"{key} is {fields.get(key)!r}, not {wanted!r}"

    binary = Path(urllib.request.url2pathname(urllib.parse.urlparse(fields.get("Binary", "")).path))
    assert binary.parent == linked and binary.is_file(), \
        f"the binary {fields.get('Binary')!r} is not a file inside {linked}"
    assert f"{uri}:UI" in info, f"no editor under <{uri}:UI>"
    session.say(f"the bundle holds <{uri}>, '{fields['Name']}' by {fields['Author']}, binary {binary.name}")
