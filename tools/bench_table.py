#!/usr/bin/env python3
"""Prints the benchmark results (Google Benchmark JSON files given as
arguments) as a Markdown table: for each benchmark its median, its spread
(standard deviation and the range from fastest to slowest run) and its goal."""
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
    "BM_FlipX11": ("SDL_Flip in Xvfb (24-bit server, 16-bit game screen, windowed)", None),
}
MEMORY = ("BM_MatchPeakMemory", "peak_rss_MB", "Peak resident memory, 300-frame bot match", 40)


def aggregates(paths):
    """{benchmark: {aggregate: entry}} from all files."""
    result = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for entry in data["benchmarks"]:
            if entry.get("run_type") != "aggregate":
                continue
            family = entry["run_name"].split("/")[0]
            result.setdefault(family, {})[entry["aggregate_name"]] = entry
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


def main(paths):
    aggs = aggregates(paths)
    print("| Benchmark | Median (wall clock) | Spread: std. dev. (min–max) | Goal |")
    print("|---|---|---|---|")
    for name in ROWS:
        if name in aggs:
            print(time_row(name, aggs[name]))
    if MEMORY[0] in aggs:
        print(memory_row(aggs[MEMORY[0]]))


if __name__ == "__main__":
    main(sys.argv[1:])
