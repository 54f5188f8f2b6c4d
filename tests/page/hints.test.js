"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "hints.js"]);

// The example drawer: 43077 cents in cash.
const DRAWER = Object.freeze({ b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 });

const checks = (...amounts) => amounts.map((amount, i) => ({ ref: "#" + (i + 1), amount }));

// The hints for a working count (fresh count plus `count`), evaluated with
// the settings given (tolerance 0 unless said, so any difference counts).
function hintsFor(count, settings) {
  page.settings = page.sanitizeSettings(Object.assign({ tolCents: 0 }, settings));
  page.state = Object.assign(page.freshState(), count);
  const r = page.compute();
  return { r, hints: plain(page.Hints.varianceHints(page.state, r, page.settings)) };
}

const texts = (count, settings) => hintsFor(count, settings).hints.map((h) => h.text);

// The example drawer with one check of 45.00, bank 200.00, check sales 45.00,
// and cash sales chosen so that the difference is `diff`.
function withDiff(diff, more) {
  const count = Object.assign({ counts: DRAWER, checks: checks("45.00"), bank: "200.00", checkSales: "45.00",
    paidOuts: "", sales: "0" }, more);
  const off = hintsFor(count).r.diff;
  count.sales = page.moneyInput(off - diff);
  assert.equal(hintsFor(count).r.diff, diff, "fixture difference");
  return count;
}

test("each kind of hint, only in the direction that balances", () => {
  const cases = [
    // what, working count, hints
    ["digits swapped across the point, in a figure and in a check",
      { counts: DRAWER, checks: checks("45.00"), bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "3.75" },
      ["Cash sales 243.52 may be 234.52 (two digits swapped).",
        "Check 1 amount 45.00 may be 54.00 (two digits swapped)."]],
    ["the cash sales swap the other way round does not balance; others do",
      { counts: DRAWER, checks: checks("45.00"), bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "21.75" },
      ["Check sales 45.00 may be 54.00 (two digits swapped).", "Paid outs 21.75 may be 12.75 (two digits swapped)."]],
    ["a shifted point",
      { counts: DRAWER, checks: checks("45.00"), bank: "200.00", sales: "353.27", checkSales: "45.00", paidOuts: "12.25" },
      ["Paid outs 12.25 may be 122.50."]],
    ["a shift that is also a swap is told once, as the shift",
      { counts: { b1: 1 }, bank: "0", sales: "0.10" },
      ["Cash sales 0.10 may be 1.00."]],
    ["one piece", withDiff(-2000), ["Exactly one $20 bill."]],
    ["one piece: only the denomination the drawer holds", withDiff(100), ["Exactly one $1 bill."]],
    ["one piece: both held, named together", withDiff(-100, { counts: Object.assign({ c100: 1 }, DRAWER) }),
      ["Exactly one $1 bill or dollar coin."]],
    ["one piece: none held, all named", withDiff(-50), ["Exactly one half dollar or penny roll (50¢)."]],
    ["a line twice", withDiff(2500), ["The $5 bills line ($25.00) may be counted twice."]],
    ["a line left out", withDiff(-2500), ["A second stack of $5 bills ($25.00) may be left out."]],
    ["a check also in the cash", withDiff(4613, { checks: checks("46.13"), checkSales: "46.13" }),
      ["Check 1 ($46.13) may also be in the cash."]],
    ["all listed checks also in the cash", withDiff(5613, { checks: checks("46.13", "", "10.00"), checkSales: "56.13" }),
      ["The listed checks ($56.13) may also be in the cash."]],
    ["checks missing from the list", withDiff(-4613, { checks: [], checkSales: "46.13" }),
      ["The checks ($46.13 check sales) may be missing from the checks list."]],
    ["check sales in the cash sales too", withDiff(-4613, { checks: checks("46.13"), checkSales: "46.13" }),
      ["Cash sales may already include check sales ($46.13)."]],
    ["the bank missing, or its line left out", withDiff(-20000),
      ["The starting bank ($200.00) may be missing from the drawer.",
        "A second stack of $100 bills ($200.00) may be left out."]],
    ["the bank twice", withDiff(20000),
      ["The starting bank ($200.00) may be in the drawer twice.", "The $100 bills line ($200.00) may be counted twice."]],
    ["paid outs taken off twice", withDiff(1234, { paidOuts: "12.34" }), ["Paid outs ($12.34) may be taken off twice."]],
    ["paid outs paid twice", withDiff(-1234, { paidOuts: "12.34" }), ["Paid outs ($12.34) may have been paid out twice."]],
  ];
  for (const [what, count, want] of cases) assert.deepEqual(texts(count), want, what);
});

test("only an exact fit gives a hint", () => {
  // One cent beside a $20 bill, a $5 line, a check, the bank; and 9 cents off
  // the swap of the worked example's sales, which passes the multiple-of-9 test.
  for (const diff of [-2001, 1999, 2501, -4501, -19999, 4499]) assert.deepEqual(texts(withDiff(diff)), [], "diff " + diff);
  assert.deepEqual(texts(withDiff(-909, { paidOuts: "0" })), []);
  assert.deepEqual(texts({ counts: DRAWER, checks: checks("45.00"), bank: "200.00", sales: "243.61", checkSales: "45.00",
    paidOuts: "3.75" }), []);
});

test("at most three, most specific first, each naming its field", () => {
  // A difference of -20.00 fits the bank, the paid outs, the $10 line and one $20 bill.
  const count = { counts: { b20: 3, b10: 2 }, checks: [], bank: "20.00", paidOuts: "20.00", checkSales: "" };
  const more = withDiff(-2000, count);
  const { hints } = hintsFor(more);
  assert.deepEqual(hints, [
    { kind: "figure", field: "bank", text: "The starting bank ($20.00) may be missing from the drawer." },
    { kind: "figure", field: "paidOuts", text: "Paid outs ($20.00) may have been paid out twice." },
    { kind: "line", field: "n-b10", text: "A second stack of $10 bills ($20.00) may be left out." },
  ]);
  assert.deepEqual(hintsFor({ counts: { b1: 1 }, bank: "0", sales: "0.10" }).hints[0].field, "sales");
  // 200 equal checks could each be the swapped one: the first three are named.
  const many = Array.from({ length: 200 }, () => ({ ref: "", amount: "45.00" }));
  assert.deepEqual(hintsFor(withDiff(-900, { checks: many, checkSales: "9,000.00" })).hints.map((h) => h.text), [
    "Check 1 amount 45.00 may be 54.00 (two digits swapped).",
    "Check 2 amount 45.00 may be 54.00 (two digits swapped).",
    "Check 3 amount 45.00 may be 54.00 (two digits swapped).",
  ]);
  assert.deepEqual(hintsFor(withDiff(4613, { checks: checks("", "46.13"), checkSales: "46.13" })).hints[0],
    { kind: "check", field: "camt-1", text: "Check 2 ($46.13) may also be in the cash." });
});

test("no hints unless over or short with the expected amount shown", () => {
  const short = withDiff(-2000);
  const cases = [
    // what, count, settings, hints wanted
    ["within the tolerance", short, { tolCents: 2000 }, false],
    ["just outside it", short, { tolCents: 1999 }, true],
    ["balanced", withDiff(0), {}, false],
    ["pending: no cash sales", Object.assign({}, short, { sales: "" }), {}, false],
    ["blind count not finished", short, { blind: true }, false],
    ["blind count finished", Object.assign({}, short, { finished: true }), { blind: true }, true],
  ];
  for (const [what, count, settings, any] of cases) {
    assert.equal(hintsFor(count, settings).hints.length > 0, any, what);
  }
});

test("invalid, blank and zero amounts are never read as figures", () => {
  // Cash sales typed as 243.5x count as 0 and are marked; no swap is offered
  // for them, nor for the invalid or zero checks.
  const count = { counts: DRAWER, checks: checks("45.0x", "0.00", ""), bank: "200.00", sales: "243.5x",
    checkSales: "", paidOuts: "", type: "Opening" };
  const { r, hints } = hintsFor(count);
  assert.ok(r.invalid.has("sales"));
  assert.equal(r.status, "over");
  assert.ok(hints.every((h) => h.field !== "sales" && !h.field.startsWith("camt-")), JSON.stringify(hints));
  assert.deepEqual(plain(page.Hints.varianceHints(null, r, page.settings)), []);
  assert.deepEqual(plain(page.Hints.varianceHints(page.state, undefined, page.settings)), []);
});
