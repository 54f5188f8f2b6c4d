"use strict";
process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./load.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "copy-print.js"]);

const SAVED_AT = new Date(2025, 11, 14, 15, 7).getTime();
const blanks = (s) => s.replace(/\u202f/g, " ");

function summary(count, settings, now) {
  page.settings = page.sanitizeSettings(settings || {});
  page.state = Object.assign(page.freshState(), count);
  return blanks(page.summaryText(now));
}

// The drawer of the worked example: 43077 cents in cash.
const DRAWER = { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 };
const WORKED = {
  counts: DRAWER, drawer: "Front Desk", cashier: "  Ana Ruiz ", type: "Closing",
  checks: [{ ref: "", amount: "" }, { ref: " 1042 ", amount: "45.00" }, { ref: "void", amount: "0" }],
  bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "12.25", keepBank: true,
  note: "  short fifty cents\nrecounted  ", savedAt: SAVED_AT,
};

test("summary of the worked example, line by line", () => {
  const text = summary(WORKED, { centerName: "Main Street", tolCents: 100 });
  assert.equal(text, [
    "Main Street - tillsheet",
    "Front Desk - Closing - Ana Ruiz",
    "Dec 14, 2025, 3:07 PM",
    "",
    "Cash:             $430.77",
    "Checks:           $45.00 (1)",
    "Counted total:    $475.77",
    "Expected:         $476.27",
    "  Bank $200.00 + cash sales $243.52 + check sales $45.00 - paid outs $12.25",
    "Result:           Short $0.50 (within $1.00)",
    "Pull for deposit: $275.77",
    "Leave in drawer:  $200.00",
    "",
    "$100 bills:       2  ($200.00)",
    "$20 bills:        7  ($140.00)",
    "$10 bills:        4  ($40.00)",
    "$5 bills:         5  ($25.00)",
    "$1 bills:         18  ($18.00)",
    "Quarters:         23  ($5.75)",
    "Dimes:            11  ($1.10)",
    "Nickels:          9  ($0.45)",
    "Pennies:          47  ($0.47)",
    "",
    "Check 1:          $45.00  1042",
    "",
    "Note: short fifty cents\nrecounted",
  ].join("\n"));
});

test("hidden expected leaves out Expected, the breakdown and Result, keeps the drop lines", () => {
  const blind = { centerName: "Main Street", tolCents: 100, blind: true };
  const hidden = summary(WORKED, blind).split("\n");
  assert.deepEqual(hidden.slice(4, 10), [
    "Cash:             $430.77",
    "Checks:           $45.00 (1)",
    "Counted total:    $475.77",
    "Pull for deposit: $275.77",
    "Leave in drawer:  $200.00",
    "",
  ]);
  // Once finished, the figures are back.
  const shown = summary(Object.assign({}, WORKED, { finished: true }), blind).split("\n");
  assert.equal(shown[7], "Expected:         $476.27");
  assert.equal(shown[9], "Result:           Short $0.50 (within $1.00)");
});

test("an empty count ends with the line break after Leave in drawer and dates from now", () => {
  const now = new Date(2026, 0, 5, 8, 30).getTime();
  const text = summary({ drawer: "Bar", cashier: "   ", type: "Opening", bank: "200.00" }, null, now);
  assert.equal(text, [
    "Tillsheet - tillsheet",
    "Bar - Opening",
    "Jan 5, 2026, 8:30 AM",
    "",
    "Cash:             $0.00",
    "Checks:           $0.00",
    "Counted total:    $0.00",
    "Expected:         $200.00",
    "  Bank $200.00 + cash sales $0.00 + check sales $0.00 - paid outs $0.00",
    "Result:           Short $200.00",
    "Pull for deposit: $0.00",
    "Leave in drawer:  $0.00",
    "",
  ].join("\n"));
});

test("long labels are not cut, and only checks above zero are numbered", () => {
  const text = summary({
    counts: { r25: 3, r5: 1, r1: 2 },
    checks: [{ ref: "a", amount: "" }, { ref: "  Smith  ", amount: "12.00" }, { ref: "b", amount: "0" },
      { ref: "", amount: "abc" }, { ref: "", amount: "3" }],
    sales: "", type: "Closing", savedAt: SAVED_AT,
  }).split("\n");
  assert.ok(text.includes("Quarter rolls ($10):3  ($30.00)"));
  assert.ok(text.includes("Nickel rolls ($2):1  ($2.00)"));
  assert.ok(text.includes("Penny rolls (50¢):2  ($1.00)"));
  assert.ok(text.includes("Result:           No POS figures"));
  assert.deepEqual(text.slice(-3), ["", "Check 1:          $12.00  Smith", "Check 2:          $3.00"]);
});
