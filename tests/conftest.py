"""What the tests of the real app share: where the built programs are, and a session per test
that stops everything it started and keeps its logs when the test fails."""

import os
from pathlib import Path

import pytest

import ostrel_headless


def built_path(variable, default=None):
    path = Path(os.environ.get(variable) or default or "")
    if not str(path) or not path.exists():
        pytest.fail(f"{variable} names no built program or bundle ('{path}'); build first, or run through ctest")
    return path


@pytest.fixture
def built():
    """Finds a built program or bundle, from the environment ctest sets, else in build/."""
    return built_path


@pytest.fixture
def app():
    return built_path("OSTREL_APP", ostrel_headless.BUILT_APP)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    report = (yield).get_result()
    if report.when == "call":
        item.passed_its_call = report.passed


def run_session(tag, passed):
    """A session for a fixture to yield: its files are kept, and its logs' ends printed, unless
    passed() says that what used it passed."""
    run = ostrel_headless.Session(tag)
    run.__enter__()
    yield run

    if passed():
        run.__exit__(None, None, None)
    else:
        failure = ostrel_headless.Failure("the test failed")
        run.__exit__(type(failure), failure, None)


@pytest.fixture
def session(request):
    tag = request.module.__name__.removeprefix("test_")
    yield from run_session(tag, lambda: getattr(request.node, "passed_its_call", False))


@pytest.fixture(scope="module")
def module_session(request):
    """One session for all the tests of a module, for work too slow to repeat in each."""
    tag = request.module.__name__.removeprefix("test_")
    failed_before = request.session.testsfailed
    yield from run_session(tag, lambda: request.session.testsfailed == failed_before)


def pytest_sessionfinish(session, exitstatus):
    """ctest reads 77 as skipped: a test whose host is not installed skips every case."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    skipped = reporter.stats.get("skipped", []) if reporter else []
    ran = [key for key in ("passed", "failed", "error") if reporter and reporter.stats.get(key)]
    if skipped and not ran and exitstatus == 0:
        session.exitstatus = 77
