"""Installs the build twice, into temporary folders, and packages it once, checking that every file
lands where desktops, plug-in hosts and man look for it and nothing lands anywhere else:
  1. `cmake --install --prefix PREFIX`: the system-wide layout under PREFIX;
  2. `cmake --install --prefix HOME/.local` under DESTDIR: the user layout, plug-ins in HOME/.lv2
     and HOME/.vst3;
  3. CPack's .deb: the system-wide layout under /usr with its binaries stripped, a Depends field
     that names the package of every library the binaries use, manual pages that man renders, and
     nothing lintian calls an error.
cpack and lintian are slow, so each runs once for all the checks."""

import gzip
import os
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

from ostrel_headless import Failure, require_tools

APP_ID = "audio.tarvik.ostreltuner"
# Each installed program, with the variable naming the build's file.
PROGRAMS = {"ostrel-tuner": "OSTREL_APP", "ostrel-tuner-analyse": "OSTREL_ANALYSE_TOOL",
            "ostrel-tuner-state": "OSTREL_STATE_TOOL"}
TOOLS = ("ostrel-tuner-analyse", "ostrel-tuner-state")
# The X libraries the framework opens itself at run time, where dpkg-shlibdeps cannot see them.
OPENED_AT_RUN_TIME = ("libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrandr.so.2",
                      "libXrender.so.1")


def run(argv, log=None, **kwargs):
    """Output of a command that must succeed; with LOG, its output goes there instead."""
    argv = [str(arg) for arg in argv]
    if log is None:
        result = subprocess.run(argv, capture_output=True, text=True, timeout=120, **kwargs)
        output = result.stdout
    else:
        with open(log, "w") as stream:
            result = subprocess.run(argv, stdout=stream, stderr=subprocess.STDOUT, text=True, timeout=240, **kwargs)
        output = None
    if result.returncode != 0:
        raise Failure(f"'{' '.join(argv)}' failed with status {result.returncode}"
                      + (f" (see {log})" if log else f":\n{result.stderr}"))
    return output


def is_elf(path):
    with open(path, "rb") as stream:
        return stream.read(4) == b"\x7fELF"


def build_id(path):
    found = re.search(r"Build ID: ([0-9a-f]+)", run(["readelf", "-n", path]))
    return found[1] if found else None


@dataclass
class Layout:
    """An installed tree: ROOT is where it was staged ("" for none), the rest where the files
    belong on the user's machine."""
    tree: Path
    root: str
    prefix: str
    lv2_dir: str
    vst3_dir: str
    stripped: bool = False

    def __call__(self, path):
        return Path(self.root + path)


@pytest.fixture(scope="module")
def artefacts():
    """The build's files, by the variables ctest names them in."""
    require_tools("cmake", "cpack", "dpkg", "dpkg-deb", "dpkg-shlibdeps", "objdump", "readelf", "ldconfig",
                  "desktop-file-validate", "man", "lintian")
    found = {variable: Path(os.environ.get(variable, "")) for variable in
             ("OSTREL_BUILD_DIR", "OSTREL_PACKAGING_DIR", "OSTREL_LV2_BUNDLE", "OSTREL_VST3_BUNDLE",
              *PROGRAMS.values())}
    missing = [f"{variable}='{path}'" for variable, path in found.items() if not str(path) or not path.exists()]
    if missing or not os.environ.get("OSTREL_INSTALL_HOME") or not os.environ.get("OSTREL_VERSION"):
        pytest.fail(f"build first and run through ctest: missing {', '.join(missing) or 'the home or version'}")
    return found


@pytest.fixture(scope="module")
def layouts(module_session, artefacts):
    """The three installs, made once."""
    work = module_session.work
    home = os.environ["OSTREL_INSTALL_HOME"]
    built = artefacts["OSTREL_BUILD_DIR"]

    # Every install rewrites the build's list of installed files, which a user may need to undo a
    # real install; it is put back as it was.
    manifest = built / "install_manifest.txt"
    kept = manifest.read_bytes() if manifest.exists() else None

    try:
        module_session.stage = "installing system-wide under a prefix"
        system = work / "system"
        run(["cmake", "--install", built, "--prefix", system], work / "install-system.log")

        module_session.stage = "installing for one user"
        staged = work / "user"
        run(["cmake", "--install", built, "--prefix", f"{home}/.local"], work / "install-user.log",
            env=dict(os.environ, DESTDIR=str(staged)))

        module_session.stage = "building the Debian package"
        module_session.step(module_session.stage)
        run(["cpack", "--config", built / "CPackConfig.cmake", "-B", work / "deb"], work / "cpack.log")
        packages = sorted((work / "deb").glob("*.deb"))
        if not packages:
            raise Failure(f"cpack made no .deb (see {work / 'cpack.log'})")
        run(["dpkg-deb", "-x", packages[0], work / "deb" / "root"])
    finally:
        if kept is None:
            manifest.unlink(missing_ok=True)
        else:
            manifest.write_bytes(kept)

    module_session.stage = ""
    return {"prefix": Layout(system, "", str(system), f"{system}/lib/lv2", f"{system}/lib/vst3"),
            "user": Layout(staged, str(staged), f"{home}/.local", f"{home}/.lv2", f"{home}/.vst3"),
            "package": Layout(work / "deb" / "root", str(work / "deb" / "root"), "/usr", "/usr/lib/lv2",
                              "/usr/lib/vst3", stripped=True),
            "deb": packages[0]}


def expected_files(layout, artefacts):
    """Every file the layout must hold, with the build's file it must come from, or None."""
    prefix, made = layout.prefix, artefacts["OSTREL_PACKAGING_DIR"]
    expected = {f"{prefix}/bin/{program}": artefacts[variable] for program, variable in PROGRAMS.items()}
    expected.update({f"{prefix}/share/man/man1/{program}.1.gz": made / f"{program}.1.gz" for program in PROGRAMS})
    expected.update({f"{prefix}/share/doc/ostrel-tuner/{name}": made / name for name in ("copyright", "changelog.gz")})
    expected.update({f"{prefix}/share/applications/{APP_ID}.desktop": None,
                     f"{prefix}/share/icons/hicolor/scalable/apps/{APP_ID}.svg": None,
                     f"{prefix}/share/icons/hicolor/256x256/apps/{APP_ID}.png": None})

    for bundle, folder in ((artefacts["OSTREL_LV2_BUNDLE"], layout.lv2_dir),
                           (artefacts["OSTREL_VST3_BUNDLE"], layout.vst3_dir)):
        expected.update({f"{folder}/{bundle.name}/{file.relative_to(bundle)}": file
                         for file in bundle.rglob("*") if file.is_file()})
    return expected


def check_same_build(built, installed, stripped):
    """Identical to the build's file; in the package, an ELF file is that file stripped, so it has
    the same build ID and no symbol table."""
    if not (stripped and is_elf(built)):
        assert installed.read_bytes() == built.read_bytes(), f"{installed} differs from the build's {built}"
        return
    assert build_id(installed) == build_id(built) is not None, f"{installed} is not the build's {built}"
    assert ".symtab" not in run(["readelf", "-S", "-W", installed]), f"{installed} is not stripped"


@pytest.mark.parametrize("name", ["prefix", "user", "package"])
def test_installs_where_desktops_hosts_and_man_look(layouts, artefacts, name):
    layout = layouts[name]
    expected = expected_files(layout, artefacts)

    for path, built in expected.items():
        assert layout(path).is_file(), f"{name}: {path} was not installed"
        if built is not None:
            check_same_build(built, layout(path), layout.stripped)

    unexpected = sorted(str(file)[len(layout.root):] for file in layout.tree.rglob("*")
                        if file.is_file() and str(file)[len(layout.root):] not in expected)
    assert not unexpected, f"{name}: unexpected files were installed: {unexpected}"

    for program in PROGRAMS:
        assert os.access(layout(f"{layout.prefix}/bin/{program}"), os.X_OK), f"{name}: {program} is not executable"
        # man looks beside each folder on PATH: <prefix>/bin's pages are in <prefix>/share/man.
        env = {key: value for key, value in os.environ.items() if key != "MANPATH"}
        env["PATH"] = f"{layout(layout.prefix + '/bin')}:{env.get('PATH', '/usr/bin:/bin')}"
        found = run(["man", "-w", program], env=env).strip()
        assert found == str(layout(f"{layout.prefix}/share/man/man1/{program}.1.gz")), \
            f"{name}: man finds the page of {program} at '{found}'"

    entry = layout(f"{layout.prefix}/share/applications/{APP_ID}.desktop")
    run(["desktop-file-validate", entry])
    lines = entry.read_text().splitlines()
    assert f'Exec="{layout.prefix}/bin/ostrel-tuner"' in lines, \
        f"{entry} does not start {layout.prefix}/bin/ostrel-tuner"
    assert f"Icon={APP_ID}" in lines, f"{entry} does not name the icon {APP_ID}"


def test_debian_package_fields_and_changelog(layouts):
    deb, version = layouts["deb"], os.environ["OSTREL_VERSION"]
    for field, wanted in (("Package", "ostrel-tuner"), ("Version", version),
                          ("Architecture", run(["dpkg", "--print-architecture"]).strip())):
        value = run(["dpkg-deb", "-f", deb, field]).strip()
        assert value == wanted, f"the package's {field} is '{value}', not '{wanted}'"

    changelog = layouts["package"]("/usr/share/doc/ostrel-tuner/changelog.gz")
    newest = gzip.decompress(changelog.read_bytes()).decode().partition("\n")[0]
    assert newest.startswith(f"ostrel-tuner ({version})"), f"the changelog's newest entry is '{newest}', not {version}"


def packages_of_sonames(sonames):
    """The package that holds each library, by its soname, as the loader would find it; dpkg reads
    its whole database for each query, so there is one query for all."""
    paths = {}
    for line in run(["ldconfig", "-p"]).splitlines():
        fields = line.split()
        if fields and fields[0] in sonames and "x86-64" in line:
            paths.setdefault(fields[0], fields[-1])

    # With merged /usr, dpkg may know a file under either name.
    candidates = {soname: (path, os.path.realpath(path), "/usr" + path, path.removeprefix("/usr"))
                  for soname, path in paths.items()}
    owners = {}
    queried = subprocess.run(["dpkg", "-S", *{name for names in candidates.values() for name in names}],
                             capture_output=True, text=True, timeout=120)
    for line in queried.stdout.splitlines():
        owner, separator, path = line.partition(": ")
        if separator and not line.startswith("diversion "):
            owners[path] = owner.split(",")[0].split(":")[0].strip()

    return {soname: next((owners[name] for name in names if name in owners), None)
            for soname, names in candidates.items()}


def test_depends_names_every_library_used(layouts):
    package = layouts["package"]
    depends = run(["dpkg-deb", "-f", layouts["deb"], "Depends"]).strip()
    print(f"install: Depends: {depends}")

    sonames = set()
    for file in package.tree.rglob("*"):
        if file.is_file() and is_elf(file):
            sonames.update(line.split()[1] for line in run(["objdump", "-p", file]).splitlines()
                           if line.split()[:1] == ["NEEDED"])
    assert sonames, "no ELF file in the package links any library"

    # One package name each, without versions; either side of an alternative counts.
    depended_on = {alternative.split()[0] for alternative in re.split(r"[,|]", depends) if alternative.strip()}

    owners = packages_of_sonames(sonames | set(OPENED_AT_RUN_TIME))
    for soname in sorted(sonames | set(OPENED_AT_RUN_TIME)):
        owner = owners.get(soname)
        assert owner, f"no installed package provides {soname}"
        assert owner in depended_on, f"Depends does not name {owner}, which provides {soname}"


@pytest.mark.parametrize("program", PROGRAMS)
def test_manual_page_renders(layouts, artefacts, program):
    page = layouts["package"](f"/usr/share/man/man1/{program}.1.gz")
    # ASCII and a wide line, so that options come out whole, as typed.
    text = run(["man", "-E", "ascii", "-l", page], env=dict(os.environ, MANWIDTH="1000", LC_ALL="C.UTF-8"))
    name = re.search(r"^NAME\n\s+(\S+) - \S", text, re.MULTILINE)
    assert name and name[1] == program, f"the page of {program} has no NAME line for it:\n{text[:400]}"
    assert f"{program} {os.environ['OSTREL_VERSION']}" in text, f"the page of {program} does not give its version"

    # A tool's page is made from its --help, whatever that says: every option it lists is there.
    if program in TOOLS:
        helped = subprocess.run([artefacts[PROGRAMS[program]], "--help"], capture_output=True, text=True, timeout=30)
        options = set(re.findall(r"--[A-Za-z][\w-]*", helped.stdout + helped.stderr))
        assert options, f"{program} --help lists no options"
        missing = sorted(option for option in options if option not in text)
        assert not missing, f"the page of {program} lacks {missing}"


def test_lintian_finds_no_errors(layouts):
    result = subprocess.run(["lintian", "--no-cfg", layouts["deb"]], capture_output=True, text=True, timeout=240)
    tags = result.stdout.splitlines()
    for line in tags:
        print(f"lintian: {line}")
    errors = [line for line in tags if line.startswith("E:")]
    assert not errors, "lintian finds errors in the package:\n" + "\n".join(errors)
    assert result.returncode == 0, f"lintian failed with status {result.returncode}:\n{result.stderr}"
    print(f"lintian: no errors, {sum(line.startswith('W:') for line in tags)} warnings")
