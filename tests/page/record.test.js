"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "record.js"]);

const RECORD_MEMBERS = [
  "ts", "drawer", "cashier", "type", "counts", "cashCents", "checks", "checksCents", "checkSalesCents",
  "countedCents", "bankCents", "salesCents", "paidOutsCents", "expectedCents", "diffCents", "status", "tolCents",
  "dropCents", "leaveCents", "keepBank", "note", "blind", "editedAfterReveal",
];
const ENTRY_MEMBERS = [
  "id", "ts", "drawer", "cashier", "type", "counts", "checks", "checksCents", "checkSalesCents", "cashCents",
  "countedCents", "bankCents", "salesCents", "paidOutsCents", "expectedCents", "diffCents", "status", "tolCents",
  "dropCents", "leaveCents", "note", "blind", "editedAfterReveal",
];

function save(count, settings, ts) {
  page.settings = page.sanitizeSettings(settings || {});
  page.state = Object.assign(page.freshState(), count);
  return page.buildRecord(page.compute(), ts === undefined ? 1700000000000 : ts);
}

test("the worked example as a record, members in order", () => {
  const rec = save({
    counts: { c1: 47, b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9 },
    drawer: "Front Desk", cashier: "  Ana Ruiz \t", type: "Closing",
    checks: [{ ref: "", amount: "" }, { ref: " 1042 ", amount: "45.00" }, { ref: "void", amount: "0" },
      { ref: "bad", amount: "abc" }],
    bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "12.25", note: "  counted twice\n",
    editedAfterReveal: true,
  }, { tolCents: 100, blind: true });
  assert.equal(JSON.stringify(rec), JSON.stringify({
    ts: 1700000000000,
    drawer: "Front Desk",
    cashier: "Ana Ruiz",
    type: "Closing",
    counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 },
    cashCents: 43077,
    checks: [{ ref: "1042", cents: 4500 }],
    checksCents: 4500,
    checkSalesCents: 4500,
    countedCents: 47577,
    bankCents: 20000,
    salesCents: 24352,
    paidOutsCents: 1225,
    expectedCents: 47627,
    diffCents: -50,
    status: "within",
    tolCents: 100,
    dropCents: 27577,
    leaveCents: 20000,
    keepBank: true,
    note: "counted twice",
    blind: true,
    editedAfterReveal: true,
  }));
});

test("record counts are clamped and in table order", () => {
  const rec = save({ counts: { r1: "3", c1: 250000, b2: 1.9, b5: 0, zz: 4, b1: -3 }, sales: "0" });
  assert.equal(JSON.stringify(rec.counts), JSON.stringify({ b2: 1, c1: 99999, r1: 3 }));
  assert.equal(rec.cashCents, 200 + 99999 + 150);
  assert.equal(rec.keepBank, true);
  assert.equal(rec.blind, false);
  assert.equal(rec.editedAfterReveal, false);
  assert.equal(save({ keepBank: false, counts: { b1: 1 } }).keepBank, false);
});

// Small deterministic generator, so a failure always reproduces.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

test("record invariants hold for random counts, checks and POS figures", () => {
  const next = rng(20240601);
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const moneyText = () => pick([
    () => "", () => "  ", () => page.moneyInput(int(5000000)), () => String(int(100000) / 100),
    () => "$" + int(9999) + "." + int(10), () => "abc", () => "-" + int(500), () => "0.00",
    () => String(int(1000)) + ".125",
  ])();

  for (let round = 0; round < 400; round++) {
    const counts = {};
    for (const d of page.DENOMS) if (next() < 0.5) counts[d.key] = pick([int(5), int(60), int(1000), 99999, 250000]);
    const checks = Array.from({ length: int(5) }, () => ({ ref: pick(["", " 77 ", "Acme"]), amount: moneyText() }));
    const count = {
      counts, checks, bank: moneyText(), sales: moneyText(), checkSales: moneyText(), paidOuts: moneyText(),
      keepBank: next() < 0.7, type: pick(["Opening", "Closing", "Shift change"]),
    };
    const rec = save(count, { tolCents: int(300) });
    const label = JSON.stringify(count);

    assert.deepEqual(Object.keys(rec), RECORD_MEMBERS);
    const pieces = Object.entries(rec.counts).reduce((sum, [k, n]) => sum + n * page.BY_KEY[k].cents, 0);
    assert.equal(rec.cashCents, pieces, label);
    assert.equal(rec.checksCents, rec.checks.reduce((sum, c) => sum + c.cents, 0), label);
    assert.ok(rec.checks.every((c) => Number.isInteger(c.cents) && c.cents > 0), label);
    assert.equal(rec.cashCents + rec.checksCents, rec.countedCents, label);
    assert.equal(rec.expectedCents, rec.bankCents + rec.salesCents + rec.checkSalesCents - rec.paidOutsCents, label);
    assert.equal(rec.diffCents, rec.countedCents - rec.expectedCents, label);
    assert.equal(rec.dropCents + rec.leaveCents, rec.countedCents, label);
    assert.ok(rec.leaveCents >= 0 && rec.dropCents >= rec.checksCents, label);
    for (const k of ["bankCents", "salesCents", "checkSalesCents", "paidOutsCents"]) {
      assert.ok(Number.isInteger(rec[k]) && rec[k] >= 0, label);
    }
    for (const n of Object.values(rec.counts)) assert.ok(Number.isInteger(n) && n >= 1 && n <= 99999, label);
    if (rec.status !== "pending") {
      const d = rec.diffCents;
      const want = d === 0 ? "balanced" : Math.abs(d) <= rec.tolCents ? "within" : d > 0 ? "over" : "short";
      assert.equal(rec.status, want, label);
    }
    // what the page keeps after saving reads the same as what it sent
    const entry = page.cleanRecord(JSON.parse(JSON.stringify({ ...rec, id: "abc" })));
    for (const k of ENTRY_MEMBERS) {
      if (k !== "id") assert.deepEqual(plain(entry[k]), plain(rec[k]), k + " " + label);
    }
  }
});

test("cleanRecord: entry members in order, rejected records", () => {
  const entry = page.cleanRecord({ ts: 1700000000000, keepBank: true, extra: 1 });
  assert.deepEqual(Object.keys(entry), ENTRY_MEMBERS);
  assert.equal(JSON.stringify(entry), JSON.stringify({
    id: "", ts: 1700000000000, drawer: "", cashier: "", type: "", counts: {}, checks: [], checksCents: 0,
    checkSalesCents: 0, cashCents: 0, countedCents: 0, bankCents: 0, salesCents: 0, paidOutsCents: 0,
    expectedCents: 0, diffCents: 0, status: "pending", tolCents: 0, dropCents: 0, leaveCents: 0, note: "",
    blind: false, editedAfterReveal: false,
  }));
  for (const raw of [undefined, null, 5, "rec", [], [{ ts: 5 }], {}, { ts: 0 }, { ts: "soon" }, { ts: null },
    { ts: false }, { ts: "" }, { ts: {} }, { ts: 0.4 }, { ts: Infinity }]) {
    assert.equal(page.cleanRecord(raw), null, JSON.stringify(raw));
  }
  assert.equal(page.cleanRecord({ ts: "1700000000000" }).ts, 1700000000000);
  assert.equal(page.cleanRecord({ ts: true }).ts, 1);
});

test("cleanRecord repairs each member by itself", () => {
  const e = (over) => page.cleanRecord({ ts: 1, ...over });
  const cases = [
    [{ status: "Over" }, "status", "pending"],
    [{ status: "short" }, "status", "short"],
    [{ status: ["over"] }, "status", "pending"],
    [{ countedCents: 50000, checksCents: 4500 }, "cashCents", 45500],
    [{ countedCents: 50000, checksCents: 4500, cashCents: null }, "cashCents", 45500],
    [{ countedCents: 50000, checksCents: 4500, cashCents: 0 }, "cashCents", 0],
    [{ countedCents: "50000", checksCents: "x", cashCents: "abc" }, "cashCents", 0],
    [{ countedCents: "50000", checksCents: "x" }, "cashCents", 50000],
    [{ blind: "true" }, "blind", false],
    [{ blind: true }, "blind", true],
    [{ editedAfterReveal: 1 }, "editedAfterReveal", false],
    [{ diffCents: 12.5 }, "diffCents", 13],
    [{ diffCents: -12.5 }, "diffCents", -12],
    [{ diffCents: "-12.5" }, "diffCents", -12],
    [{ diffCents: true }, "diffCents", 1],
    [{ diffCents: "" }, "diffCents", 0],
    [{ diffCents: "1e999" }, "diffCents", 0],
    [{ diffCents: [3] }, "diffCents", 0],
    [{ expectedCents: -500 }, "expectedCents", -500],
    [{ note: "n".repeat(600) }, "note", "n".repeat(500)],
    [{ note: "  keep my blanks  " }, "note", "  keep my blanks  "],
    [{ drawer: 12 }, "drawer", ""],
    [{ drawer: "d".repeat(50) }, "drawer", "d".repeat(40)],
    [{ cashier: "😀".repeat(21) }, "cashier", "😀".repeat(20)],
    [{ type: "Whatever kind of count" }, "type", "Whatever kind of cou"],
    [{ id: "f".repeat(100) }, "id", "f".repeat(80)],
    [{ id: 1234 }, "id", ""],
  ];
  for (const [over, key, want] of cases) assert.deepEqual(e(over)[key], want, JSON.stringify(over));
});

test("cleanRecord counts and checks", () => {
  const rec = page.cleanRecord({
    ts: 1,
    counts: { b100: "3", x: 5, c1: 250000, b1: 0, b5: -1, r1: 2.7, c5: "abc" },
  });
  assert.equal(JSON.stringify(rec.counts), JSON.stringify({ b100: 3, c1: 99999, r1: 2 }));
  assert.deepEqual(plain(page.cleanRecord({ ts: 1, counts: [1, 2] }).counts), {});

  const checks = [
    { ref: "A", cents: "1250" }, { ref: "zero", cents: 0 }, { ref: "neg", cents: -5 }, { ref: "nan", cents: "x" },
    { ref: 77, cents: 100 }, null, 5, { cents: 12.5 }, { ref: "r".repeat(70), cents: 1 },
  ];
  assert.equal(JSON.stringify(page.cleanRecord({ ts: 1, checks }).checks), JSON.stringify([
    { ref: "A", cents: 1250 }, { ref: "", cents: 100 }, { ref: "", cents: 13 }, { ref: "r".repeat(60), cents: 1 },
  ]));

  // only the first 200 elements are looked at, before zero items are dropped
  const many = Array.from({ length: 250 }, (_, i) => ({ ref: String(i), cents: i % 2 }));
  const kept = page.cleanRecord({ ts: 1, checks: many }).checks;
  assert.equal(kept.length, 100);
  assert.equal(kept[kept.length - 1].ref, "199");
  assert.deepEqual(plain(page.cleanRecord({ ts: 1, checks: { 0: { cents: 5 } } }).checks), []);
});

test("a saved record whose reply had no id still becomes an entry", () => {
  const rec = save({ counts: { b20: 10 }, sales: "0", bank: "0" });
  const entry = page.cleanRecord({ ...JSON.parse(JSON.stringify(rec)), id: "" });
  assert.equal(entry.id, "");
  assert.equal(entry.countedCents, 20000);
  assert.equal(entry.status, "over");
  assert.equal("keepBank" in entry, false);
});

// cleanRecord reads plain records without the member table's guards, and
// cleanParsedRecord walks the counts of a parsed one by their own keys; each
// must give the table's entry, member for member and in the same order.
function assertSameEntry(raw, label, clean = page.cleanRecord) {
  const fast = clean(raw);
  const byTable = page.cleanRecordByMembers(raw);
  assert.deepStrictEqual(fast, byTable, label);
  assert.equal(JSON.stringify(fast), JSON.stringify(byTable), label);
  if (fast !== null) assert.deepEqual(Object.keys(fast), plain(page.ENTRY_MEMBERS), label);
}

test("cleanRecord gives the member table's entries for odd values of every member", () => {
  const next = rng(47321);
  const int = (n) => Math.floor(next() * n);
  const pick = (list) => list[int(list.length)];
  const ODD = [
    undefined, null, true, false, 0, -0, 1, 12.5, -12.5, 0.49999999999999994, 2 ** 53 + 3, 1e300, -1e300,
    Infinity, -Infinity, NaN, "", "  ", "42", " 7.5 ", "-12.5", "1e3", "1e999", "0x10", "abc", "true", [], [3], {},
    { a: 1 }, "n".repeat(600), "😀".repeat(300), "Over", "over", "SHORT", "within", "balanced", "pending",
  ];
  const SIMPLE = ["id", "drawer", "cashier", "type", "checksCents", "checkSalesCents", "cashCents", "countedCents",
    "bankCents", "salesCents", "paidOutsCents", "expectedCents", "diffCents", "status", "tolCents", "dropCents",
    "leaveCents", "note", "blind", "editedAfterReveal", "keepBank"];
  const oddCounts = () => {
    const counts = {};
    for (const d of page.DENOMS) if (next() < 0.5) counts[d.key] = pick(ODD.concat([3, 60, 99999, 250000, "5"]));
    if (next() < 0.2) counts.zz = 4;
    return counts;
  };
  const oddCheck = () => (next() < 0.1 ? pick(ODD) : { ref: pick(ODD.concat(["Check #1042", " 77 "])),
    cents: pick(ODD.concat([1250, "1250", 0.5, -5])) });

  for (let round = 0; round < 3000; round++) {
    const raw = {};
    for (const key of SIMPLE) if (next() < 0.6) raw[key] = pick(ODD);
    raw.ts = pick([1700000000000, "1700000000000", 1.5, true, 0.4, ...ODD]);
    raw.counts = next() < 0.8 ? oddCounts() : pick(ODD);
    raw.checks = next() < 0.7 ? Array.from({ length: pick([0, 1, 3, 12, 260]) }, oddCheck) : pick(ODD);
    if (next() < 0.1) delete raw.checks;
    const label = JSON.stringify(raw);
    assertSameEntry(raw, label);
    // The same record as the text of a state reply gives it.
    assertSameEntry(JSON.parse(label), label, page.cleanParsedRecord);
  }
  const reply = JSON.parse('[{"ts":1700000000000,"counts":{"b1":1,"b100":2,"c1":"47","x":3,"__proto__":{"b5":4},' +
    '"r1":"2.7","b1":5},"checks":[{"cents":4500,"ref":"1042"}],"cashCents":null,"countedCents":49047,' +
    '"checksCents":4500,"status":"short","blind":true},{"ts":"5","counts":[1,2]},{"ts":0},7]');
  for (const raw of reply) assertSameEntry(raw, JSON.stringify(raw), page.cleanParsedRecord);
  assert.equal(JSON.stringify(page.cleanParsedRecord(reply[0]).counts), '{"b100":2,"b1":5,"c1":47,"r1":2}');
});

test("cleanRecord on records that are odd objects", () => {
  const throwing = (key) => Object.defineProperty({ ts: 1700000000000, note: "kept", countedCents: 500 }, key, {
    enumerable: true, get() { throw new Error("no " + key); },
  });
  const cases = [
    ["a throwing note", throwing("note"), { note: "", countedCents: 500 }],
    ["a throwing counts", throwing("counts"), { counts: {}, note: "kept" }],
    ["a throwing cashCents", throwing("cashCents"), { cashCents: 500 }],
    ["a count that throws", { ts: 5, counts: Object.defineProperty({ b1: 2 }, "b5", { get() { throw new Error(); } }) },
      { counts: { b1: 2 } }],
    ["a check member that throws", { ts: 5, checks: [{ ref: "a", cents: 3 },
      Object.defineProperty({ cents: 4 }, "ref", { get() { throw new Error(); } })] },
    { checks: [{ ref: "a", cents: 3 }, { ref: "", cents: 4 }] }],
    ["a proxy", new Proxy({}, { get: (_, key) => (key === "ts" ? "99" : key === "drawer" ? "Bar" : undefined) }),
      { ts: 99, drawer: "Bar" }],
    ["inherited members", Object.create({ ts: 7, cashier: "Ann" }), { ts: 7, cashier: "Ann" }],
  ];
  for (const [label, raw, want] of cases) {
    assertSameEntry(raw, label);
    const entry = plain(page.cleanRecord(raw));
    for (const [key, value] of Object.entries(want)) assert.deepEqual(entry[key], value, label + ": " + key);
  }
  const noTs = throwing("ts");
  assert.equal(page.cleanRecord(noTs), null);
  assertSameEntry(noTs, "a throwing ts");
});
