"use strict";
process.env.TZ = "America/Chicago";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");
const { seeded } = require("./seeded.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "record.js", "deposit.js"]);
const { slip, slipText } = page.Deposit;

const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();

// The example drawer: 43077 cents in cash.
const DRAWER = Object.freeze({ b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 });

// A history entry saved the way the page saves one: the working count
// (fresh count plus `count`) evaluated, built into a record, cleaned.
function saved(count, ts, settings) {
  page.settings = page.sanitizeSettings(Object.assign({ tolCents: 100 }, settings));
  page.state = Object.assign(page.freshState(), count);
  const r = page.compute();
  const entry = page.cleanRecord(Object.assign(plain(page.buildRecord(r, ts)), { id: "id" + ts }));
  return { entry, r };
}

test("the worked example: the Count tab's pull, and the slip as copied", () => {
  const morning = saved({ counts: DRAWER, checks: [{ ref: "#1043", amount: "45.00" }], bank: "200.00", sales: "243.52",
    checkSales: "45.00", paidOuts: "12.25", drawer: "Front", cashier: "Ann" }, at(2026, 12, 15, 8, 5));
  const evening = saved({ counts: { b50: 1, b20: 3, c100: 4, r25: 2 }, checks: [{ ref: " ", amount: "12.50" }],
    bank: "100.00", sales: "77.50", checkSales: "12.50", drawer: "Bar", type: "Shift change" }, at(2026, 12, 15, 17, 30));
  const s = plain(slip([evening.entry, morning.entry], at(2026, 12, 15, 23, 59)));

  assert.equal(s.day, at(2026, 12, 15, 0, 0));
  assert.deepEqual(s.counts.map((c) => c.id), [morning.entry.id, evening.entry.id]);
  // Each count's pieces are exactly the plan its evaluation showed.
  for (const [c, { r }] of [[s.counts[0], morning], [s.counts[1], evening]]) {
    const shown = Object.fromEntries(Object.entries(plain(r.plan.pull)).filter(([, n]) => n > 0));
    assert.deepEqual(c.pull, shown);
    assert.equal(c.currencyCents + c.coinCents, r.cashDrop);
    assert.equal(c.dropCents, r.drop);
  }
  assert.deepEqual(s.counts[0].pull, { b100: 2, b20: 1, b10: 1, c25: 3, c1: 2 });

  assert.equal(slipText(s, { centerName: "Main Street Deli" }), [
    "Main Street Deli - deposit",
    "Tuesday, December 15, 2026",
    "",
    "Currency (bills)                       $250.00",
    "Coin (coins and rolls)                  $14.77",
    "Checks (2)                              $57.50",
    "  #1043                                 $45.00",
    "  (no number)                           $12.50",
    "Total deposit                          $322.27",
    "",
    "In the bag",
    "  $100 bills               x 2         $200.00",
    "  $20 bills                x 2          $40.00",
    "  $10 bills                x 1          $10.00",
    "  Dollar coins             x 4           $4.00",
    "  Quarters                 x 3           $0.75",
    "  Pennies                  x 2           $0.02",
    "  Quarter rolls ($10)      x 1          $10.00",
    "  Checks                   x 2          $57.50",
    "",
    "From 2 counts",
    "  8:05 AM  Front  Closing  Ann         $275.77",
    "  5:30 PM  Bar  Shift change            $46.50",
  ].join("\n"));
});

test("the day: local midnight to midnight, counts with a drop only, oldest first", () => {
  const drop = (ts, dropCents, id) => ({ id, ts, drawer: "Front", cashier: "", type: "Closing", counts: { b1: 99 },
    checks: [], checksCents: 0, dropCents });
  const records = [
    drop(at(2026, 3, 8, 23, 59) + 59999, 100, "late"),
    drop(at(2026, 3, 8, 0, 0), 100, "midnight"),
    drop(at(2026, 3, 7, 23, 59) + 59999, 100, "day before"),
    drop(at(2026, 3, 9, 0, 0), 100, "day after"),
    drop(at(2026, 3, 8, 12), 0, "no drop"),
    drop(at(2026, 3, 8, 12), -300, "negative drop"),
    drop(at(2026, 3, 8, 0, 0), 200, "same moment, later in the list"),
  ];
  // March 8 is the day clocks spring forward: 23 hours long.
  const s = plain(slip(records, at(2026, 3, 8, 15)));
  assert.deepEqual(s.counts.map((c) => c.id), ["midnight", "same moment, later in the list", "late"]);
  assert.equal(s.totalCents, 400);
  assert.deepEqual(plain(slip(records)).counts.map((c) => c.id),
    ["day before", "midnight", "same moment, later in the list", "late", "day after"]);

  const none = slip([], at(2026, 3, 8));
  assert.equal(none.totalCents, 0);
  assert.equal(slipText(none, { centerName: "" }), "deposit\nSunday, March 8, 2026\n\nNo counts with a drop on this day.");
});

test("total = sum of the drops, to the cent, over random counts saved by the page", () => {
  const rand = seeded(1400);
  const keys = ["b100", "b50", "b20", "b10", "b5", "b2", "b1", "c100", "c50", "c25", "c10", "c5", "c1",
    "r25", "r10", "r5", "r1"];
  const money = (max) => page.moneyInput(rand(max));
  const records = [];
  for (let i = 0; i < 400; i++) {
    const counts = {};
    for (const k of keys) if (rand(3) === 0) counts[k] = 1 + rand(rand(4) === 0 ? 400 : 30);
    const checks = [];
    for (let n = rand(4); n > 0; n--) checks.push({ ref: rand(2) ? "#" + rand(9999) : "", amount: money(50000) });
    const { entry, r } = saved({ counts, checks, bank: money(40000), sales: money(200000), checkSales: money(20000),
      keepBank: rand(4) !== 0, cashier: "C" + rand(5) }, at(2026, 6, 1) + rand(3 * 86400000));
    if (r.counted > 0) records.push(entry);
  }
  const withDrop = records.filter((e) => e.dropCents > 0);
  assert.ok(withDrop.length > 300 && withDrop.length < records.length, "the fixture has drops and no drops");

  for (const day of [undefined, at(2026, 6, 1), at(2026, 6, 2), at(2026, 6, 3)]) {
    const s = plain(slip(records, day));
    const mine = day === undefined ? withDrop : withDrop.filter((e) => new Date(e.ts).getDate() === new Date(day).getDate());
    assert.equal(s.counts.length, mine.length);
    assert.equal(s.totalCents, mine.reduce((a, e) => a + e.dropCents, 0));
    assert.equal(s.unmatchedCents, 0);
    assert.equal(s.currencyCents + s.coinCents + s.checksCents, s.totalCents);
    assert.equal(s.checks.reduce((a, c) => a + c.cents, 0), s.checksCents);
    assert.equal(s.bag.reduce((a, b) => a + b.cents, 0), s.currencyCents + s.coinCents);
    for (const c of s.counts) assert.equal(c.unmatchedCents, 0);
  }
});

test("a stored record whose pieces cannot make its drop still adds up, and says so", () => {
  // 80.00 of cash to pull from three $20 bills, four dollar coins and two
  // quarter rolls: the greedy plan takes the coins first and misses by 6.00.
  const altered = { id: "x", ts: at(2026, 3, 8), drawer: "Bar", cashier: "", type: "Closing",
    counts: { b20: 3, c100: 4, r25: 2 }, checks: [{ ref: "Smith", cents: 3000 }], checksCents: 3000, dropCents: 11000 };
  const s = plain(slip([altered]));
  assert.deepEqual(s.counts[0].pull, { b20: 3, c100: 4, r25: 1 });
  assert.equal(s.unmatchedCents, 600);
  assert.equal(s.currencyCents + s.coinCents + s.checksCents + s.unmatchedCents, s.totalCents);
  assert.match(slipText(s, {}), /\nNot matched to pieces {20}\$6\.00\nTotal deposit {26}\$110\.00\n/);
});
