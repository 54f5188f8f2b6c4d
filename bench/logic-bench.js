#!/usr/bin/env node
// Cost of the DOM-free count helpers at their largest inputs, in plain node:
//   1. variance hints for one keystroke of a count with 200 checks, in the
//      worst case (over by a multiple of 9 that nothing fits: every typed
//      amount is read and tried),
//      against 1% of a frame (0.16 ms);
//   2. History insights over 20000 records spread over five years;
//   3. the deposit slip of one day picked out of those 20000 records;
//   4. cleanRecord over 20000 stored records as a state reply parses them,
//      against the member table's own rule with every read guarded.
// The files are joined as the page build joins them, without the test
// loader's evaluator, whose eval slows every name lookup of the page scope.
//
// usage: node bench/logic-bench.js
"use strict";

const fs = require("node:fs");
const path = require("node:path");

const JS = path.join(__dirname, "..", "page", "js");
const FILES = ["money.js", "settings.js", "working-count.js", "evaluate.js", "record.js", "hints.js", "insights.js",
  "deposit.js"];
const page = new Function(FILES.map((f) => fs.readFileSync(path.join(JS, f), "utf8")).join("\n") +
  "\nreturn { Record, Hints, Insights, Deposit };")();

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

// 4. Stored records as the server writes them (members sorted), parsed from
// one text as the page parses the state reply.
const KEYS = ["b1", "b10", "b100", "b2", "b20", "b5", "b50", "c1", "c10", "c100", "c25", "c5", "c50", "r1", "r10", "r25",
  "r5"];
// Each denomination present or not at random, as in a real history: nearly
// every record's counts are an object of a shape of its own.
const pieceRandom = (n) => {
  const x = Math.sin(n + 1) * 10000;
  return x - Math.floor(x);
};
const stored = records.map((r, i) => ({
  bankCents: 20000, blind: i % 5 === 0, cashCents: 43077, cashier: r.cashier, checkSalesCents: r.checksCents,
  checks: i % 3 === 0 ? [] : r.checks.map((c) => ({ cents: c.cents + i, ref: "Check #" + (1000 + (i % 9000)) })),
  checksCents: r.checksCents, countedCents: 47577,
  counts: Object.fromEntries(KEYS.filter((k, j) => pieceRandom(i * 17 + j) < 0.75).map((k, j) => [k, 1 + ((i + j) % 60)])),
  diffCents: r.diffCents, drawer: r.drawer, dropCents: r.dropCents, editedAfterReveal: i % 20 === 0,
  expectedCents: 47577 - r.diffCents, id: (0x1000000000000 + i).toString(16).padStart(16, "0"), keepBank: true,
  leaveCents: 20000, note: i % 10 === 0 ? "Miscounted twenties on first pass, recounted twice." : "", paidOutsCents: 0,
  salesCents: 22577, status: r.status, tolCents: 100, ts: r.ts, type: r.type,
}));
const storedText = JSON.stringify(stored);
// The parse is the reply's, not cleanRecord's: only the loop is timed. The
// ways take turns in every round, so a busy moment of the machine falls on all.
function cleanAll(clean) {
  const list = JSON.parse(storedText);
  const t = performance.now();
  for (let i = 0; i < list.length; i++) sink += clean(list[i]) === null ? 1 : 0;
  return performance.now() - t;
}
const ways = [
  ["the member table", page.Record.cleanRecordByMembers],
  ["cleanRecord (start-up)", page.Record.cleanParsedRecord],
  ["cleanRecord (a save)", page.Record.cleanRecord],
];
const best = ways.map(() => Infinity);
for (let round = 0; round < 9; round++) {
  ways.forEach(([, clean], i) => { best[i] = Math.min(best[i], cleanAll(clean)); });
}
const perRecord = (t) => (t * 1000 / stored.length).toFixed(2) + " us";
const startRatio = best[1] / best[0];
if (startRatio > 0.5) missed++;
console.log(`${"cleanRecord, start-up".padEnd(28)} ${startRatio.toFixed(2).padStart(9)}x    target <= 0.5x   ` +
  `${startRatio <= 0.5 ? "ok" : "MISSED"}   (${perRecord(best[1])} a record vs the member table's ${perRecord(best[0])})`);
console.log(`  the save's cleanRecord: ${perRecord(best[2])} a record, ${(best[2] / best[0]).toFixed(2)}x the table's`);

if (sink < 0) console.log(sink);
process.exit(missed ? 1 : 0);
