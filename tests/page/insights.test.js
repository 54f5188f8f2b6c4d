"use strict";
// Local days, weeks and months are those of a zone with daylight saving.
process.env.TZ = "America/Chicago";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");
const { seeded } = require("./seeded.js");

const page = loadPage(["money.js", "insights.js"]);
const { summarize, chooseUnit, bucketStart } = page.Insights;

// Local time in the test's zone.
const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();

function rec(ts, status, diffCents, more) {
  return Object.assign({ ts, status, diffCents, tolCents: 100, cashier: "Ann", drawer: "Front" }, more);
}

test("bar size: days up to 92 calendar days, weeks up to two years, months beyond", () => {
  const cases = [
    // from, to, unit
    [at(2026, 1, 1, 23, 30), at(2026, 4, 2, 0, 30), "day"], // 92 calendar days, 91 days and an hour apart
    [at(2026, 1, 1, 0, 30), at(2026, 4, 3, 0, 30), "week"], // 93 days
    [at(2026, 3, 1), at(2026, 3, 1), "day"],
    [at(2024, 3, 10, 0, 5), at(2026, 3, 10, 23, 55), "week"], // exactly two years on
    [at(2024, 3, 10, 23, 55), at(2026, 3, 11, 0, 5), "month"],
    [at(2024, 2, 29), at(2026, 3, 1), "week"], // two years after a leap day is March 1
    [at(2024, 2, 29), at(2026, 3, 2), "month"],
  ];
  for (const [from, to, unit] of cases) {
    assert.equal(chooseUnit(from, to), unit, new Date(from).toString() + " .. " + new Date(to).toString());
  }
});

test("buckets start at local midnight; weeks on Monday; months on the 1st", () => {
  const cases = [
    // unit, moment, start
    ["day", at(2026, 3, 8, 23, 59), at(2026, 3, 8, 0, 0)], // the day clocks spring forward
    ["week", at(2026, 3, 15, 23, 59), at(2026, 3, 9, 0, 0)], // Sunday belongs to the week before
    ["week", at(2026, 3, 16, 0, 0), at(2026, 3, 16, 0, 0)],
    ["week", at(2026, 1, 1), at(2025, 12, 29, 0, 0)],
    ["month", at(2026, 11, 30, 23, 59), at(2026, 11, 1, 0, 0)],
  ];
  for (const [unit, ts, start] of cases) assert.equal(bucketStart(unit, ts), start, unit + " " + new Date(ts));
});

test("bars: net of the judged counts per day, empty days kept, band from the newest count", () => {
  const records = [
    rec(at(2026, 3, 9, 0, 0), "short", -500),
    rec(at(2026, 3, 9, 23, 59), "within", 50),
    rec(at(2026, 3, 9, 18), "pending", -9999),
    rec(at(2026, 3, 11, 8), "over", 300),
    rec(at(2026, 3, 12, 8), "pending", 700, { tolCents: 200 }),
  ];
  const s = plain(summarize(records, { from: at(2026, 3, 8, 9), to: at(2026, 3, 12, 9) }));
  assert.equal(s.unit, "day");
  assert.equal(s.tolCents, 200);
  assert.equal(s.maxAbs, 450);
  assert.deepEqual(s.buckets.map((b) => [b.label, b.count, b.judged, b.net, b.outside, b.status]), [
    ["Sun, Mar 8, 2026", 0, 0, 0, 0, "pending"],
    ["Mon, Mar 9, 2026", 3, 2, -450, 1, "short"],
    ["Tue, Mar 10, 2026", 0, 0, 0, 0, "pending"],
    ["Wed, Mar 11, 2026", 1, 1, 300, 1, "over"],
    ["Thu, Mar 12, 2026", 1, 0, 0, 0, "pending"],
  ]);
  // Each bar's end is the next one's start: a click on a day filters [start, end).
  assert.equal(s.buckets[1].start, at(2026, 3, 9, 0, 0));
  assert.equal(s.buckets[1].end, at(2026, 3, 10, 0, 0));
  // The day after spring forward is 23 hours long.
  assert.equal(s.buckets[0].end - s.buckets[0].start, 23 * 3600000);

  // Without a period the chart spans the records' own days.
  const own = plain(summarize(records));
  assert.equal(own.buckets.length, 4);
  assert.equal(own.buckets[0].label, "Mon, Mar 9, 2026");

  assert.deepEqual(plain(summarize([], { tolCents: 100 })),
    { unit: "day", tolCents: 100, maxAbs: 100, buckets: [], cashiers: [], drawers: [] });
});

test("weeks and months are labelled by their start", () => {
  const weeks = plain(summarize([rec(at(2026, 3, 15), "short", -200)], { from: at(2025, 12, 1), to: at(2026, 3, 15) }));
  assert.equal(weeks.unit, "week");
  assert.equal(weeks.buckets[0].label, "Week of Dec 1, 2025");
  assert.deepEqual(weeks.buckets.at(-1), {
    start: at(2026, 3, 9, 0, 0), end: at(2026, 3, 16, 0, 0), label: "Week of Mar 9, 2026",
    count: 1, judged: 1, net: -200, outside: 1, status: "short",
  });
  const months = plain(summarize([rec(at(2023, 1, 31), "over", 200), rec(at(2026, 2, 1), "balanced", 0)]));
  assert.equal(months.unit, "month");
  assert.equal(months.buckets.length, 38);
  assert.equal(months.buckets[0].label, "January 2023");
  assert.equal(months.buckets.at(-1).label, "February 2026");
  assert.equal(months.buckets.at(-1).status, "balanced");

  // A stored time stamp far in the past does not make a bar per month since:
  // the chart keeps the newest 400 months, the tables keep every record.
  const stray = plain(summarize([rec(-8e15, "short", -100), rec(at(2026, 2, 1), "over", 200)]));
  assert.equal(stray.buckets.length, 400);
  assert.equal(stray.buckets[0].label, "November 1992");
  assert.equal(stray.buckets.reduce((a, b) => a + b.count, 0), 1);
  assert.equal(stray.cashiers[0].count, 2);
});

test("by cashier: one row per name up to case and blanks, shown as the newest count spells it", () => {
  const records = [
    rec(at(2026, 3, 1), "short", -500, { cashier: "ann" }),
    rec(at(2026, 3, 3), "within", -80, { cashier: "  Ann Lee " }),
    rec(at(2026, 3, 2), "over", 400, { cashier: "ANN" }),
    rec(at(2026, 3, 4), "balanced", 0, { cashier: " Ann " }),
    rec(at(2026, 3, 5), "pending", -7000, { cashier: "Bo", drawer: "front" }),
    rec(at(2026, 3, 6), "short", -300, { cashier: "bo", drawer: "front" }),
    rec(at(2026, 3, 7), "within", 20, { cashier: "" }),
  ];
  const s = plain(summarize(records));
  assert.deepEqual(s.cashiers, [
    { name: "Ann", count: 3, net: -100, outside: 2, largestShort: 500 },
    { name: "bo", count: 2, net: -300, outside: 1, largestShort: 300 },
    { name: "Ann Lee", count: 1, net: -80, outside: 0, largestShort: 80 },
    { name: "", count: 1, net: 20, outside: 0, largestShort: 0 },
  ]);
  // Drawers are told apart exactly, as the drawer filter does.
  assert.deepEqual(s.drawers, [
    { name: "Front", count: 5, net: -160, outside: 2, largestShort: 500 },
    { name: "front", count: 2, net: -300, outside: 1, largestShort: 300 },
  ]);
});

test("every record is summed once: bars and rows agree with the History summary line", () => {
  // Seeded records over three years in every status, oldest to newest shuffled.
  const rand = seeded(14);
  const statuses = ["pending", "balanced", "within", "over", "short"];
  const records = [];
  for (let i = 0; i < 3000; i++) {
    const status = statuses[rand(5)];
    const diff = status === "balanced" ? 0 : status === "over" ? 101 + rand(5000) : status === "short" ? -101 - rand(5000)
      : rand(201) - 100;
    records.push(rec(at(2023, 6, 1) + rand(3 * 365) * 86400000 + rand(86400000), status, diff,
      { cashier: ["Ann", "ann ", "Bo", "Cy"][rand(4)], drawer: ["Front", "Bar"][rand(2)] }));
  }
  let net = 0;
  let outside = 0;
  for (const r of records) {
    if (r.status !== "pending") net += r.diffCents;
    if (r.status === "over" || r.status === "short") outside++;
  }
  const s = plain(summarize(records));
  assert.equal(s.unit, "month");
  const sum = (rows, k) => rows.reduce((a, b) => a + b[k], 0);
  for (const rows of [s.buckets, s.cashiers, s.drawers]) {
    assert.equal(sum(rows, "count"), records.length);
    assert.equal(sum(rows, "net"), net);
    assert.equal(sum(rows, "outside"), outside);
  }
  assert.equal(s.cashiers.length, 3);
  for (let i = 1; i < s.cashiers.length; i++) {
    const [a, b] = [s.cashiers[i - 1], s.cashiers[i]];
    assert.ok(a.outside > b.outside || (a.outside === b.outside && a.net <= b.net), "sorted");
  }
});
