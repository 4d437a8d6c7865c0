#!/usr/bin/env python3
"""What the tuners cost as a user runs them: the built standalone app and Debian's gxtuner side by
side on one private Xvfb screen and one private JACK server (dummy backend, 48 kHz, 256 frames).
Prints each process's CPU over a window of SECONDS (25 by default), first with the inputs silent
and then with a steady 440 Hz tone played into both, the ratio of the two, and where the app's
time goes thread by thread (CPU and wake-ups per second), with the X server's share.

Run through benchmarks/gui_cpu_vs_gxtuner.sh, which finds the harness. Needs what the end-to-end
tests need (tools/install-deps.sh) and gxtuner, which only this benchmark uses: sudo apt-get
install gxtuner"""

import argparse
import os
import shutil
import sys
import time
from pathlib import Path

from ostrel_headless import (APP_TOOLS, Failure, Process, Settings, jack_ports, make_tone, require_tools,
                             run_quietly, run_tool, wait_until)

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def ticks(stat_path):
    """(name, user + system ticks) from a /proc stat file. The name may hold spaces and brackets
    ("Ostrel Tuner"), so the fields are counted from its last ')'."""
    stat = Path(stat_path).read_text()
    fields = stat[stat.rindex(")") + 2:].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return stat[stat.index("(") + 1:stat.rindex(")")], int(fields[11]) + int(fields[12])


def wake_ups(status_path):
    """How often a thread (or a whole process, counting its threads) has gone to sleep and been
    woken: on a virtual machine each wake-up costs tens of microseconds whatever the thread then
    does, so these counts explain most of an idle GUI's CPU."""
    for line in Path(status_path).read_text().splitlines():
        if line.startswith("voluntary_ctxt_switches:"):
            return int(line.split()[1])
    return 0


def thread_ticks(pid):
    """{tid: (name, ticks, wake-ups)} for every thread of PID."""
    found = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            found[task.name] = (*ticks(task / "stat"), wake_ups(task / "status"))
        except (OSError, ValueError):
            pass
    return found


def process_wake_ups(pid):
    return sum(wakes for _, _, wakes in thread_ticks(pid).values())


def measure(label, seconds, app, gxtuner, xvfb):
    """CPU of the app, gxtuner and Xvfb over the window, and the app's threads."""
    processes = (app, gxtuner, xvfb)
    before = [ticks(f"/proc/{process.pid}/stat")[1] for process in processes]
    wakes_before = [process_wake_ups(process.pid) for process in processes[:2]]
    threads_before = thread_ticks(app.pid)
    time.sleep(seconds)
    used = [ticks(f"/proc/{process.pid}/stat")[1] - start for process, start in zip(processes, before)]
    wakes = [process_wake_ups(process.pid) - start for process, start in zip(processes[:2], wakes_before)]
    threads_after = thread_ticks(app.pid)

    def percent(count):
        return 100.0 * count / TICKS_PER_SECOND / seconds

    app_used, gx_used, x_used = used
    ratio = f"{app_used / gx_used:.2f}" if gx_used > 0 else ("1.00" if app_used == 0 else "inf")
    print(f"{label}: Ostrel Tuner {percent(app_used):.2f} %, gxtuner {percent(gx_used):.2f} %, ratio {ratio}"
          f" (X server {percent(x_used):.2f} % for both; % of one core over {seconds:g} s)")

    print(f"    wake-ups per second: Ostrel Tuner {wakes[0] / seconds:.0f}, gxtuner {wakes[1] / seconds:.0f}")

    by_thread = {tid: (count - threads_before.get(tid, ("", 0, 0))[1], woken - threads_before.get(tid, ("", 0, 0))[2])
                 for tid, (_, count, woken) in threads_after.items()}
    for tid in sorted(by_thread, key=lambda tid: -by_thread[tid][0]):
        used_ticks, woken = by_thread[tid]
        print(f"    thread {tid:>7} {threads_after[tid][0]:<16} {percent(used_ticks):6.2f} %"
              f" {woken / seconds:6.0f} wake-ups/s")


def main():
    parser = argparse.ArgumentParser(prog="benchmarks/gui_cpu_vs_gxtuner.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("app", help="the built standalone app")
    parser.add_argument("seconds", nargs="?", type=float, default=25)
    args = parser.parse_args()

    if not os.access(args.app, os.X_OK):
        parser.exit(2, f"cpu: '{args.app}' is not an executable\n")
    if shutil.which("gxtuner") is None:
        parser.exit(2, "cpu: gxtuner is the yardstick here and is not installed: sudo apt-get install gxtuner\n")

    def run(session):
        require_tools(*APP_TOOLS, "jack_connect")
        session.step("starting a private X server and JACK server")
        xvfb = session.xvfb()
        session.jack()
        home = session.work / "home"
        Settings(home).write_jack_setup()

        session.step(f"starting {args.app} and gxtuner")
        gxtuner = session.start(Process(["gxtuner"], session.work / "gxtuner.log",
                                        env=dict(os.environ, HOME=str(home))))
        app = session.app(args.app, home)
        app.wait_for_window(seconds=30)

        ports = wait_until(30, lambda: [port for port in jack_ports() or [] if port.startswith("gxtuner:")],
                           gxtuner, "gxtuner to register with JACK")
        inputs = [port for port in ports if "in" in port.lower()]
        if not inputs:
            raise Failure("gxtuner has no input port")

        # Both settle (fonts, first paints) before anything is counted.
        time.sleep(3)
        session.step(f"measuring {args.seconds:g} s with the inputs silent")
        measure("silent", args.seconds, app, gxtuner, xvfb)

        session.step(f"measuring {args.seconds:g} s with a 440 Hz tone")
        tone = session.player(make_tone(session.work / "tone.wav", 440, args.seconds + 15), app.INPUTS,
                              "ecasound.log")
        if run_quietly(["jack_connect", "ostrel-tone:out_1", inputs[0]]) is None:
            raise Failure("cannot connect the tone to gxtuner")
        time.sleep(3)
        measure("440 Hz", args.seconds, app, gxtuner, xvfb)
        tone.stop()

    return run_tool("cpu", run)


if __name__ == "__main__":
    sys.exit(main())
