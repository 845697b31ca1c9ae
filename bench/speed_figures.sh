#!/usr/bin/env bash
# The figures of the README's runs on 60 000 + 10 000 images of 28 x 28 from one run of
# bench_search, each printed beside its reference from the same run: reading and packing both
# files beside cat; the whole classify --measure hamming beside the tuned loop's whole process,
# on one job and on every processor; the search per pair beside the bound of one xor, one
# popcount and one add a word, for Hamming, Tanimoto, Minkowski M = 2 and evaluate's
# hold-one-out of the 60 000; and how each scales from one processor to all.
#
# Usage: bench/speed_figures.sh [BUILD-DIR] [REPETITIONS]   (defaults: build/bench, 3)
# The processors are those the script is given: taskset -c 0-14 bench/speed_figures.sh ...
# Figures are medians of the repetitions, interleaved at random so that a change in the
# machine's other work falls on every figure alike.
set -euo pipefail
build=${1:-build/bench}
reps=${2:-3}
bench=$build/bench/bench_search
[ -x "$bench" ] || { echo "no $bench: configure with -DMORVEX_BUILD_BENCH=ON and build" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Hamming is choice 0, Minkowski M = 2 choice 2, Tanimoto choice 4; the widest code is code 0.
"$bench" --benchmark_filter='^(BM_Cat|BM_ProgramReadOnly/|BM_TunedLoopRun/|BM_ProgramRun/(0|2|4)/|BM_EvaluateRun/|BM_Bound/|BM_Search/0/(0|1)$|BM_BestMatches/(0|2|4)/)' \
    --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_out="$out" --benchmark_out_format=json >&2
python3 - "$out" "$reps" <<'EOF'
import json, sys

data = json.load(open(sys.argv[1]))
median, label = {}, {}
for b in data["benchmarks"]:
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    name = b["run_name"]
    median.setdefault(name, b)
    label[name] = b.get("label", "")
    if b.get("run_type") == "aggregate":
        median[name] = b


def ms(name):
    b = median[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["real_time"] * scale


def pair(name):
    return median[name]["pair"] * 1e9  # ns


def have(*names):
    return all(n in median for n in names)


cores = label.get("BM_Bound/0/real_time", "").split(" ")[0] or "all"
print(f"60 000 + 10 000 images of 28 x 28, medians of {sys.argv[2]} runs, "
      f"{data['context'].get('host_name', '')}; every processor = {cores}")
print(f"{'figure':68} {'value':>12} {'reference':>12} {'ratio':>8}")


def row(what, value, ref, unit, ratio=None):
    r = ratio if ratio is not None else (value / ref if ref else float("nan"))
    print(f"{what:68} {value:10.3f}{unit:>2} {ref:10.3f}{unit:>2} {r:7.2f}x")


if have("BM_ProgramReadOnly/0/real_time", "BM_Cat/real_time"):
    cat = ms("BM_Cat/real_time")
    row("reading and packing (--test 1), every processor / cat", ms("BM_ProgramReadOnly/0/real_time"), cat, "ms")
    row("reading and packing (--test 1), --jobs 1 / cat", ms("BM_ProgramReadOnly/1/real_time"), cat, "ms")
for jobs, tuned, what in (("0", "0", "every processor"), ("1", "1", "--jobs 1")):
    name, ref = f"BM_ProgramRun/0/{jobs}/real_time", f"BM_TunedLoopRun/{tuned}/real_time"
    if have(name, ref):
        row(f"classify --measure hamming, {what} / tuned loop", ms(name), ms(ref), "ms")
for choice, what in (("2", "--order 2"), ("4", "--measure tanimoto")):
    for jobs, tuned, where in (("0", "0", "every processor"), ("1", "1", "--jobs 1")):
        name, ref = f"BM_ProgramRun/{choice}/{jobs}/real_time", f"BM_TunedLoopRun/{tuned}/real_time"
        if have(name, ref):
            row(f"classify {what}, {where} / tuned loop (Hamming)", ms(name), ms(ref), "ms")
if have("BM_Bound/1/real_time"):
    bound = pair("BM_Bound/1/real_time")
    for name, what in (("BM_Search/0/0", "search alone, Hamming, one core"),
                       ("BM_Search/0/1", "search alone, Tanimoto, one core"),
                       ("BM_BestMatches/0/1/real_time", "program's path, Hamming, one core"),
                       ("BM_BestMatches/2/1/real_time", "program's path, M = 2, one core"),
                       ("BM_BestMatches/4/1/real_time", "program's path, Tanimoto, one core"),
                       ("BM_EvaluateRun/1/real_time", "evaluate hold-one-out, whole run, --jobs 1")):
        if have(name):
            row(f"{what} / bound (ns a pair)", pair(name), bound, "ns")
print("scaling from one processor to every one (one / all; reference: the bound's)")
if have("BM_Bound/1/real_time", "BM_Bound/0/real_time"):
    ref = ms("BM_Bound/1/real_time") / ms("BM_Bound/0/real_time")
    row("the bound, one xor, one popcount, one add a word (ms)", ms("BM_Bound/1/real_time"), ms("BM_Bound/0/real_time"), "ms", ref)
    for one, all_, what in (("BM_BestMatches/0/1/real_time", "BM_BestMatches/0/0/real_time", "program's path, Hamming"),
                            ("BM_BestMatches/2/1/real_time", "BM_BestMatches/2/0/real_time", "program's path, M = 2"),
                            ("BM_BestMatches/4/1/real_time", "BM_BestMatches/4/0/real_time", "program's path, Tanimoto"),
                            ("BM_ProgramRun/0/1/real_time", "BM_ProgramRun/0/0/real_time", "classify --measure hamming, whole run"),
                            ("BM_TunedLoopRun/1/real_time", "BM_TunedLoopRun/0/real_time", "tuned loop, whole process"),
                            ("BM_EvaluateRun/1/real_time", "BM_EvaluateRun/0/real_time", "evaluate hold-one-out, whole run")):
        if have(one, all_):
            row(f"{what} (ms)", ms(one), ms(all_), "ms", ms(one) / ms(all_))
EOF
