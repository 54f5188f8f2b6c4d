"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { loadPage, plain } = require("./load.js");

const page = loadPage(["money.js", "settings.js"]);
const { sanitizeSettings } = page;

const DEFAULTS = {
  centerName: "Tillsheet",
  drawers: ["Front Desk", "Snack Bar", "Bar"],
  bankCents: 20000,
  tolCents: 100,
  blind: false,
};

test("nothing usable gives exactly the defaults, members in order", () => {
  for (const v of [undefined, null, 0, 42, "settings", true, [], {}, Symbol("s")]) {
    const s = sanitizeSettings(v);
    assert.equal(JSON.stringify(s), JSON.stringify(DEFAULTS));
  }
  assert.equal(JSON.stringify(page.settings), JSON.stringify(DEFAULTS));
  assert.equal(JSON.stringify(page.DEFAULT_SETTINGS), JSON.stringify(DEFAULTS));
});

test("the defaults are never handed out", () => {
  const a = sanitizeSettings(null);
  a.drawers.push("Extra");
  a.centerName = "Changed";
  const b = sanitizeSettings({ centerName: " " });
  assert.deepEqual(plain(b), DEFAULTS);
  assert.notEqual(a.drawers, b.drawers);
  assert.deepEqual(plain(page.DEFAULT_SETTINGS), DEFAULTS);
  const input = { centerName: "  Shop  ", drawers: [" A ", "A"], bankCents: "12.5" };
  const before = JSON.stringify(input);
  sanitizeSettings(input);
  assert.equal(JSON.stringify(input), before, "the argument is not changed");
});

test("center name", () => {
  const cases = [
    ["  Main Street  ", "Main Street"],
    ["", "Tillsheet"],
    ["   \t ", "Tillsheet"],
    [12, "Tillsheet"],
    [null, "Tillsheet"],
    [" " + "n".repeat(70) + " ", "n".repeat(60)],
    // UTF-16 code units: 30 emoji are 60 units
    ["😀".repeat(31), "😀".repeat(30)],
  ];
  for (const [name, want] of cases) assert.equal(sanitizeSettings({ centerName: name }).centerName, want);
});

test("drawer list", () => {
  const drawersOf = (d) => plain(sanitizeSettings({ drawers: d }).drawers);
  const many = Array.from({ length: 25 }, (_, i) => "D" + (i + 1));
  const long = "x".repeat(40);
  const cases = [
    [["", " Bar", "Bar ", "  ", "Till 2", "bar", "Bar"], ["Bar", "Till 2", "bar"]],
    [many, many.slice(0, 20)],
    [["", " ", null, undefined], DEFAULTS.drawers],
    [[], DEFAULTS.drawers],
    [[long + "A", long + "B", " " + long + "C"], [long]],
    [[12, true, null, "12"], ["12", "true"]],
    // the limit of 20 counts names kept after duplicates are dropped
    [["A", "A", "A", ...many], ["A", ...many.slice(0, 19)]],
    ["Front Desk", DEFAULTS.drawers],
    [{ 0: "A", length: 1 }, DEFAULTS.drawers],
  ];
  for (const [input, want] of cases) assert.deepEqual(drawersOf(input), want, JSON.stringify(input));
  // elements whose text form cannot be made are empty, not a crash
  assert.deepEqual(drawersOf([Object.create(null), "Safe"]), ["Safe"]);
});

test("bank and tolerance", () => {
  const cases = [
    // value, bankCents, tolCents
    [25000000, 20000, 100],
    [10000000, 10000000, 100],
    [100000, 100000, 100000],
    [200000, 200000, 100],
    [1999.5, 2000, 2000],
    [-1, 20000, 100],
    [-0.4, 20000, 100],
    [0, 0, 0],
    ["1500", 1500, 1500],
    [" 12.5 ", 13, 13],
    ["", 0, 0],
    ["  ", 0, 0],
    [true, 1, 1],
    [false, 0, 0],
    [null, 0, 0],
    [undefined, 20000, 100],
    ["abc", 20000, 100],
    ["0x10", 20000, 100],
    ["Infinity", 20000, 100],
    [NaN, 20000, 100],
    [{}, 20000, 100],
    [[5], 20000, 100],
  ];
  for (const [v, bank, tol] of cases) {
    const s = sanitizeSettings({ bankCents: v, tolCents: v });
    assert.ok(Object.is(s.bankCents, bank), `bank ${String(v)} -> ${s.bankCents}`);
    assert.ok(Object.is(s.tolCents, tol), `tol ${String(v)} -> ${s.tolCents}`);
  }
  // a member left out keeps its default
  assert.equal(sanitizeSettings({ bankCents: 5000 }).tolCents, 100);
});

test("blind is only the JSON value true", () => {
  const cases = [[true, true], ["true", false], [1, false], [false, false], [null, false], [{}, false]];
  for (const [v, want] of cases) assert.equal(sanitizeSettings({ blind: v }).blind, want);
});

test("a valid object comes back whole", () => {
  const s = { centerName: "Corner Cafe", drawers: ["Till 1", "Till 2"], bankCents: 15000, tolCents: 0, blind: true };
  assert.equal(JSON.stringify(sanitizeSettings(s)), JSON.stringify(s));
  assert.equal(JSON.stringify(sanitizeSettings(sanitizeSettings(s))), JSON.stringify(s));
});

test("the settings form's name field stops where a center name is cut", () => {
  const html = fs.readFileSync(path.join(__dirname, "..", "..", "page", "index.html"), "utf8");
  const field = /<input[^>]*id="sCenter"[^>]*>/.exec(html)[0];
  assert.equal(Number(/maxlength="(\d+)"/.exec(field)[1]), page.MAX_CENTER_NAME);
});
