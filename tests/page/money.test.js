"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js"]);
const countPage = loadPage(["working-count.js"]);
const { toCents, fmt, fmtSigned, moneyInput, clampCount, planDrop } = page;

// The amount a label names, in cents: "$20 bills" 2000, "Penny rolls (50¢)" 50;
// null for a label without one ("Quarters").
function labelCents(label) {
  const m = /\$(\d+)|(\d+)¢/.exec(label);
  if (!m) return null;
  return m[1] !== undefined ? Number(m[1]) * 100 : Number(m[2]);
}

test("denomination tables", () => {
  const denoms = plain(page.DENOMS);
  const keys = denoms.map((d) => d.key);
  const groupKeys = plain(page.GROUPS).map((g) => g.key);
  assert.equal(new Set(keys).size, keys.length, "keys are unique");
  assert.equal(new Set(groupKeys).size, groupKeys.length, "group keys are unique");
  for (const d of page.DENOMS) {
    assert.ok(Number.isInteger(d.cents) && d.cents > 0, d.key);
    assert.ok(groupKeys.includes(d.group), d.key);
    assert.equal(page.BY_KEY[d.key], d);
    // bills and rolls name their value; the value named is the value counted
    if (d.group !== "coins") assert.equal(labelCents(d.label), d.cents, d.label);
  }
  assert.equal(page.BY_KEY.x, undefined);

  // groups in table order, none empty, each one run of rows, biggest value first
  assert.deepEqual([...new Set(denoms.map((d) => d.group))], groupKeys);
  for (const g of groupKeys) {
    const cents = denoms.filter((d) => d.group === g).map((d) => d.cents);
    assert.ok(cents.length > 0, g);
    assert.ok(cents.every((c, i) => i === 0 || c < cents[i - 1]), g + " runs from the biggest value down");
  }
  assert.ok(plain(page.GROUPS).every((g) => typeof g.label === "string" && g.label !== ""));

  // the pull takes every piece once: loose money biggest first, rolls last
  const pull = plain(page.PULL_ORDER);
  assert.deepEqual([...pull].sort(), [...keys].sort());
  const isRoll = (key) => page.BY_KEY[key].group === "rolls";
  const firstRoll = pull.findIndex(isRoll);
  assert.ok(firstRoll > 0 && pull.slice(firstRoll).every(isRoll), "rolls come last");
  const loose = pull.slice(0, firstRoll).map((key) => page.BY_KEY[key].cents);
  assert.ok(loose.every((c, i) => i === 0 || c <= loose[i - 1]), "loose money biggest first");
  assert.notEqual(page.PULL_ORDER, page.DENOMS);

  assert.deepEqual(plain(countPage.TYPES), ["Opening", "Shift change", "Closing", "Spot check"]);
  // Shared tables cannot be changed by a caller by accident.
  assert.ok(Object.isFrozen(page.DENOMS) && Object.isFrozen(page.DENOMS[0]));
  assert.ok(Object.isFrozen(countPage.TYPES) && Object.isFrozen(page.PULL_ORDER) && Object.isFrozen(page.GROUPS));
});

test("toCents reads typed amounts", () => {
  const cases = [
    ["", 0],
    ["   ", 0],
    ["$1,234.5", 123450],
    ["12.", 1200],
    [".5", 50],
    ["0.125", 13],
    ["-0.125", -12],
    ["-3", -300],
    ["-0.00", 0],
    ["12,34", 123400],
    ["1 000", 100000],
    ["\t$ 1,000\u00a0\u2009.25\n", 100025],
    ["\u3000-7\u202f", -700],
    // x * 100 in double precision, then nearest integer with halves up
    ["1.005", 100],
    ["0.29", 29],
    ["1234.5", 123450],
    ["0.0049999999999999994", 0],
    ["-0.005", 0],
    [null, 0],
    [undefined, 0],
    [12.5, 1250],
  ];
  for (const [text, cents] of cases) {
    assert.ok(Object.is(toCents(text), cents), `${JSON.stringify(text)} -> ${toCents(text)}, want ${cents}`);
  }
});

test("toCents rejects what is not an amount", () => {
  const bad = [
    "1e3", "+5", "1.2.3", "5-", "abc", ".", "-", "-.", "--5", "1-2", "0x10", "Infinity", "NaN", "5¢",
    "9".repeat(400), "1" + "0".repeat(307), {}, [{}], Symbol("s"), Object.create(null),
    { toString() { throw new Error("odd"); } },
  ];
  bad.forEach((v, i) => assert.ok(Number.isNaN(toCents(v)), `case ${i} should not be an amount`));
});

test("fmt, fmtSigned and moneyInput write en-US amounts", () => {
  const cases = [
    // cents, fmt, fmtSigned, moneyInput
    [0, "$0.00", "$0.00", "0.00"],
    [5, "$0.05", "+$0.05", "0.05"],
    [250, "$2.50", "+$2.50", "2.50"],
    [-250, "-$2.50", "-$2.50", "-2.50"],
    [20000, "$200.00", "+$200.00", "200.00"],
    [123456, "$1,234.56", "+$1,234.56", "1,234.56"],
    [100000, "$1,000.00", "+$1,000.00", "1,000.00"],
    [123456789, "$1,234,567.89", "+$1,234,567.89", "1,234,567.89"],
    [-100000000, "-$1,000,000.00", "-$1,000,000.00", "-1,000,000.00"],
    [12.5, "$0.13", "+$0.13", "0.13"],
    [-12.5, "-$0.12", "-$0.12", "-0.12"],
    [-0.4, "$0.00", "$0.00", "0.00"],
    [0.49999999999999994, "$0.00", "$0.00", "0.00"],
    [1e22, "$100,000,000,000,000,000,000.00", "+$100,000,000,000,000,000,000.00", "100,000,000,000,000,000,000.00"],
    ["250", "$2.50", "+$2.50", "2.50"],
    [NaN, "$0.00", "$0.00", "0.00"],
    [Infinity, "$0.00", "$0.00", "0.00"],
    [undefined, "$0.00", "$0.00", "0.00"],
    ["abc", "$0.00", "$0.00", "0.00"],
    [{}, "$0.00", "$0.00", "0.00"],
    [Symbol("s"), "$0.00", "$0.00", "0.00"],
  ];
  for (const [c, display, signed, input] of cases) {
    const name = typeof c === "symbol" ? "symbol" : String(c);
    assert.equal(fmt(c), display, `fmt(${name})`);
    assert.equal(fmtSigned(c), signed, `fmtSigned(${name})`);
    assert.equal(moneyInput(c), input, `moneyInput(${name})`);
  }
});

test("every moneyInput text reads back as the same cents", () => {
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const samples = [0, 1, -1, 99, 100, 101, 999999, 1000000, 10000000, 2 ** 31, 1e15];
  for (let i = 0; i < 2000; i++) {
    const digits = 1 + Math.floor(next() * 15);
    const c = Math.floor(next() * 10 ** digits) * (next() < 0.3 ? -1 : 1) + 0;
    samples.push(c);
  }
  for (const c of samples) assert.equal(toCents(moneyInput(c)), c, `cents ${c} via ${moneyInput(c)}`);
});

test("clampCount", () => {
  const cases = [
    ["12", 12],
    [12.9, 12],
    ["007", 7],
    [" 8 ", 8],
    ["", 0],
    [-5, 0],
    [-0.5, 0],
    [0, 0],
    ["abc", 0],
    [null, 0],
    [undefined, 0],
    [true, 1],
    [false, 0],
    [[5], 0],
    [{}, 0],
    [NaN, 0],
    [Infinity, 0],
    [99999, 99999],
    [250000, 99999],
    ["250000", 99999],
  ];
  for (const [v, want] of cases) assert.ok(Object.is(clampCount(v), want), `${String(v)} -> ${clampCount(v)}`);
});

test("planDrop worked example: the pull leaves exactly the bank", () => {
  const counts = { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 };
  const plan = plain(planDrop(counts, 43077 - 20000));
  assert.deepEqual(Object.keys(plan.pull), plain(page.PULL_ORDER));
  assert.deepEqual(plan, {
    pull: {
      b100: 2, b50: 0, b20: 1, b10: 1, b5: 0, b2: 0, b1: 0,
      c100: 0, c50: 0, c25: 3, c10: 0, c5: 0, c1: 2,
      r25: 0, r10: 0, r5: 0, r1: 0,
    },
    dropped: 23077,
    residual: 0,
  });
});

test("planDrop is greedy and reports what it cannot make", () => {
  const pulled = (plan) => Object.fromEntries(Object.entries(plain(plan.pull)).filter(([, n]) => n > 0));
  const cases = [
    // counts, target, pulled pieces, dropped, residual
    [{ b100: 3 }, 15000, { b100: 1 }, 10000, 5000],
    [{ b100: 2, r25: 3 }, 3000, { r25: 3 }, 3000, 0],
    [{ b5: 1, b2: 3 }, 600, { b5: 1 }, 500, 100],
    [{ b100: 2, c1: 5 }, 0, {}, 0, 0],
    [{ b100: 2, c1: 5 }, -500, {}, 0, 0],
    [{ b20: 1, c25: 2 }, 10000, { b20: 1, c25: 2 }, 2050, 7950],
    [{ b20: 1, c25: 2 }, 2050, { b20: 1, c25: 2 }, 2050, 0],
    // rounding of the target; foreign keys and odd counts ignored
    [{ c1: 10 }, 2.5, { c1: 3 }, 3, 0],
    [{ c1: "4", x: 9, c5: -2, c10: "abc" }, 1000, { c1: 4 }, 4, 996],
    [{ c1: 250000 }, 200000, { c1: 99999 }, 99999, 100001],
  ];
  for (const [counts, target, want, dropped, residual] of cases) {
    const plan = planDrop(counts, target);
    const label = JSON.stringify([counts, target]);
    assert.deepEqual(pulled(plan), want, label);
    assert.equal(plan.dropped, dropped, label);
    assert.equal(plan.residual, residual, label);
  }
  for (const odd of [null, undefined, "b100", 7, []]) {
    assert.deepEqual(plain(planDrop(odd, 500)).dropped, 0);
    assert.deepEqual(plain(planDrop(odd, 500)).residual, 500);
    assert.deepEqual(plain(planDrop({ b5: 1 }, odd)).dropped, 0);
  }
});
