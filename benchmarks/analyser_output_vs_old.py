"""Times the analyser's output over long takes of silence against an older build, side by side in
one run: text frames, CSV frames and --notes, for takes of 30, 60 and 120 minutes at 48 kHz. Prints
each run's CPU time (user and system, which a busy machine disturbs less than wall time) and peak
memory, and how many times faster the new build is.

Usage: analyser_output_vs_old.py OLD_ANALYSER NEW_ANALYSER [MINUTES...]"""

import os
import subprocess
import sys
import tempfile


def run(analyser, options, path):
    """CPU seconds and peak resident MiB of one run, its output thrown away."""
    with open(os.devnull, "wb") as null:
        process = subprocess.Popen([analyser, *options, path], stdout=null, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
    if status != 0:
        raise SystemExit(f"{analyser} {' '.join(options)} {path} failed: {process.stderr.read().decode()}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def main():
    old, new = sys.argv[1:3]
    lengths = [int(minutes) for minutes in sys.argv[3:]] or [30, 60, 120]
    outputs = [("text", []), ("CSV", ["--format", "csv"]), ("--notes", ["--notes"])]

    print(f"{'minutes':>7}  {'output':<8} {'old CPU s':>9} {'new CPU s':>9} {'faster':>7} {'old MiB':>8} {'new MiB':>8}")
    with tempfile.TemporaryDirectory() as folder:
        for minutes in lengths:
            path = os.path.join(folder, f"silence-{minutes}.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", path, "trim", "0", str(minutes * 60)],
                           check=True)
            for name, options in outputs:
                old_seconds, old_memory = run(old, options, path)
                new_seconds, new_memory = run(new, options, path)
                print(f"{minutes:>7}  {name:<8} {old_seconds:9.2f} {new_seconds:9.2f} {old_seconds / new_seconds:6.1f}x"
                      f" {old_memory:8.0f} {new_memory:8.0f}", flush=True)
            os.remove(path)


if __name__ == "__main__":
    main()
