#!/usr/bin/env node
// Cost of the DOM-free count helpers at their largest inputs, in plain node:
//   1. variance hints for one keystroke of a count with 200 checks, in the
//      worst case (over by a multiple of 9 that nothing fits: every typed
//      amount is read and tried),
//      against 1% of a frame (0.16 ms);
//   2. History insights over 20000 records spread over five years;
//   3. the deposit slip of one day picked out of those 20000 records.
// The files are joined as the page build joins them, without the test
// loader's evaluator, whose eval slows every name lookup of the page scope.
//
// usage: node bench/logic-bench.js
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const JS = path.join(__dirname, "..", "page", "js");
const FILES = ["money.js", "hints.js", "insights.js", "deposit.js"];
const page = new Function(FILES.map((f) => fs.readFileSync(path.join(JS, f), "utf8")).join("\n") +
  "\nreturn { Hints, Insights, Deposit };")();

// The best of a few rounds: on a shared machine the others mostly measure
// waiting for a core.
function time(rounds, fn) {
  let best = Infinity;
  for (let i = 0; i < rounds; i++) {
    const t = performance.now();
    fn();
    best = Math.min(best, performance.now() - t);
  }
  return best;
}

let missed = 0;
function report(name, value, target, detail) {
  const ok = value <= target;
  if (!ok) missed++;
  console.log(`${name.padEnd(28)} ${value.toFixed(3).padStart(9)} ms   target <= ${target} ms ${ok ? "ok" : "MISSED"}   (${detail})`);
}

// 1. A count over by 9.09 with 200 checks and every figure typed.
const checks = [];
for (let i = 0; i < 200; i++) checks.push({ ref: "#" + i, amount: i % 10 === 0 ? "" : (12 + i * 1.37).toFixed(2) });
const count = { counts: { b100: 3, b20: 12, b10: 7, b5: 9, b1: 31, c25: 40, c10: 22, c5: 13, c1: 57 }, checks,
  finished: false };
const evaluation = { status: "over", diff: 909, bank: 20000, sales: 123456, checkSales: 98765, paidOuts: 1234,
  checks: 2345678, checkCount: 180, invalid: new Set() };
let sink = 0;
const perCall = time(7, () => {
  for (let i = 0; i < 1000; i++) sink += page.Hints.varianceHints(count, evaluation, { blind: false }).length;
}) / 1000;
report("variance hints, 200 checks", perCall, 0.16, "one keystroke's call");

// 2 and 3. Five years of counts, four a day, newest first as the filter gives them.
const records = [];
const now = Date.UTC(2026, 11, 15, 18);
for (let i = 0; i < 20000; i++) {
  const status = ["balanced", "within", "over", "short", "pending"][i % 5];
  records.push({
    id: "r" + i, ts: now - i * 6 * 3600000, drawer: "Drawer " + (i % 3), cashier: ["Ann", "ann ", "Bo", "Cy"][i % 4],
    type: "Closing", status, diffCents: status === "over" ? 250 : status === "short" ? -400 : 0, tolCents: 100,
    counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 },
    checks: [{ ref: "#1", cents: 4500 }], checksCents: 4500, dropCents: 27577,
  });
}
report("insights, 20000 records", time(15, () => { sink += page.Insights.summarize(records).buckets.length; }), 10,
  "all time, by month");
report("deposit slip, one day", time(15, () => { sink += page.Deposit.slip(records, now).totalCents; }), 5,
  "4 counts picked from 20000");

if (sink < 0) console.log(sink);
process.exit(missed ? 1 : 0);
