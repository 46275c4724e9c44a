#!/usr/bin/python3
"""Turns wrk outputs of bench/load/run into CSV rows, a Markdown table and a
gnuplot chart script.

    report.py parse SCHEME TARGET ROUTE CONNECTIONS < wrk-output   -> one CSV row
    report.py table load.csv                                       -> Markdown
    report.py ratios load.csv                                      -> Markdown
    report.py chart load.csv out.png                               -> gnuplot script
    report.py model_share SCHEME ROUTE CONNECTIONS BEFORE AFTER    -> one CSV row
    report.py share_table model_share.csv                          -> Markdown

table gives every run with its throughput as a multiple of nginx's, the
echo service's and, for /intent/, the interpreted peer's at the same
concurrency; ratios gives, per scheme and concurrency, the figures the
performance goals are set on (/prompt against nginx, /intent/ against the
peer), each beside its goal where one is set.

model_share reads two /metrics snapshots taken around one run and splits
the service's own time per request (read to reply ready) into model calls
and everything else.
"""
import csv
import math
import re
import sys

UNITS = {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}


def millis(text):
    m = re.fullmatch(r"([\d.]+)(us|ms|s|m)", text)
    return float(m.group(1)) * UNITS[m.group(2)] if m else float("nan")


def parse(scheme, target, route, connections, out):
    rps = re.search(r"Requests/sec:\s+([\d.]+)", out)
    p50 = re.search(r"^\s+50%\s+(\S+)", out, re.M)
    p99 = re.search(r"^\s+99%\s+(\S+)", out, re.M)
    errors = 0
    non2xx = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out)
    if non2xx:
        errors += int(non2xx.group(1))
    sock = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", out)
    if sock:
        errors += sum(int(x) for x in sock.groups())
    row = [scheme, target, route, connections,
           f"{float(rps.group(1)):.0f}" if rps else "0",
           f"{millis(p50.group(1)):.3f}" if p50 else "nan",
           f"{millis(p99.group(1)):.3f}" if p99 else "nan", str(errors)]
    print(",".join(row))


def metric_sums(path):
    """Sum and count of the request-duration histogram by route, and the sum
    of every model-call histogram."""
    requests = {}
    model = 0.0
    with open(path) as f:
        for line in f:
            m = re.match(r'corvanel_http_request_duration_seconds_(sum|count)\{([^}]*)\} (\S+)', line)
            if m:
                route = re.search(r'route="([^"]*)"', m.group(2)).group(1)
                entry = requests.setdefault(route, [0.0, 0.0])
                entry[0 if m.group(1) == "sum" else 1] += float(m.group(3))
                continue
            m = re.match(r'corvanel_model_inference_seconds_sum\{[^}]*\} (\S+)', line)
            if m:
                model += float(m.group(1))
    return requests, model


def model_share(scheme, route, connections, before, after):
    (req0, model0), (req1, model1) = metric_sums(before), metric_sums(after)
    path = {"intent": "/intent/", "intent_bert": "/intent/"}.get(route, route)
    s0, n0 = req0.get(path, [0.0, 0.0])
    s1, n1 = req1.get(path, [0.0, 0.0])
    count = n1 - n0
    if count <= 0:
        print(f"{scheme},{route},{connections},0,nan,nan,nan")
        return
    per_request = (s1 - s0) / count * 1e6
    in_models = (model1 - model0) / count * 1e6
    outside = per_request - in_models
    print(f"{scheme},{route},{connections},{count:.0f},{per_request:.1f},{in_models:.1f},"
          f"{100 * outside / per_request:.1f}")


def share_table(path):
    print("| scheme | route | connections | requests | µs per request | µs in model calls | % outside model calls |")
    print("|---|---|---:|---:|---:|---:|---:|")
    for r in rows(path):
        print(f"| {r['scheme']} | {r['route']} | {r['connections']} | {r['requests']} | "
              f"{r['us_per_request']} | {r['us_in_models']} | {r['pct_outside']} |")
    print()
    print("Model calls are summed over both models: when a request's two calls overlap (the "
          "classifier beside the encoder, at low load) they exceed the request's time and the "
          "share outside is negative.")


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def table(path):
    data = rows(path)
    ref = {}
    for r in data:
        if r["target"] in ("nginx", "echo"):
            ref[(r["scheme"], r["target"], r["connections"])] = float(r["rps"])
        elif r["target"] == "peer":
            ref[(r["scheme"], "peer", r["route"], r["connections"])] = float(r["rps"])
    print("| scheme | route | connections | req/s | p50 ms | p99 ms | errors | × nginx | × echo | × peer |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    order = {"nginx": 0, "echo": 1, "corvanel": 2, "peer": 3}
    data.sort(key=lambda r: (r["scheme"], order[r["target"]], r["route"], int(r["connections"])))
    for r in data:
        rps = float(r["rps"])
        nginx = ref.get((r["scheme"], "nginx", r["connections"]))
        echo = ref.get((r["scheme"], "echo", r["connections"]))
        peer = ref.get((r["scheme"], "peer", r["route"], r["connections"]))
        name = {"corvanel": r["route"], "peer": f"{r['route']} (peer)"}.get(
            r["target"], f"({r['target']})")
        ratio_n = f"{rps / nginx:.2f}" if nginx else "-"
        ratio_e = f"{rps / echo:.2f}" if echo else "-"
        ratio_p = f"{rps / peer:.2f}" if peer and r["target"] == "corvanel" else "-"
        print(f"| {r['scheme']} | {name} | {r['connections']} | {rps:,.0f} | {r['p50_ms']} | "
              f"{r['p99_ms']} | {r['errors']} | {ratio_n} | {ratio_e} | {ratio_p} |")


# Goals on ratios measured in one run: (scheme or None for both, connections)
# -> the least (">=") or largest ("<=") value that meets it.
PROMPT_RPS_GOALS = {("http", "16"): (">=", 1.0), ("http", "64"): (">=", 1.0),
                    ("https", "16"): (">=", 0.9), ("https", "64"): (">=", 0.9)}
PROMPT_P99_GOALS = {(scheme, c): ("<=", 1.2) for scheme in ("http", "https") for c in ("16", "64")}
INTENT_RPS_GOALS = {(scheme, c): (">=", goal) for scheme in ("http", "https")
                    for c, goal in (("1", 2.0), ("16", 6.0))}


def with_goal(value, goal):
    if value is None:
        return "-"
    text = f"{value:.2f}"
    if goal is None:
        return text
    sense, bound = goal
    met = value >= bound if sense == ">=" else value <= bound
    return f"{text} (goal {'≥' if sense == '>=' else '≤'} {bound:.1f}: {'met' if met else 'NOT met'})"


def ratios(path):
    data = rows(path)
    runs = {(r["scheme"], r["target"], r["route"], r["connections"]): r for r in data}

    def ratio(scheme, c, ours, ref, column):
        a, b = runs.get((scheme, "corvanel", ours, c)), runs.get((scheme, *ref, c))
        if not a or not b:
            return None
        x, y = float(a[column]), float(b[column])
        return x / y if y > 0 and not math.isnan(x / y) else None

    keys = sorted({(r["scheme"], r["connections"]) for r in data},
                  key=lambda k: (k[0], int(k[1])))
    print("| scheme | connections | /prompt ÷ nginx, req/s | /prompt ÷ nginx, p99 "
          "| /intent/ ÷ peer, req/s | /intent/ ÷ peer, p99 |")
    print("|---|---:|---|---|---|---|")
    for scheme, c in keys:
        key = (scheme, c)
        print(f"| {scheme} | {c} "
              f"| {with_goal(ratio(scheme, c, 'prompt', ('nginx', 'static'), 'rps'), PROMPT_RPS_GOALS.get(key))} "
              f"| {with_goal(ratio(scheme, c, 'prompt', ('nginx', 'static'), 'p99_ms'), PROMPT_P99_GOALS.get(key))} "
              f"| {with_goal(ratio(scheme, c, 'intent', ('peer', 'intent'), 'rps'), INTENT_RPS_GOALS.get(key))} "
              f"| {with_goal(ratio(scheme, c, 'intent', ('peer', 'intent'), 'p99_ms'), None)} |")


def chart(path, png):
    data = rows(path)
    series = {}
    for r in data:
        name = {"corvanel": r["route"], "peer": f"peer {r['route']}"}.get(r["target"], r["target"])
        name = f"{r['scheme']} {name}"
        series.setdefault(name, []).append((int(r["connections"]), float(r["rps"])))
    print("set terminal png size 1100,650 noenhanced")  # route names keep their '_'
    print(f"set output '{png}'")
    print("set title 'Requests per second by keep-alive connections'")
    print("set logscale x 2")
    print("set xlabel 'connections'")
    print("set ylabel 'requests/s'")
    print("set key outside right")
    print("set grid")
    plots = ", ".join(f"'-' using 1:2 with linespoints title '{name}'" for name in series)
    print(f"plot {plots}")
    for points in series.values():
        for c, rps in sorted(points):
            print(c, rps)
        print("e")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "parse":
        parse(*sys.argv[2:6], sys.stdin.read())
    elif command == "table":
        table(sys.argv[2])
    elif command == "ratios":
        ratios(sys.argv[2])
    elif command == "model_share":
        model_share(*sys.argv[2:7])
    elif command == "share_table":
        share_table(sys.argv[2])
    elif command == "chart":
        chart(sys.argv[2], sys.argv[3])
