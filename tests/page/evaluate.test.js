"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js"]);

// The example drawer: 43077 cents in cash.
const DRAWER = { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 };

// Sets the page's settings and working count and evaluates.
function evaluate(count, settings) {
  page.settings = page.sanitizeSettings(settings || {});
  page.state = Object.assign(page.freshState(), count);
  return page.compute();
}

const checks = (...amounts) => amounts.map((amount, i) => ({ ref: "#" + i, amount }));

test("worked example: every figure, status and text", () => {
  const r = evaluate({
    counts: DRAWER, checks: checks("45.00"), bank: "200.00", sales: "243.52", checkSales: "45.00",
    paidOuts: "12.25", keepBank: true, type: "Closing",
  }, { tolCents: 100 });
  const figures = {
    cash: 43077, checks: 4500, checkCount: 1, counted: 47577, bank: 20000, sales: 24352, checkSales: 4500,
    paidOuts: 1225, expected: 47627, diff: -50, target: 23077, cashDrop: 23077, drop: 27577, leave: 20000,
  };
  for (const [k, v] of Object.entries(figures)) assert.equal(r[k], v, k);
  assert.deepEqual(plain(r.groups), { bills: 42300, coins: 777, rolls: 0 });
  assert.equal(r.lines.b100, 20000);
  assert.equal(r.lines.c1, 47);
  assert.equal(r.lines.r25, 0);
  assert.equal(Object.keys(r.lines).length, 17);
  assert.equal(r.plan.residual, 0);
  assert.equal(r.status, "within");
  assert.equal(r.pendingWhy, "");
  assert.equal(r.invalid.size, 0);
  assert.equal(r.anyInvalid, false);
  assert.equal(r.belowBank, false);
  assert.equal(page.statusClass(r.status), "good");
  assert.equal(page.diffText(r), "-$0.50");
  assert.equal(page.statusMessage(r), "Short $0.50, within the $1.00 tolerance.");
  assert.equal(page.resultWords(r.status, r.diff), "Short $0.50");
  assert.equal(page.dropNoteText(r), "");
  assert.equal(page.saveBlocker(r), "");
  assert.equal(page.needsNote(r), false);
});

test("status at the tolerance boundaries", () => {
  // cash 20000 against a bank of 200.00 plus the sales, so diff = -sales
  const cases = [
    // tolerance, diff, status, class, cell, status line, result words
    [100, 0, "balanced", "good", "Balanced", "", "Balanced"],
    [100, 100, "within", "good", "+$1.00", "Over $1.00, within the $1.00 tolerance.", "Over $1.00"],
    [100, -100, "within", "good", "-$1.00", "Short $1.00, within the $1.00 tolerance.", "Short $1.00"],
    [100, 101, "over", "warn", "+$1.01", "Over by $1.01. Recount and add a note.", "Over $1.01"],
    [100, -101, "short", "bad", "-$1.01",
      "Short by $1.01. Recount, check paid outs, and add a note.", "Short $1.01"],
    [0, 1, "over", "warn", "+$0.01", "Over by $0.01. Recount and add a note.", "Over $0.01"],
    [0, -1, "short", "bad", "-$0.01",
      "Short by $0.01. Recount, check paid outs, and add a note.", "Short $0.01"],
    [100000, -100000, "within", "good", "-$1,000.00", "Short $1,000.00, within the $1,000.00 tolerance.",
      "Short $1,000.00"],
    [100000, 123456, "over", "warn", "+$1,234.56", "Over by $1,234.56. Recount and add a note.", "Over $1,234.56"],
  ];
  for (const [tol, diff, status, cls, cell, line, words] of cases) {
    const r = evaluate({
      counts: { b100: 2 }, bank: "200.00", paidOuts: page.moneyInput(Math.max(diff, 0)),
      sales: page.moneyInput(Math.max(-diff, 0)),
    }, { tolCents: tol });
    assert.equal(r.diff, diff);
    assert.equal(r.status, status, `${tol} ${diff}`);
    assert.equal(page.statusClass(r.status), cls);
    assert.equal(page.diffText(r), cell);
    assert.equal(page.statusMessage(r), line);
    assert.equal(page.resultWords(r.status, r.diff), words);
  }
});

test("pending reasons", () => {
  const cases = [
    // count, status, pending reason
    [{ type: "Opening", counts: { b100: 2 } }, "balanced", ""],
    [{ type: "Opening", counts: { b100: 2 }, checks: checks("5") }, "pending",
      "Enter check sales from the POS report."],
    [{ type: "Closing", counts: { b100: 2 } }, "pending", "Enter cash sales from the POS report."],
    [{ type: "Closing", counts: { b100: 2 }, checks: checks("5") }, "pending",
      "Enter cash sales from the POS report."],
    [{ type: "Spot check", sales: "  \t" }, "pending", "Enter cash sales from the POS report."],
    [{ type: "Closing", bank: "0", sales: "0", checks: checks("0.00") }, "balanced", ""],
    [{ type: "Closing", bank: "0", sales: "0", checks: checks("", "abc") }, "balanced", ""],
    [{ type: "Closing", counts: { b100: 2 }, sales: "abc" }, "balanced", ""],
    [{ type: "Closing", counts: { b100: 2 }, sales: "-5" }, "balanced", ""],
    [{ type: "Closing", counts: { b5: 1 }, sales: "0", checkSales: " ", checks: checks("5") }, "pending",
      "Enter check sales from the POS report."],
  ];
  for (const [count, status, why] of cases) {
    const r = evaluate({ bank: "200.00", ...count });
    assert.equal(r.status, status, JSON.stringify(count));
    assert.equal(r.pendingWhy, why);
    if (status === "pending") {
      assert.equal(page.statusMessage(r), why);
      assert.equal(page.diffText(r), "");
      assert.equal(page.statusClass(r.status), "muted");
      assert.equal(page.resultWords(r.status, r.diff), "No POS figures");
    }
  }
});

test("invalid fields count as 0 and are marked", () => {
  const r = evaluate({
    counts: { b100: 2 }, bank: "abc", sales: "-5", checkSales: "1e3", paidOuts: "$1,000",
    checks: checks("", "abc", "0", "12.50", "-1", "  ", "1.2.3"),
  });
  assert.deepEqual([...r.invalid].sort(), ["bank", "camt-1", "camt-4", "camt-6", "checkSales", "sales"]);
  assert.equal(r.anyInvalid, true);
  assert.equal(r.bank + r.sales + r.checkSales, 0);
  assert.equal(r.paidOuts, 100000);
  assert.equal(r.checks, 1250);
  assert.equal(r.checkCount, 1);
  assert.equal(r.expected, -100000);
  assert.equal(r.diff, 20000 + 1250 + 100000);
  // an invalid bank is a bank of 0: the whole cash is the drop target
  assert.equal(r.target, 20000);
  assert.equal(r.leave, 0);
  assert.equal(page.saveBlocker(r), "Fix the amount marked in red.");
});

test("checkTotals adds only amounts above 0 and marks into the given set", () => {
  page.state = Object.assign(page.freshState(), { checks: [...checks("25", "$1,200.00", " 7.5 ", "0", "0.00", "-5", "x"), null, 5] });
  const marks = new Set(["bank"]);
  assert.deepEqual(plain(page.checkTotals(marks)), { total: 2500 + 120000 + 750, count: 3 });
  assert.deepEqual([...marks], ["bank", "camt-5", "camt-6"]);
  // without a set (or with something that is not one) nothing breaks
  assert.deepEqual(plain(page.checkTotals()), { total: 123250, count: 3 });
  assert.deepEqual(plain(page.checkTotals(42)), { total: 123250, count: 3 });
  page.state = Object.assign(page.freshState(), { checks: "none" });
  assert.deepEqual(plain(page.checkTotals()), { total: 0, count: 0 });
});

test("drop figures and drop notes", () => {
  const cases = [
    // count, target, cashDrop, drop, leave, belowBank, note
    [{ counts: DRAWER, checks: checks("45"), keepBank: false }, 43077, 43077, 47577, 0, false, ""],
    [{ counts: { b100: 1, b20: 3, c10: 45 }, checks: checks("30"), bank: "200.00" }, 0, 0, 3000, 16450, true,
      "The drawer has less cash than the $200.00 bank. No cash to pull. It needs $35.50 more for the next shift."],
    [{ counts: { b100: 3 }, bank: "150.00" }, 15000, 10000, 10000, 20000, false,
      "These bills and coins can’t make exactly $150.00, so $50.00 extra stays in the drawer."],
    [{ counts: {}, checks: checks("80"), bank: "200.00" }, 0, 0, 8000, 0, false, ""],
    [{ counts: { b100: 2 }, bank: "200.00" }, 0, 0, 0, 20000, false, ""],
    [{ counts: { b50: 1 }, bank: "200.00", keepBank: false }, 5000, 5000, 5000, 0, false, ""],
  ];
  for (const [count, target, cashDrop, drop, leave, belowBank, note] of cases) {
    const r = evaluate({ sales: "0", ...count });
    const label = JSON.stringify(count);
    assert.deepEqual([r.target, r.cashDrop, r.drop, r.leave, r.belowBank], [target, cashDrop, drop, leave, belowBank], label);
    assert.equal(page.dropNoteText(r), note, label);
    assert.equal(r.drop + r.leave, r.counted, label);
  }
});

test("saveBlocker order", () => {
  const over = { counts: { b100: 3 }, bank: "200.00", sales: "0" };
  const cases = [
    // count, blind, blocker
    [{ sales: "100" }, false, "Enter the count before saving."],
    [{ sales: "100" }, true, "Finish the count before saving."],
    [{ ...over, paidOuts: "abc" }, true, "Finish the count before saving."],
    [{ ...over, paidOuts: "abc", finished: true }, true, "Fix the amount marked in red."],
    [{ ...over, bank: "x" }, false, "Fix the amount marked in red."],
    [{ ...over, note: "   \n " }, false, "Add a note explaining the over or short before saving."],
    [{ ...over, bank: "400.00" }, false, "Add a note explaining the over or short before saving."],
    [{ ...over, note: "found a $100 bill" }, false, ""],
    [{ ...over, finished: true, note: "n" }, true, ""],
    [{ counts: { b100: 2 }, sales: "0.50" }, false, ""],
    [{ counts: { b100: 2 } }, false, ""],
    [{ checks: checks("10"), bank: "0", sales: "0", checkSales: "10" }, false, ""],
  ];
  for (const [count, blind, want] of cases) {
    const r = evaluate(count, { blind });
    assert.equal(page.saveBlocker(r), want, JSON.stringify(count) + " blind " + blind);
  }
  const r = evaluate({ ...over, note: "" });
  assert.equal(page.needsNote(r), true);
  assert.equal(page.needsNote({ status: "within" }), false);
});

test("isBlank", () => {
  const cases = [["", true], ["  \t\n\u00a0", true], [null, true], [undefined, true], [" a ", false], ["0", false], [0, false]];
  for (const [v, want] of cases) assert.equal(page.isBlank(v), want, JSON.stringify(v));
});

test("the words never throw on odd input", () => {
  const odd = [undefined, null, 0, "x", [], {}, { status: "over", diff: "abc" }, { status: "pending" }];
  for (const r of odd) {
    assert.equal(typeof page.statusMessage(r), "string");
    assert.equal(typeof page.diffText(r), "string");
    assert.equal(typeof page.dropNoteText(r), "string");
    assert.equal(typeof page.saveBlocker(r), "string");
    assert.equal(typeof page.needsNote(r), "boolean");
  }
  assert.equal(page.statusMessage({ status: "over", diff: "abc" }), "Over by $0.00. Recount and add a note.");
  assert.equal(page.resultWords("over", 250), "Over $2.50");
  assert.equal(page.resultWords("short", -250), "Short $2.50");
  assert.equal(page.resultWords("within", 0), "Short $0.00");
  assert.equal(page.resultWords("something", null), "Short $0.00");
  assert.equal(page.statusClass("pending"), "muted");
  assert.equal(page.statusClass(undefined), "muted");
  assert.equal(page.statusClass("Over"), "muted");
  for (const st of [null, undefined, 5, "x", { counts: null, checks: null }, { counts: [1, 2], checks: [null] }]) {
    page.state = st;
    const r = page.compute();
    assert.equal(r.counted, 0);
    assert.equal(page.saveBlocker(r), "Enter the count before saving.");
  }
});

test("compute does not change the working count", () => {
  const count = { counts: { ...DRAWER }, checks: checks("45.00", "abc"), sales: "1,234.5", bank: " 200 " };
  evaluate(count);
  const before = JSON.stringify(page.state);
  page.compute();
  assert.equal(JSON.stringify(page.state), before);
});
