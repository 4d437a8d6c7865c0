#!/usr/bin/env bash
# Runs the offline analyser on generated audio files and checks its readings and exit statuses.
# Usage: analyser_tests.sh ANALYSER readings|errors|reports
set -uo pipefail
export LC_ALL=C

analyser="$1"
group="$2"
sox="${SOX:-sox}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0

fail()
{
    echo "FAIL [$1]: $2" >&2
    failures=$((failures + 1))
}

frame_size=4096

# name | file | sox output format | sox signal | analyser options | expected midi | expected note
#      | cents tolerance | decimation factor | the tone's exact frequency
# Every frame of a steady tone must give the same note, within the tolerance of the cents that
# the exact frequency implies, and the frames must start one decimated frame apart.
reading_cases=(
    "A440 mono 48k|a440.wav|-r 48000 -c 1 -b 24|synth 2 sine 440 vol 0.5||69|A4|0.2|1|440"
    "A440 stereo 96k decimated|a440-96k.wav|-r 96000 -c 2 -b 24|synth 2 sine 440 vol 0.5||69|A4|0.2|2|440"
    "A440 mono 44.1k, 16-bit|a440-44k.wav|-r 44100 -c 1 -b 16|synth 2 sine 440 vol 0.5||69|A4|0.2|1|440"
    "A440 stereo 192k decimated by 4|a440-192k.wav|-r 192000 -c 2 -b 24|synth 2 sine 440 vol 0.5||69|A4|0.2|4|440"
    "A440 on the third of three channels|a440-3ch.wav|-r 48000 -c 3 -b 24|synth 2 sine 440 vol 0.5 remix 0 0 1||69|A4|0.2|1|440"
    "A440 as FLAC|a440.flac|-r 48000 -c 1 -b 24|synth 2 sine 440 vol 0.5||69|A4|0.2|1|440"
    "A440 as lossy Ogg Vorbis|a440.ogg|-r 48000 -c 2|synth 2 sine 440 vol 0.5||69|A4|0.5|1|440"
    "A440 as AIFF|a440.aiff|-r 48000 -c 2 -b 16|synth 2 sine 440 vol 0.5||69|A4|0.2|1|440"
    "A432 against --ref 432|a432.wav|-r 48000 -c 1 -b 24|synth 2 sine 432 vol 0.5|--ref 432|69|A4|0.2|1|432"
    "A430 against the lowest reference|a430.wav|-r 48000 -c 1 -b 24|synth 2 sine 430 vol 0.5|--ref 430|69|A4|0.2|1|430"
    "A450 against the highest reference|a450.wav|-r 48000 -c 1 -b 24|synth 2 sine 450 vol 0.5|--ref 450.0|69|A4|0.2|1|450"
    "445 Hz reads sharp of A4|s445.wav|-r 48000 -c 1 -b 24|synth 2 sine 445 vol 0.5||69|A4|0.3|1|445"
    "436 Hz reads flat of A4|f436.wav|-r 48000 -c 1 -b 24|synth 2 sine 436 vol 0.5||69|A4|0.3|1|436"
    "low E2 with four harmonics|e2.wav|-r 48000 -c 1 -b 24|synth 2 sine 82.40689 sine 164.81378 sine 247.22067 sine 329.62756 remix 1v0.4,2v0.2,3v0.13,4v0.1||40|E2|0.2|1|82.40689"
    "C#5 at 48k|cs5.wav|-r 48000 -c 1 -b 24|synth 2 sine 554.3653 vol 0.5||73|C#5|0.3|1|554.3653"
)

run_reading_case()
{
    local name="$1" file="$2" format="$3" signal="$4" options="$5" midi="$6" note="$7" tolerance="$8" factor="$9" frequency="${10}"
    local path="$work/$file"

    # shellcheck disable=SC2086
    if ! "$sox" -n $format "$path" $signal > "$work/sox.err" 2>&1; then
        fail "$name" "sox could not make the file: $(cat "$work/sox.err")"
        return
    fi

    local rate samples
    rate="$("$sox" --i -r "$path")"
    samples="$("$sox" --i -s "$path")"

    local status=0
    # shellcheck disable=SC2086
    "$analyser" $options "$path" > "$work/out.txt" 2> "$work/err.txt" || status=$?

    if [[ $status -ne 0 ]]; then
        fail "$name" "exit status $status, stderr: $(cat "$work/err.txt")"
        return
    fi

    if [[ -s "$work/err.txt" ]]; then
        fail "$name" "unexpected stderr: $(cat "$work/err.txt")"
    fi

    local reference=440
    [[ "$options" =~ --ref\ ([0-9.]+) ]] && reference="${BASH_REMATCH[1]}"

    local problems
    problems="$(awk -v midi="$midi" -v note="$note" -v tol="$tolerance" -v rate="$rate" -v samples="$samples" \
                    -v factor="$factor" -v frame_size="$frame_size" -v freq="$frequency" -v ref="$reference" '
        function abs (x) { return x < 0 ? -x : x }
        BEGIN {
            expected_frames = int (int (samples / factor) / frame_size)
            expected_cents = 1200 * log (freq / ref) / log (2) - 100 * (midi - 69)
        }
        {
            if (NF != 7) { print "line " NR " has " NF " columns: " $0; next }
            if ($1 != NR - 1) print "line " NR " numbers frame " $1
            start = (NR - 1) * frame_size * factor / rate
            if (abs ($2 - start) > 1e-6) print "frame " $1 " starts at " $2 ", expected " sprintf ("%.6f", start)
            if ($5 != midi || $7 != note) print "frame " $1 " reads " $5 " " $7 ", expected " midi " " note
            else if (abs ($6 - expected_cents) > tol) print "frame " $1 " is " $6 " cents, expected " sprintf ("%.2f", expected_cents) " within " tol
            if ($3 !~ /^[0-9]+\.[0-9][0-9][0-9][0-9]$/) print "frame " $1 " frequency " $3 " is not printed with 4 decimals"
            if ($4 !~ /^[01]\.[0-9][0-9][0-9][0-9][0-9][0-9]$/ || $4 > 1) print "frame " $1 " confidence " $4 " is not in 0..1 with 6 decimals"
            if ($6 !~ /^-?[0-9]+\.[0-9][0-9]$/) print "frame " $1 " cents " $6 " is not printed with 2 decimals"
        }
        END {
            if (NR != expected_frames) print NR " frames, expected " expected_frames
        }' "$work/out.txt")"

    if [[ -n "$problems" ]]; then
        fail "$name" "$(head -5 <<< "$problems")"
    fi
}

# A reference off the 0.1 Hz grid reads exactly as the grid value the parameter snaps it to.
run_snapping_case()
{
    local name="reference snaps to the 0.1 Hz grid"
    local path="$work/snap.wav"
    "$sox" -n -r 48000 -c 1 -b 24 "$path" synth 1 sine 440 vol 0.5

    "$analyser" --ref 432.04 "$path" > "$work/snapped.txt" 2>&1
    "$analyser" --ref 432 "$path" > "$work/grid.txt" 2>&1
    "$analyser" --ref 432.06 "$path" > "$work/next.txt" 2>&1

    if ! cmp -s "$work/snapped.txt" "$work/grid.txt"; then
        fail "$name" "432.04 reads unlike 432.0: $(head -1 "$work/snapped.txt") / $(head -1 "$work/grid.txt")"
    fi

    if cmp -s "$work/next.txt" "$work/grid.txt"; then
        fail "$name" "432.06 reads like 432.0, so it was not snapped up to 432.1"
    fi
}

# Silence never gives a reading: every column after the confidence is a dash.
run_silence_case()
{
    local name="silence has no reading"
    local path="$work/silence.wav"
    "$sox" -n -r 48000 -c 1 -b 16 "$path" trim 0 1

    local status=0
    "$analyser" "$path" > "$work/out.txt" 2> "$work/err.txt" || status=$?

    if [[ $status -ne 0 ]]; then
        fail "$name" "exit status $status"
        return
    fi

    local problems
    problems="$(awk -v frame_size="$frame_size" '
        { if ($3 != "0.0000" || $5 != "-" || $6 != "-" || $7 != "-" || NF != 7) print "frame line: " $0 }
        END { if (NR != int (48000 / frame_size)) print NR " frames, expected " int (48000 / frame_size) }' "$work/out.txt")"

    [[ -n "$problems" ]] && fail "$name" "$(head -5 <<< "$problems")"
}

# A file shorter than one frame yields no lines at all, and still succeeds.
run_short_file_case()
{
    local name="part-frame file prints nothing"
    local path="$work/short.wav"
    "$sox" -n -r 48000 -c 1 -b 16 "$path" synth 4095s sine 440 vol 0.5

    local status=0
    "$analyser" "$path" > "$work/out.txt" 2> "$work/err.txt" || status=$?

    [[ $status -ne 0 ]] && fail "$name" "exit status $status"
    [[ -s "$work/out.txt" ]] && fail "$name" "printed: $(head -3 "$work/out.txt")"
}

# --bench prints two lines and no readings: the frame count, the audio's length and the median
# pass, then the throughput. Only the arithmetic between them is checked, never the speed.
run_bench_case()
{
    local name="--bench prints the throughput"
    local path="$work/bench.wav"
    "$sox" -n -r 48000 -c 2 -b 24 "$path" synth 2 sine 440 vol 0.5

    local status=0
    "$analyser" --bench "$path" > "$work/out.txt" 2> "$work/err.txt" || status=$?

    if [[ $status -ne 0 ]]; then
        fail "$name" "exit status $status, stderr: $(cat "$work/err.txt")"
        return
    fi

    [[ -s "$work/err.txt" ]] && fail "$name" "unexpected stderr: $(cat "$work/err.txt")"

    local problems
    problems="$(awk -v frames="$((96000 / frame_size))" '
        function near (a, b) { return (a - b) <= 0.001 * b + 0.1 && (b - a) <= 0.001 * b + 0.1 }
        NR == 1 {
            if ($0 !~ /^[0-9]+ frames, [0-9]+\.[0-9][0-9][0-9] s of audio at [0-9]+ Hz, analysed in [0-9]+\.[0-9][0-9][0-9][0-9] ms \(median of [0-9]+ passes\)$/)
                print "first line reads: " $0
            if ($1 != frames) print $1 " frames, expected " frames
            if ($3 != "2.000" || $8 != "48000") print "audio " $3 " s at " $8 " Hz, expected 2.000 s at 48000 Hz"
            seconds = $12 / 1000; passes = $16
            if (seconds <= 0) print "a pass took " seconds " s"
            if (passes < 3) print "only " passes " passes"
        }
        NR == 2 {
            if ($0 !~ /^[0-9]+\.[0-9] frames per second, [0-9]+\.[0-9]x real time$/) print "second line reads: " $0
            multiple = $5; sub (/x$/, "", multiple)
            if (seconds > 0 && ! near ($1, frames / seconds)) print $1 " frames per second, expected " frames / seconds
            if (seconds > 0 && ! near (multiple, 2 / seconds)) print multiple "x real time, expected " 2 / seconds
        }
        END { if (NR != 2) print NR " lines, expected 2" }' "$work/out.txt")"

    [[ -n "$problems" ]] && fail "$name" "$(head -5 <<< "$problems")"
}

# name | expected status | stream that must hold exactly one line (stderr) or the usage (usage)
#      | arguments, with FILE, TEXT and MISSING standing for a good file, a text file named .wav
#        and a path that does not exist
error_cases=(
    "no arguments|2|usage|"
    "missing file|1|one line|MISSING"
    "text file named .wav|1|one line|TEXT"
    "folder instead of a file|1|one line|DIR"
    "reference below range|2|one line|--ref 429.9 FILE"
    "reference above range|2|one line|--ref 450.1 FILE"
    "reference not a number|2|one line|--ref abc FILE"
    "reference with a unit|2|one line|--ref 432Hz FILE"
    "reference infinite|2|one line|--ref inf FILE"
    "reference without a value|2|one line|FILE --ref"
    "unknown option|2|one line|--frobnicate FILE"
    "format unknown|2|one line|--format xml FILE"
    "transpose not whole|2|one line|--transpose 1.5 FILE"
    "transpose too far|2|one line|--transpose 25 FILE"
    "transpose without a value|2|one line|FILE --transpose"
    "no jobs|2|one line|--jobs 0 FILE"
    "jobs not a number|2|one line|--jobs many FILE"
    "picture in a missing folder|4|one error|--plot NOFOLDER FILE"
    "options but no file|2|one line|--ref 440"
    "--bench but no file|2|one line|--bench"
    "--bench on a missing file|1|one line|--bench MISSING"
    "--bench on a text file|1|one line|--bench TEXT"
    "help|0|help|--help"
)

run_error_case()
{
    local name="$1" expected="$2" check="$3" arguments="$4"
    local args=()
    local word

    for word in $arguments; do
        case "$word" in
            FILE) args+=("$work/good.wav") ;;
            TEXT) args+=("$work/text.wav") ;;
            MISSING) args+=("$work/does-not-exist.wav") ;;
            DIR) args+=("$work/folder.wav") ;;
            NOFOLDER) args+=("$work/no-such-folder/take.png") ;;
            *) args+=("$word") ;;
        esac
    done

    local status=0
    "$analyser" "${args[@]}" > "$work/out.txt" 2> "$work/err.txt" || status=$?

    if [[ $status -ne $expected ]]; then
        fail "$name" "exit status $status, expected $expected; stderr: $(cat "$work/err.txt")"
        return
    fi

    case "$check" in
        "one line")
            local lines
            lines="$(wc -l < "$work/err.txt")"
            [[ $lines -ne 1 ]] && fail "$name" "stderr has $lines lines, expected 1: $(cat "$work/err.txt")"
            [[ -s "$work/out.txt" ]] && fail "$name" "stdout is not empty: $(head -3 "$work/out.txt")"
            ;;
        "one error")
            local lines
            lines="$(wc -l < "$work/err.txt")"
            [[ $lines -ne 1 ]] && fail "$name" "stderr has $lines lines, expected 1: $(cat "$work/err.txt")"
            ;;
        usage)
            grep -q "^Usage:" "$work/err.txt" || fail "$name" "no usage on stderr: $(cat "$work/err.txt")"
            [[ -s "$work/out.txt" ]] && fail "$name" "stdout is not empty"
            ;;
        help)
            grep -q "^Usage:" "$work/out.txt" || fail "$name" "no usage on stdout"
            grep -q "frame start_seconds frequency_hz confidence midi_note cents note" "$work/out.txt" \
                || fail "$name" "the column names are missing"
            local option
            for option in --bench --notes --format --plot --transpose --jobs; do
                grep -q -- "$option" "$work/out.txt" || fail "$name" "$option is not described"
            done
            grep -q "changes only the names" "$work/out.txt" || fail "$name" "--transpose does not say it leaves the cents alone"
            grep -q "drift_cents_per_second" "$work/out.txt" || fail "$name" "the field names are missing"
            [[ -s "$work/err.txt" ]] && fail "$name" "stderr is not empty: $(cat "$work/err.txt")"
            ;;
    esac
}

# Two good files around a text file named .wav: the good ones are reported in the order given,
# each exactly as alone, whatever the number of jobs, and the exit status says one failed.
run_several_files_case()
{
    local name="several files, one broken"
    "$sox" -n -r 48000 -c 1 -b 24 "$work/first.wav" synth 1 sine 440 vol 0.5
    "$sox" -n -r 44100 -c 2 -b 16 "$work/second.wav" synth 1.5 sine 554.3653 vol 0.5
    echo "this is not audio" > "$work/broken.wav"

    {
        echo "==> $work/first.wav <=="
        "$analyser" "$work/first.wav"
        echo
        echo "==> $work/second.wav <=="
        "$analyser" "$work/second.wav"
    } > "$work/expected.txt"

    local jobs
    for jobs in 1 3; do
        local status=0
        "$analyser" --jobs "$jobs" "$work/first.wav" "$work/broken.wav" "$work/second.wav" > "$work/out.txt" 2> "$work/err.txt" || status=$?

        [[ $status -ne 1 ]] && fail "$name" "--jobs $jobs: exit status $status, expected 1"
        cmp -s "$work/out.txt" "$work/expected.txt" \
            || fail "$name" "--jobs $jobs: the reports differ from the files' own: $(diff "$work/expected.txt" "$work/out.txt" | head -5)"

        if [[ "$(wc -l < "$work/err.txt")" -ne 1 ]] || ! grep -q "broken.wav" "$work/err.txt"; then
            fail "$name" "--jobs $jobs: stderr is not one line about broken.wav: $(cat "$work/err.txt")"
        fi
    done

    local status=0
    "$analyser" "$work/first.wav" "$work/second.wav" > /dev/null 2> "$work/err.txt" || status=$?
    [[ $status -ne 0 ]] && fail "$name" "two good files: exit status $status"
    [[ -s "$work/err.txt" ]] && fail "$name" "two good files: stderr not empty although it is no terminal: $(cat "$work/err.txt")"
}

# A scale played through the real processor: C4 10 cents sharp, E4 8 cents flat and G4 in tune,
# a second each with rests between. The JSON must validate and name those notes and verdicts.
run_scale_report_case()
{
    local name="scale report"
    local path="$work/scale.wav"
    "$sox" -n -r 48000 -c 1 -b 24 "$path" synth 1 sine 263.1412 vol 0.5 pad 0 0.3 : \
        synth 1 sine 328.1081 vol 0.5 pad 0 0.3 : synth 1 sine 391.9954 vol 0.5

    local status=0
    "$analyser" --format json "$path" > "$work/scale.json" 2> "$work/err.txt" || status=$?
    [[ $status -ne 0 ]] && { fail "$name" "exit status $status: $(cat "$work/err.txt")"; return; }

    python3 -m json.tool "$work/scale.json" > /dev/null 2> "$work/json.err" || fail "$name" "JSON does not validate: $(cat "$work/json.err")"

    local problems
    problems="$(python3 - "$work/scale.json" <<'PYTHON'
import json, sys
report = json.load(open(sys.argv[1]))
expected = [("C4", 10.0, "SHARP"), ("E4", -8.0, "FLAT"), ("G4", 0.0, "IN TUNE")]
events = [event for event in report["events"] if event["frames"] > 1]
if [event["note"] for event in events] != [note for note, _, _ in expected]:
    print("events", [(event["note"], event["frames"]) for event in report["events"]])
for event, (note, cents, verdict) in zip(events, expected):
    if abs(event["median_cents"] - cents) > 0.3 or event["verdict"] != verdict:
        print(note, "reads", event["median_cents"], event["verdict"], "expected", cents, verdict)
    if abs(event["duration_seconds"] - 1.0) > 0.2:
        print(note, "lasts", event["duration_seconds"])
if len(report["frames"]) == 0 or report["frames"][-1]["note"] != "G4":
    print("frames end with", report["frames"][-1:] )
summary = report["summary"]
if summary["furthest_off"][:2] != ["C4", "E4"]:
    print("furthest off", summary["furthest_off"])
if abs(summary["in_tune_share"] - 1.0 / 3.0) > 0.05:
    print("in tune share", summary["in_tune_share"])
PYTHON
)"
    [[ -n "$problems" ]] && fail "$name" "$problems"

    # The same take for a B-flat instrument: names a tone up, cents and numbers unchanged.
    "$analyser" "$path" > "$work/concert.txt"
    "$analyser" --transpose +2 "$path" > "$work/written.txt"
    problems="$(paste -d ' ' "$work/concert.txt" "$work/written.txt" | awk '
        $1 != $8 || $5 != $12 || $6 != $13 { print "line " NR " changed more than the name: " $0 }
        $7 == "C4" && $14 != "D4" { print "line " NR ": C4 reads " $14 " for a B-flat instrument" }
        $7 == "-" && $14 != "-" { print "line " NR ": a frame with no note got the name " $14 }')"
    [[ -n "$problems" ]] && fail "$name" "$(head -3 <<< "$problems")"

    "$analyser" --notes "$path" > "$work/notes.txt"
    grep -Eq "^ +0\.000 +1\.[0-9]+  C4 +\+10\.[0-9] .*SHARP$" "$work/notes.txt" || fail "$name" "--notes has no C4 line: $(cat "$work/notes.txt")"
    grep -q "^Furthest off: C4 +10" "$work/notes.txt" || fail "$name" "--notes has no furthest-off line"

    "$analyser" --format csv "$path" "$work/first.wav" > "$work/out.csv"
    [[ "$(grep -c '^file,' "$work/out.csv")" -eq 8 ]] || fail "$name" "CSV of two files has not four tables each: $(grep '^file,' "$work/out.csv")"

    "$analyser" --format json --notes "$path" "$work/first.wav" > "$work/two.json"
    python3 -c 'import json, sys; reports = json.load(open(sys.argv[1])); assert [len(r["events"]) > 0 and "frames" not in r for r in reports] == [True, True], reports' \
        "$work/two.json" 2> "$work/json.err" || fail "$name" "JSON of two files is not a list of two reports: $(tail -1 "$work/json.err")"
}

# Pictures: one for one file, one per file for several, each a PNG of the documented height.
run_plot_case()
{
    local name="pictures"
    "$analyser" --plot "$work/take.png" "$work/scale.wav" > /dev/null 2> "$work/err.txt" || fail "$name" "exit status $?: $(cat "$work/err.txt")"
    "$analyser" --notes --plot "$work/many.png" "$work/scale.wav" "$work/first.wav" > /dev/null 2> "$work/err.txt" || fail "$name" "several: exit status $?"

    local picture size
    for picture in take.png many-scale.png many-first.png; do
        size="$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(24)
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
print(*struct.unpack(">II", data[16:24]))' "$work/$picture" 2>&1)"
        [[ "$size" =~ ^([0-9]+)\ 480$ && ${BASH_REMATCH[1]} -ge 800 ]] || fail "$name" "$picture: $size"
    done
}

case "$group" in
    reports)
        run_several_files_case
        run_scale_report_case
        run_plot_case
        ;;
    readings)
        for entry in "${reading_cases[@]}"; do
            IFS='|' read -r c_name c_file c_format c_signal c_options c_midi c_note c_tolerance c_factor c_frequency <<< "$entry"
            run_reading_case "$c_name" "$c_file" "$c_format" "$c_signal" "$c_options" "$c_midi" "$c_note" "$c_tolerance" "$c_factor" "$c_frequency"
        done
        run_snapping_case
        run_silence_case
        run_short_file_case
        run_bench_case
        ;;
    errors)
        "$sox" -n -r 48000 -c 1 -b 16 "$work/good.wav" synth 0.5 sine 440 vol 0.5
        echo "this is not audio" > "$work/text.wav"
        mkdir "$work/folder.wav"

        for entry in "${error_cases[@]}"; do
            IFS='|' read -r c_name c_status c_check c_arguments <<< "$entry"
            run_error_case "$c_name" "$c_status" "$c_check" "$c_arguments"
        done
        ;;
    *)
        echo "unknown group '$group'" >&2
        exit 2
        ;;
esac

if [[ $failures -ne 0 ]]; then
    echo "$failures case(s) failed in group $group" >&2
    exit 1
fi

echo "all $group cases passed"
