"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage, plain } = require("./load.js");

const MEMBERS = [
  "counts", "drawer", "cashier", "type", "bank", "sales", "checkSales", "paidOuts", "checks", "note",
  "keepBank", "finished", "editedAfterReveal", "savedAt",
];

function freshPage(settings) {
  const page = loadPage(["money.js", "settings.js", "working-count.js"]);
  if (settings) page.settings = page.sanitizeSettings(settings);
  return page;
}

function fresh(over) {
  return Object.assign({
    counts: {}, drawer: "Front Desk", cashier: "", type: "Closing", bank: "200.00", sales: "",
    checkSales: "", paidOuts: "", checks: [], note: "", keepBank: true, finished: false,
    editedAfterReveal: false, savedAt: 0,
  }, over);
}

test("the page starts with no working count", () => {
  assert.equal(freshPage().state, null);
});

test("freshState: members in draft order, carry-over of drawer, cashier and type", () => {
  const page = freshPage({ drawers: ["Till 1", "Till 2"], bankCents: 123456 });
  const s = page.freshState();
  assert.deepEqual(Object.keys(s), MEMBERS);
  assert.equal(JSON.stringify(s), JSON.stringify(fresh({ drawer: "Till 1", bank: "1,234.56" })));

  const prev = fresh({
    counts: { b20: 3 }, drawer: "Bar", cashier: "Ana", type: "Shift change", bank: "5", sales: "1",
    checkSales: "2", paidOuts: "3", checks: [{ ref: "1", amount: "4" }], note: "n", keepBank: false,
    finished: true, editedAfterReveal: true, savedAt: 1700000000000,
  });
  assert.equal(JSON.stringify(page.freshState(prev)),
    JSON.stringify(fresh({ drawer: "Bar", cashier: "Ana", type: "Shift change", bank: "1,234.56" })));

  const odd = [
    { drawer: "", cashier: "", type: "closing" },
    { drawer: 7, cashier: ["Ana"], type: "Open" },
    null, "Bar", 5, [],
  ];
  for (const p of odd) {
    assert.equal(JSON.stringify(page.freshState(p)), JSON.stringify(fresh({ drawer: "Till 1", bank: "1,234.56" })));
  }
  // fresh counts never share their lists or maps with the old count
  const a = page.freshState(prev);
  assert.notEqual(a.counts, page.freshState(prev).counts);
  assert.notEqual(a.checks, prev.checks);
});

test("restoreDraft: no usable counts gives a fresh count", () => {
  const page = freshPage({ drawers: ["Till 1"], bankCents: 15000 });
  const want = JSON.stringify(fresh({ drawer: "Till 1", bank: "150.00" }));
  const drafts = [
    undefined, null, 3, "draft", [], {},
    { drawer: "Bar", cashier: "Ana", sales: "5" },
    { counts: null, drawer: "Bar" },
    { counts: 5, drawer: "Bar" },
    { counts: "b100", drawer: "Bar" },
  ];
  for (const d of drafts) assert.equal(JSON.stringify(page.restoreDraft(d)), want, JSON.stringify(d));
});

test("restoreDraft keeps a whole draft as it was left", () => {
  const page = freshPage();
  const draft = fresh({
    counts: { b100: 2, c1: 47 }, drawer: "Gone Drawer", cashier: "  Ana ", type: "Opening",
    bank: "", sales: "243.52", checkSales: "abc", paidOuts: "-5",
    checks: [{ ref: "1042", amount: "45.00" }, { ref: "", amount: "" }], note: " line 1\nline 2 ",
    keepBank: false, finished: true, editedAfterReveal: true, savedAt: 1700000000000,
  });
  const s = page.restoreDraft(JSON.parse(JSON.stringify(draft)));
  assert.equal(JSON.stringify(s), JSON.stringify(draft));

  // counts as an empty object (or a list) still restores everything else
  const empty = page.restoreDraft({ ...draft, counts: {} });
  assert.equal(JSON.stringify(empty), JSON.stringify({ ...draft, counts: {} }));
  assert.equal(JSON.stringify(page.restoreDraft({ ...draft, counts: [3, 4] })), JSON.stringify({ ...draft, counts: {} }));
});

test("restoreDraft repairs counts and members of the wrong type", () => {
  const page = freshPage();
  const s = page.restoreDraft({
    counts: { c1: 5, r1: "3", b1: 7.9, b5: 0, b10: -2, b20: 250000, x: 4, b50: "abc", b100: null, c5: true },
    cashier: 12, drawer: null, type: "closing", bank: 5, sales: null, note: ["n"],
  });
  // counts come back in table order
  assert.equal(JSON.stringify(s.counts), JSON.stringify({ b20: 99999, b1: 7, c5: 1, c1: 5, r1: 3 }));
  assert.equal(s.cashier, "");
  assert.equal(s.drawer, "Front Desk");
  assert.equal(s.type, "Closing");
  assert.equal(s.bank, "200.00");
  assert.equal(s.sales, "");
  assert.equal(s.note, "");
  assert.equal(page.restoreDraft({ counts: {}, type: "Opening" }).type, "Opening");
  assert.equal(page.restoreDraft({ counts: {}, bank: "" }).bank, "");
  // long texts stay as they are: only typing shortens them
  const long = "c".repeat(80);
  assert.equal(page.restoreDraft({ counts: {}, cashier: long, note: long.repeat(10) }).cashier, long);
});

test("restoreDraft checks", () => {
  const page = freshPage();
  const many = Array.from({ length: 250 }, (_, i) => ({ ref: "r" + i, amount: String(i) }));
  const s = page.restoreDraft({ counts: {}, checks: many });
  assert.equal(s.checks.length, 200);
  assert.deepEqual(plain(s.checks[199]), { ref: "r199", amount: "199" });

  const odd = page.restoreDraft({
    counts: {},
    checks: [
      { ref: "x".repeat(80), amount: "1".repeat(30) },
      null, 5, "12.00", [1], { ref: 12, amount: 45 }, { amount: "3", ref: "b", extra: 1 },
      { ref: "😀".repeat(31), amount: "" },
    ],
  });
  assert.equal(JSON.stringify(odd.checks), JSON.stringify([
    { ref: "x".repeat(60), amount: "1".repeat(20) },
    { ref: "", amount: "" }, { ref: "", amount: "" }, { ref: "", amount: "" }, { ref: "", amount: "" },
    { ref: "", amount: "" },
    { ref: "b", amount: "3" },
    { ref: "😀".repeat(30), amount: "" },
  ]));
  // a sparse list yields blank entries, never holes
  const sparse = [];
  sparse[2] = { ref: "c", amount: "1" };
  assert.equal(JSON.stringify(page.restoreDraft({ counts: {}, checks: sparse }).checks),
    JSON.stringify([{ ref: "", amount: "" }, { ref: "", amount: "" }, { ref: "c", amount: "1" }]));
  assert.deepEqual(plain(page.restoreDraft({ counts: {}, checks: { 0: {} } }).checks), []);
});

test("restoreDraft flags and saved mark", () => {
  const page = freshPage();
  const flags = (d) => {
    const s = page.restoreDraft({ counts: {}, ...d });
    return [s.keepBank, s.finished, s.editedAfterReveal, s.savedAt];
  };
  const cases = [
    [{}, [true, false, false, 0]],
    [{ keepBank: null, finished: null, editedAfterReveal: null, savedAt: null }, [true, false, false, 0]],
    [{ keepBank: 0, finished: 0, editedAfterReveal: "", savedAt: 0 }, [true, false, false, 0]],
    [{ keepBank: false, finished: "yes", editedAfterReveal: 2 }, [false, true, true, 0]],
    [{ keepBank: "false", finished: {}, editedAfterReveal: [] }, [true, true, true, 0]],
    [{ finished: true, editedAfterReveal: false }, [true, true, false, 0]],
    [{ savedAt: 1700000000000 }, [true, false, false, 1700000000000]],
    [{ savedAt: "1700000000000" }, [true, false, false, 1700000000000]],
    [{ savedAt: true }, [true, false, false, 1]],
    [{ savedAt: "soon" }, [true, false, false, 0]],
    [{ savedAt: "1e999" }, [true, false, false, 0]],
    [{ savedAt: {} }, [true, false, false, 0]],
  ];
  for (const [d, want] of cases) assert.deepEqual(flags(d), want, JSON.stringify(d));
});

test("restoreDraft takes the bank and fallback drawer from the settings in force", () => {
  const page = freshPage();
  page.settings = page.sanitizeSettings({ drawers: ["Kiosk"], bankCents: 5000 });
  const s = page.restoreDraft({ counts: {}, drawer: "" });
  assert.equal(s.drawer, "");
  const t = page.restoreDraft({ counts: {} });
  assert.equal(t.drawer, "Kiosk");
  assert.equal(t.bank, "50.00");
});

test("New count after a shift change carries only drawer, cashier and type", () => {
  const page = freshPage();
  page.state = page.restoreDraft({
    counts: { b20: 4 }, drawer: "Bar", cashier: "Ana", type: "Shift change", bank: "150.00", sales: "10",
    checkSales: "5", paidOuts: "1", checks: [{ ref: "", amount: "5" }], note: "x", keepBank: false,
    finished: true, editedAfterReveal: true, savedAt: 5,
  });
  page.state = page.freshState(page.state);
  assert.equal(JSON.stringify(page.state),
    JSON.stringify(fresh({ drawer: "Bar", cashier: "Ana", type: "Shift change" })));
});
