#!/usr/bin/env python3
"""Writes a data.json holding a full history: 20000 saved counts.

The records have the shape the page saves (members sorted as the server stores
them), with realistic piece counts, checks and notes, laid out exactly as the
server writes data.json, so the server reads and writes the same bytes.

usage: seed-data.py <data folder> [records]
"""
import json
import os
import random
import sys

PIECES = [  # key, value in cents
    ("b100", 10000), ("b50", 5000), ("b20", 2000), ("b10", 1000), ("b5", 500), ("b2", 200), ("b1", 100),
    ("c100", 100), ("c50", 50), ("c25", 25), ("c10", 10), ("c5", 5), ("c1", 1),
    ("r25", 1000), ("r10", 500), ("r5", 200), ("r1", 50),
]
DRAWERS = ["Front Desk", "Snack Bar", "Bar", "Pro Shop", "Register 5"]
CASHIERS = ["Maria Lopez", "J. Chen", "Sam O'Neil", "Priya Patel", "Tom & Jerry's crew", "Ana", "Bob Smith"]
TYPES = ["Opening", "Shift change", "Closing", "Spot check"]
NOTES = [
    "Short a roll of quarters; manager verified <see log>.",
    "Over from an unrecorded tip jar transfer.",
    "Customer paid $5 & left without change.",
    "Miscounted twenties on first pass, recounted twice.",
    "Refund processed on the wrong register — adjusted at close.",
]


def record(rng, ts):
    counts = {}
    for key, _ in PIECES:
        if rng.random() < 0.75:
            counts[key] = rng.randint(1, 60) if key[0] != "r" else rng.randint(1, 4)
    cash = sum(n * dict(PIECES)[k] for k, n in counts.items())
    checks = [
        {"cents": rng.randint(500, 250000), "ref": "Check #%d" % rng.randint(1000, 9999)}
        for _ in range(rng.choice([0, 0, 0, 1, 1, 2, 3, 5]))
    ]
    checks_cents = sum(c["cents"] for c in checks)
    counted = cash + checks_cents
    bank = rng.choice([10000, 20000, 30000])
    check_sales = checks_cents
    paid_outs = rng.choice([0, 0, 0, 1500, 4200])
    diff = rng.choice([0, 0, 0, 0, 35, -50, 125, -1000])
    expected = counted - diff
    sales = expected - bank - check_sales + paid_outs
    tol = 100
    if diff == 0:
        status = "balanced"
    elif abs(diff) <= tol:
        status = "within"
    else:
        status = "over" if diff > 0 else "short"
    if rng.random() < 0.03:
        status = "pending"
    note = rng.choice(NOTES) if status in ("over", "short") or rng.random() < 0.1 else ""
    leave = min(bank, cash)
    rec = {
        "bankCents": bank,
        "blind": rng.random() < 0.2,
        "cashCents": cash,
        "cashier": rng.choice(CASHIERS),
        "checkSalesCents": check_sales,
        "checks": checks,
        "checksCents": checks_cents,
        "countedCents": counted,
        "counts": dict(sorted(counts.items())),
        "diffCents": diff,
        "drawer": rng.choice(DRAWERS),
        "dropCents": counted - leave,
        "editedAfterReveal": rng.random() < 0.05,
        "expectedCents": expected,
        "id": "%016x" % rng.getrandbits(64),
        "keepBank": rng.random() < 0.9,
        "leaveCents": leave,
        "note": note,
        "paidOutsCents": paid_outs,
        "salesCents": sales,
        "status": status,
        "tolCents": tol,
        "ts": ts,
        "type": rng.choice(TYPES),
    }
    return rec


def escape(text):
    # The server writes these five characters as escapes inside strings; in
    # JSON text they can only stand inside strings.
    for raw, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026"),
                     ("\u2028", "\\u2028"), ("\u2029", "\\u2029")):
        text = text.replace(raw, esc)
    return text


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rng = random.Random(47321)
    ts = 1_600_000_000_000
    counts = []
    for _ in range(n):
        ts += rng.randint(3, 14) * 3_600_000
        counts.append(record(rng, ts))
    store = {
        "settings": {
            "centerName": "Lakeside Rec Center",
            "drawers": DRAWERS,
            "bankCents": 20000,
            "tolCents": 100,
            "blind": False,
        },
        "counts": counts,
    }
    os.makedirs(folder, exist_ok=True)
    text = escape(json.dumps(store, indent=2, ensure_ascii=False))
    with open(os.path.join(folder, "data.json"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main()
