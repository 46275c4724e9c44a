#!/usr/bin/python3
"""The Python peers of bench/peers, timed on the same input files as ours.

    peers.py numbers FILE    num2words(n, lang='fr') per line
    peers.py dates FILE      dateparser.parse(text, languages=['fr']) per
                             "text<TAB>expected" line, now pinned as in our
                             corpus (Wednesday 12 March 2025, 10:00)

Prints "per_call_us <value>" and, for dates, "right <n> of <total>".
"""
import datetime
import warnings
import sys
import time

NOW = datetime.datetime(2025, 3, 12, 10, 0)
warnings.simplefilter("ignore")  # the peer's own deprecation notices


def per_call_us(calls, one_round):
    one_round()  # warm up (dateparser loads its language data here)
    rounds = 0
    start = time.perf_counter()
    while True:
        one_round()
        rounds += 1
        elapsed = time.perf_counter() - start
        if elapsed >= 1.0:
            return elapsed * 1e6 / (rounds * calls)


def numbers(path):
    from num2words import num2words
    values = [int(line) for line in open(path, encoding="utf-8") if line.strip()]
    us = per_call_us(len(values), lambda: [num2words(v, lang="fr") for v in values])
    print(f"per_call_us {us:.4f}")


def dates(path):
    import dateparser
    rows = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line:
            continue
        text, _, expected = line.partition("\t")
        rows.append((text, expected or "-"))
    settings = {"RELATIVE_BASE": NOW, "PREFER_DATES_FROM": "future"}

    def read(text):
        return dateparser.parse(text, languages=["fr"], settings=settings)

    us = per_call_us(len(rows), lambda: [read(t) for t, _ in rows])
    right = 0
    for text, expected in rows:
        got = read(text)
        got = got.strftime("%d-%m-%Y") if got else "-"
        right += got == expected
    print(f"per_call_us {us:.4f}")
    print(f"right {right} of {len(rows)}")


if __name__ == "__main__":
    {"numbers": numbers, "dates": dates}[sys.argv[1]](sys.argv[2])
