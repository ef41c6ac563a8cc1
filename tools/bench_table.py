#!/usr/bin/env python3
"""Prints the benchmark results (Google Benchmark JSON files given as
arguments) as Markdown tables: for each benchmark its median, its spread
(standard deviation and the range from fastest to slowest run) and its goal;
then, if present, the renderer choices on X11 with the median and range of
each figure."""
import json
import sys

# Benchmark name -> (what it measures, goal in the benchmark's own unit).
ROWS = {
    "BM_BackgroundBlit": ("One full-screen blit of the background (the floor)", None),
    "BM_TypicalFrame": ("Typical match frame: COM_Input + COM_Update + COM_Draw", 300),
    "BM_HeaviestDrawFrame": ("Heaviest frame: full arena, both dead with all overlays, full console", 2000),
    "BM_HeaviestUpdateFrame": ("Heaviest running-round frame: 256 bullets moving, 100 power-ups", 2000),
    "BM_NewRound": ("New round (COM_NewRound: all pictures, sounds, music reloaded)", 20),
    "BM_StartToFirstFlip": ("Process start to the first flipped frame (-nosplash, dummy drivers)", 250),
    "BM_FlipX11": ("SDL_Flip in Xvfb (24-bit server, 16-bit game screen, in a window, the game's renderer)", None),
}
MEMORY = ("BM_MatchPeakMemory", "peak_rss_MB", "Peak resident memory, 300-frame bot match", 40)
RENDERER = "BM_RendererX11"
RENDERER_ORDER = ("opengl", "software", "framebuffer")

# Figures that are counters of recorded matches: (run name, counter,
# what it measures, unit, goal as "<= N" or ">= N", or None to report).
COUNTERS = [
    ("BM_VerifyLoop", "frames_per_cpu_s", "Verify: frames per second of processor time (10,000-frame recording)",
     "frames/s", ">= 20000"),
    ("BM_VerifyLoop", "frames_per_s", "Verify: frames per second of wall clock", "frames/s", None),
    ("BM_VerifyProgram", "frames_per_s", "Verify, the whole program with its start-up", "frames/s", None),
    ("BM_Checksum", None, "State checksum, one frame", "us", "<= 20"),
    ("BM_CpuShareRecording/dummy", "cpu_percent", "Recording at 25 frames/s, dummy video: share of one core",
     "%", "<= 10"),
    ("BM_CpuShareReplay/dummy", "cpu_percent", "Replaying at 25 frames/s, dummy video: share of one core",
     "%", "<= 10"),
    ("BM_CpuShareRecording/x11", "cpu_percent", "Recording at 25 frames/s in a window on Xvfb: share of one core",
     "%", "<= 10"),
    ("BM_CpuShareReplay/x11", "cpu_percent", "Replaying at 25 frames/s in a window on Xvfb: share of one core",
     "%", "<= 10"),
    ("BM_RecordingSize", "bytes_per_minute", "Recording size per minute of play", "bytes", "<= 100000"),
    ("BM_Snapshot", None, "Snapshot of the whole match state (7,032 bytes), processor time", "us", "<= 20"),
    ("BM_Restore", None, "Restore of a snapshot, processor time", "us", "<= 20"),
    ("BM_Correction/play", None, "Longest correction (10 frames back, all run again), processor time: mean",
     "ms", None),
    ("BM_Correction/play", "worst_ms", "Longest correction: the worst of 500", "ms", "<= 2"),
    ("BM_Correction/new_round", None, "Longest correction with a new round in it: mean", "ms", None),
    ("BM_Correction/new_round", "worst_ms", "Longest correction with a new round in it: the worst of 500", "ms",
     "<= 2"),
]
for level in range(1, 6):
    COUNTERS.append((f"BM_BotThinking/{level}", None,
                     f"Bot of level {level}: seeing and thinking, one frame (processor)", "us",
                     "<= 200" if level == 5 else None))
for pair, what in (("2_vs_1", "2 vs 1 (short rounds)"), ("3_vs_classic", "3 vs classic"),
                   ("5_vs_4", "5 vs 4 (long rounds)")):
    COUNTERS.append((f"BM_Tournament/{pair}", "frames_per_cpu_s",
                     f"Tournament {what}: frames per second of processor time", "frames/s", ">= 10000"))
COUNTERS.append(("BM_TournamentNewRound", None,
                 "Tournament: the frame that starts a new round (pictures reloaded)", "ms", None))

# The online matches: (counter, heading, how it is shown, goal) per column;
# a counter of -1 means the figure was not measured.
ONLINE_MATCH = [
    ("input_delay_frames", "Input delay (frames)", "{:.0f}", "≤ 1"),
    ("run_again_percent", "Frames run again", "{:.1f} %", "report"),
    ("longest_correction_frames", "Longest correction (frames)", "{:.0f}", "report"),
    ("worst_correction_ms", "Costliest correction (ms)", "{:.1f}", "≤ 2"),
    ("waited_percent", "Waiting", "{:.2f} %", "≤ 0.5 % to 150 ms"),
    ("sent_B_per_s_host", "Host sends (B/s)", "{:.0f}", "≤ 3000"),
    ("sent_B_per_s_join", "Joiner sends (B/s)", "{:.0f}", "≤ 3000"),
    ("cpu_percent", "Share of a core", "{:.1f} %", "< 10 %"),
]
ONLINE_STALL = [
    ("recovery_frames", "After a 3 s stop: frames to play as before", "{:.0f}", "≤ 50"),
    ("input_delay_at_end", "Input delay at the end", "{:.0f}", "report"),
]
WAYS = {"0": "rollback", "1": "lockstep"}


def aggregates(paths):
    """{benchmark: {aggregate: entry}} from all files; a renderer benchmark is
    keyed by (screen, mode, renderer)."""
    result = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for entry in data["benchmarks"]:
            if entry.get("run_type") != "aggregate":
                continue
            parts = entry["run_name"].split("/")
            key = tuple(parts[1:4]) if parts[0] == RENDERER else parts[0]
            result.setdefault(key, {})[entry["aggregate_name"]] = entry
    return result


def fmt(value):
    return f"{value:.3g}" if value < 100 else f"{value:.0f}"


def time_row(name, aggs):
    what, goal = ROWS[name]
    med, sd, lo, hi = (aggs[a] for a in ("median", "stddev", "min", "max"))
    unit = med["time_unit"]
    extra = ""
    if name == "BM_StartToFirstFlip":
        extra = f"; processor time {fmt(med['cpu_ms'])} ms"
    elif not name.startswith("BM_StartTo"):
        extra = f"; processor time {fmt(med['cpu_time'])} {unit}"
    return (f"| {what} | {fmt(med['real_time'])} {unit}{extra} | ± {fmt(sd['real_time'])} "
            f"({fmt(lo['real_time'])}–{fmt(hi['real_time'])}) | "
            f"{'≤ ' + str(goal) + ' ' + unit if goal else 'report'} |")


def memory_row(aggs):
    name, counter, what, goal = MEMORY
    med, sd, lo, hi = (aggs[a][counter] for a in ("median", "stddev", "min", "max"))
    return f"| {what} | {fmt(med)} MB | ± {fmt(sd)} ({fmt(lo)}–{fmt(hi)}) | ≤ {goal} MB |"


def runs(paths):
    """{run name without /iterations..., repeats...: entry}: the median of
    repeated benchmarks, else the single run."""
    result = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for entry in data["benchmarks"]:
            name = "/".join(p for p in entry["run_name"].split("/")
                            if not p.startswith(("iterations:", "repeats:", "manual_time", "real_time")))
            if entry.get("run_type") == "aggregate" and entry["aggregate_name"] != "median":
                continue
            result.setdefault(name, entry)
    return result


def counter_rows(paths):
    found = runs(paths)
    for name, counter, what, unit, goal in COUNTERS:
        entry = found.get(name)
        if not entry:
            continue
        value = entry[counter] if counter else entry["real_time"]
        goal_text = (goal.replace("<=", "≤").replace(">=", "≥") + " " + unit) if goal else "report"
        yield f"| {what} | {fmt(value)} {unit} | {goal_text} |"


def online_table(paths):
    found = runs(paths)
    rows = []
    for name, match in sorted(found.items()):
        parts = dict(p.split(":") for p in name.split("/")[1:] if ":" in p)
        if not name.startswith("BM_OnlineMatch/") or "rtt" not in parts:
            continue
        stall = found.get(name.replace("BM_OnlineMatch", "BM_OnlineStall"), {})
        cells = []
        for counter, _, shown, _ in ONLINE_MATCH:
            cells.append(shown.format(match[counter]) if match.get(counter, -1) >= 0 else "–")
        for counter, _, shown, _ in ONLINE_STALL:
            value = stall.get(counter)
            cells.append("never" if value == -1 else shown.format(value) if value is not None else "–")
        rows.append((int(parts["rtt"]), parts["mode"], cells))
    if not rows:
        return
    columns = ONLINE_MATCH + ONLINE_STALL
    print()
    print("| Round trip | Way | " + " | ".join(c[1] for c in columns) + " |")
    print("|---|---|" + "---|" * len(columns))
    for rtt, mode, cells in sorted(rows):
        print(f"| {rtt} ms | {WAYS.get(mode, mode)} | " + " | ".join(cells) + " |")
    print("| goal | rollback | " + " | ".join(c[3] for c in columns) + " |")


def median_range(aggs, field, unit=""):
    med, lo, hi = (aggs[a][field] for a in ("median", "min", "max"))
    return f"{fmt(med)}{unit} ({fmt(lo)}–{fmt(hi)})"


def renderer_table(aggs):
    keys = [k for k in aggs if isinstance(k, tuple)]
    if not keys:
        return
    mode_order = {"window": 0, "fullscreen": 2}  # a scaled window, "window-xN", between them
    keys.sort(key=lambda k: (int(k[0].split("x")[0]), mode_order.get(k[1], 1), RENDERER_ORDER.index(k[2])))
    print()
    print("| Screen | Mode | Renderer | SDL_Flip, wall clock (ms) | SDL_Flip, processor (ms) "
          "| Process processor per frame (ms) | X server processor per frame (ms) | Peak resident (MB) "
          "| Start to first flip (ms) | OpenGL |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for key in keys:
        a = aggs[key]
        screen, mode, renderer = key
        opengl = "yes" if a["median"]["opengl"] else "no"
        mode = mode.replace("fullscreen", "full screen").replace("window-x", "window × ")
        print(f"| {screen} | {mode} | {renderer} "
              f"| {median_range(a, 'real_time')} | {median_range(a, 'flip_cpu_ms')} "
              f"| {median_range(a, 'frame_cpu_ms')} | {median_range(a, 'x_cpu_ms')} "
              f"| {median_range(a, 'peak_rss_MB')} | {median_range(a, 'start_ms')} | {opengl} |")


def main(paths):
    aggs = aggregates(paths)
    print("| Benchmark | Median (wall clock) | Spread: std. dev. (min–max) | Goal |")
    print("|---|---|---|---|")
    for name in ROWS:
        if name in aggs:
            print(time_row(name, aggs[name]))
    if MEMORY[0] in aggs:
        print(memory_row(aggs[MEMORY[0]]))
    rows = list(counter_rows(paths))
    if rows:
        print()
        print("| Recorded matches, rollback's costs, bots and tournaments | Median | Goal |")
        print("|---|---|---|")
        print("\n".join(rows))
    online_table(paths)
    renderer_table(aggs)


if __name__ == "__main__":
    main(sys.argv[1:])
