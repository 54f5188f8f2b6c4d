// Copy and Print on the Count tab: the clipboard text, the notice, the copy
// fallback, and what the print rules hide and show.
"use strict";

process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, blanks } = require("./harness");
const { loadPage } = require("../page/load.js");

const SAVED_AT = new Date(2025, 11, 14, 15, 7).getTime();

// The worked example, saved at 3:07 PM on Dec 14, 2025.
const DRAFT = {
  counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 }, drawer: "Front Desk",
  cashier: "Ana Ruiz", type: "Closing", bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "12.25",
  checks: [{ ref: "1042", amount: "45.00" }, { ref: "", amount: "" }], note: "short fifty cents\nrecounted",
  keepBank: true, finished: false, editedAfterReveal: false, savedAt: SAVED_AT,
};
const SETTINGS = { centerName: "Main Street", drawers: ["Front Desk", "Bar"], bankCents: 20000, tolCents: 100, blind: false };

// What the page's own summary function makes of a draft under settings: the
// page tests pin its text, so this test only checks that Copy hands it over.
function pageSummary(draft, settings, now) {
  const page = loadPage(["copy-print.js"]);
  page.settings = page.sanitizeSettings(settings);
  page.state = page.restoreDraft(draft);
  return blanks(page.summaryText(now));
}

const text = (page, id) => page.$eval("#" + id, (e) => e.textContent).then(blanks);
const saveLine = (page) => page.$eval("#saveState", (e) => e.className + ": " + e.textContent).then(blanks);

async function allowClipboard(context, server) {
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(server.url).origin });
}
const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText()).then(blanks);

// Requests other than heartbeats: copy and print must not reach the server.
function watchRequests(page) {
  const seen = [];
  page.on("request", (r) => {
    const p = new URL(r.url()).pathname;
    if (p !== "/api/heartbeat") seen.push(r.method() + " " + p);
  });
  return seen;
}

test("Copy puts the summary on the clipboard, shows the notice, then the usual line again", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page, context, server }) => {
    await allowClipboard(context, server);
    assert.equal(await saveLine(page), "muted: Saved at 3:07 PM.");
    const requests = watchRequests(page);
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
    assert.equal(await saveLine(page), "muted: Summary copied.");
    assert.equal(await clipboard(page), pageSummary(DRAFT, SETTINGS));
    // When the notice ends the refresh brings back the saved line; the count is still saved.
    await page.waitForFunction(() => document.getElementById("saveState").textContent !== "Summary copied.");
    assert.equal(await saveLine(page), "muted: Saved at 3:07 PM.");
    assert.equal(await text(page, "saveBtn"), "Saved");
    assert.deepEqual(requests, []);
  });
});

test("an edit ends the copy notice at once", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page, context, server }) => {
    await allowClipboard(context, server);
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
    await page.fill("#n-b50", "1");
    assert.equal(await saveLine(page), "muted: ");
    assert.equal(await text(page, "saveBtn"), "Save count");
  });
});

test("a second Copy does not hold off the first one's end of the notice", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page, context, server }) => {
    await allowClipboard(context, server);
    // Paused: the page's time moves only when the test moves it.
    const start = new Date(2026, 0, 5, 9, 0);
    await page.clock.install({ time: start });
    await page.clock.pauseAt(new Date(start.getTime() + 1000));
    const copied = () => page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
    await page.click("#copyBtn");
    await copied();
    await page.clock.runFor(1000);
    await page.click("#copyBtn");
    await copied();
    await page.clock.runFor(1400);
    assert.equal(await saveLine(page), "muted: Summary copied.");
    await page.clock.runFor(200); // 2600 ms after the first copy
    assert.equal(await saveLine(page), "muted: Saved at 3:07 PM.");
    await page.clock.runFor(1000); // and the second copy's timer ends nothing more
    assert.equal(await saveLine(page), "muted: Saved at 3:07 PM.");
  });
});

test("with the expected amount hidden the summary leaves out Expected, the breakdown and Result", async () => {
  const blind = Object.assign({}, SETTINGS, { blind: true });
  await withApp({ data: { settings: blind }, draft: Object.assign({}, DRAFT, { savedAt: 0 }) },
    async ({ page, context, server }) => {
      await allowClipboard(context, server);
      const now = new Date(2026, 0, 5, 8, 30);
      await page.clock.setFixedTime(now);
      await page.click("#copyBtn");
      await page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
      const unsaved = Object.assign({}, DRAFT, { savedAt: 0 });
      const hidden = pageSummary(unsaved, blind, now.getTime());
      assert.equal(await clipboard(page), hidden);
      assert.ok(!hidden.includes("Expected:"));

      // Finished, the figures are back.
      await page.click("#finishBtn");
      await page.click("#copyBtn");
      await page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
      const shown = pageSummary(Object.assign(unsaved, { finished: true }), blind, now.getTime());
      assert.equal(await clipboard(page), shown);
      assert.ok(shown.includes("Expected:"));
    });
});

test("without the clipboard interface, or when it refuses, the copy command is used", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page, context, server }) => {
    await allowClipboard(context, server);
    const want = pageSummary(DRAFT, SETTINGS);
    const leftovers = () => page.$$eval("body > textarea", (ts) => ts.length);

    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("refused"));
    });
    await page.click("#copyBtn");
    await page.waitForFunction(() => document.getElementById("saveState").textContent === "Summary copied.");
    assert.equal(await clipboard(page), want);
    assert.equal(await leftovers(), 0);

    // No clipboard interface at all: a fresh text proves the command did the copy.
    await page.evaluate(() => Clipboard.prototype.writeText.call(navigator.clipboard, "stale"));
    await page.evaluate(() => {
      window.realClipboard = navigator.clipboard;
      Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    });
    await page.waitForFunction(() => document.getElementById("saveState").textContent !== "Summary copied.");
    await page.click("#copyBtn");
    assert.equal(await saveLine(page), "muted: Summary copied.");
    assert.equal(await page.evaluate(() => window.realClipboard.readText()).then(blanks), want);
    assert.equal(await leftovers(), 0);
  });
});

test("a copy command that raises leaves no notice and no text area behind", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page }) => {
    await page.evaluate(() => {
      Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
      document.execCommand = () => { throw new Error("not allowed"); };
    });
    await page.click("#copyBtn");
    assert.equal(await saveLine(page), "muted: Saved at 3:07 PM.");
    assert.equal(await page.$$eval("body > textarea", (ts) => ts.length), 0);
  });
});

// Visible under the current media: display and every ancestor's display count.
const shown = (page, selector) => page.$$eval(selector, (es) => es.map((e) => e.checkVisibility()));

test("Print opens the dialog only; paper shows the print header and the count, not the controls", async () => {
  await withApp({ data: { settings: SETTINGS }, draft: DRAFT }, async ({ page }) => {
    const requests = watchRequests(page);
    await page.evaluate(() => {
      window.printCalls = 0;
      window.print = () => { window.printCalls += 1; };
    });
    await page.click("#printBtn");
    assert.equal(await page.evaluate(() => window.printCalls), 1);
    assert.equal(await text(page, "saveBtn"), "Saved");
    assert.deepEqual(requests, []);

    // The header line carries the time of the last refresh.
    await page.clock.setFixedTime(new Date(2025, 2, 20, 10, 30, 5));
    await page.fill("#cashier", "  Ana Ruiz  ");
    assert.equal(await text(page, "printHead"), "Main Street – Front Desk – Closing – Ana Ruiz – 3/20/2025, 10:30:05 AM");
    assert.deepEqual(await shown(page, "#printHead"), [false], "not on screen");

    await page.evaluate(() => { document.getElementById("errBar").hidden = false; });
    await page.emulateMedia({ media: "print" });
    assert.deepEqual(await shown(page, "#printHead"), [true]);
    for (const sel of [".bar", "#errBar", "#tab-count .buttons", ".no-print", "#tab-history", "#tab-settings",
      "#blindBlock", "#lockedNote"]) {
      const v = await shown(page, sel);
      assert.ok(v.length > 0 && v.every((x) => !x), sel + " is not printed");
    }
    for (const sel of ["#countTable", "#checkTable", "#tCounted", "#expectedBlock", "#tExpected", "#tDiff", "#tDrop",
      "#dropTable", "#note", "#saveState"]) {
      assert.deepEqual(await shown(page, sel), [true], sel + " is printed");
    }

    // With another tab shown, the count section is not printed either.
    await page.emulateMedia({ media: "screen" });
    await page.click("#tabHistory");
    await page.emulateMedia({ media: "print" });
    assert.deepEqual(await shown(page, "#tab-count"), [false]);
    assert.deepEqual(await shown(page, "#tab-history"), [false]);
  });
});

test("paper hides the expected block while a blind count is not finished, and the locked note after", async () => {
  const blind = Object.assign({}, SETTINGS, { blind: true });
  await withApp({ data: { settings: blind }, draft: Object.assign({}, DRAFT, { savedAt: 0 }) }, async ({ page }) => {
    await page.emulateMedia({ media: "print" });
    assert.deepEqual(await shown(page, "#expectedBlock"), [false]);
    assert.deepEqual(await shown(page, "#blindBlock"), [false]);
    assert.deepEqual(await shown(page, "#tDrop"), [true]);

    await page.emulateMedia({ media: "screen" });
    await page.click("#finishBtn");
    assert.deepEqual(await shown(page, "#lockedNote"), [true]);
    await page.emulateMedia({ media: "print" });
    assert.deepEqual(await shown(page, "#expectedBlock"), [true]);
    assert.deepEqual(await shown(page, "#lockedNote"), [false]);
  });
});
