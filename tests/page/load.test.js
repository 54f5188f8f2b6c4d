"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const vm = require("node:vm");
const { loadPage, declaredNames, importedNames, readPageFile, ORDER, JS_DIR } = require("./load.js");

test("loader gives the page's names and its page-wide variables", () => {
  // given out of order on purpose: files are always joined in page order
  const page = loadPage(["working-count.js", "settings.js", "money.js"]);
  assert.equal(page.fmt(150), "$1.50");
  assert.equal(page.state, null);
  assert.equal(page.compute, undefined, "a file not loaded leaves its names undefined");
  assert.equal(page.noSuchName, undefined);

  page.state = page.freshState();
  assert.equal(page._eval("WorkingCount.state.bank"), "200.00");
  page.settings = page.sanitizeSettings({ bankCents: 5000 });
  assert.equal(page._eval("WorkingCount.freshState().bank"), "50.00", "functions see the variable that was set");
  assert.throws(() => { page.DENOMS = []; }, "constants stay constant");

  // the namespaces themselves, frozen; flattened state goes through them
  assert.equal(page.Money.fmt, page.fmt);
  assert.equal(page.WorkingCount.state, page.state);
  assert.equal(page.Settings.current, page.settings);
  assert.ok(Object.isFrozen(page.Money) && Object.isFrozen(page.WorkingCount));
  // a file's imports come along with it
  assert.equal(typeof loadPage(["record.js"]).compute, "function");

  // each load is a fresh page
  assert.equal(loadPage(["money.js", "settings.js"]).settings.bankCents, 20000);
  assert.throws(() => loadPage(["nope.js"]), /not a page script file/);
});

test("the DOM-free files load without a document", () => {
  const page = loadPage(["money.js", "settings.js", "working-count.js", "evaluate.js", "record.js", "hints.js",
    "insights.js", "deposit.js"]);
  assert.equal(page._context.document, undefined);
  assert.equal(typeof page.buildRecord, "function");
  assert.equal(typeof page.Deposit.slip, "function");
});

test("page/scripts.txt lists every page/js file once, and only those", () => {
  const onDisk = fs.readdirSync(JS_DIR).filter((f) => f.endsWith(".js")).sort();
  assert.deepEqual([...ORDER].sort(), onDisk);
  assert.equal(new Set(ORDER).size, ORDER.length);
});

test("all page files join into one strict script with each top-level name declared once", () => {
  const owner = new Map();
  const twice = [];
  for (const f of ORDER) {
    for (const name of declaredNames(readPageFile(f))) {
      if (owner.has(name)) twice.push(`${name} in ${owner.get(name)} and ${f}`);
      else owner.set(name, f);
    }
  }
  assert.deepEqual(twice, []);
  const joined = '(function () { "use strict";\n' + ORDER.map(readPageFile).join("\n") + "\n})";
  assert.doesNotThrow(() => new vm.Script(joined, { filename: "page-script.js" }));
});

test("each page file defines one namespace and imports only from files before it", () => {
  const namespaces = ORDER.map((f) => declaredNames(readPageFile(f)));
  for (const [i, f] of ORDER.entries()) {
    assert.equal(namespaces[i].length, 1, f + " declares " + namespaces[i].join(", "));
    const earlier = namespaces.slice(0, i).flat();
    for (const name of importedNames(readPageFile(f))) assert.ok(earlier.includes(name), f + " imports " + name);
  }
});
