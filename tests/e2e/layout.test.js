// Layout of the Count tab: wide window, narrow window and paper. Screenshots
// are written for a look by eye (path printed); the assertions check the
// positions and visibility that make each layout what it is.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { withApp } = require("./harness");

const SHOTS = process.env.TILLSHEET_SHOTS || path.join(os.tmpdir(), "tillsheet-e2e-shots");

const box = (page, sel) => page.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom, shown: e.getClientRects().length > 0 };
});

async function fillSome(page) {
  for (const [k, n] of Object.entries({ b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 })) {
    await page.fill("#n-" + k, String(n));
  }
  await page.click("#addCheck");
  await page.fill("#cref-0", "1042");
  await page.fill("#camt-0", "45.00");
  await page.fill("#sales", "243.52");
  await page.fill("#checkSales", "45.00");
  await page.fill("#paidOuts", "12.25");
  await page.fill("#cashier", "Dana");
  await page.fill("#note", "Short two quarters.");
}

async function shot(page, name, t) {
  fs.mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, name + ".png");
  await page.screenshot({ path: file, fullPage: true });
  t.diagnostic("screenshot: " + file);
}

test("wide window: two columns, the totals panel 340px wide beside the count", async (t) => {
  await withApp({}, async ({ page }) => {
    await fillSome(page);
    const left = await box(page, ".cols > .left");
    const right = await box(page, ".cols > .panel");
    assert.ok(Math.abs(right.w - 340) <= 1, "right column width " + right.w);
    assert.ok(right.x >= left.right + 9, "right column stands beside the left one");
    assert.ok(Math.abs(right.y - left.y) <= 1, "both columns start at the same height");
    const bar = await box(page, ".bar");
    const now = await box(page, "#nowLabel");
    assert.ok(now.right >= bar.right - 13, "the clock sits at the right end of the bar");
    assert.match(await page.$eval("#nowLabel", (e) => e.textContent), /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d{1,2}, \d{4}, \d{1,2}:\d{2}\s?[AP]M$/);
    assert.equal((await box(page, "#printHead")).shown, false, "the print header is for paper only");
    const main = await box(page, "main");
    assert.ok(main.x === 0 && main.w <= 1100, "main area left-aligned, at most 1100px");
    await shot(page, "count-1120", t);
  });
});

test("a window of 760px or less stacks the totals panel under the count; 761px does not", async (t) => {
  await withApp({}, async ({ page }) => {
    await fillSome(page);
    await page.setViewportSize({ width: 761, height: 860 });
    let left = await box(page, ".cols > .left");
    let right = await box(page, ".cols > .panel");
    assert.ok(right.x > left.right, "761px: still two columns");

    await page.setViewportSize({ width: 760, height: 860 });
    left = await box(page, ".cols > .left");
    right = await box(page, ".cols > .panel");
    assert.ok(right.y >= left.bottom + 9, "760px: the right panel comes below");
    assert.ok(Math.abs(right.x - left.x) <= 1 && Math.abs(right.w - left.w) <= 1, "and takes the full width");

    await page.setViewportSize({ width: 700, height: 860 });
    await shot(page, "count-700", t);
  }, { width: 700, height: 860 });
});

test("print: the count section only, header line shown, fields as plain text, two equal columns", async (t) => {
  await withApp({}, async ({ page }) => {
    await fillSome(page);
    // Paper is narrower than 760px: the print rules must still give two columns.
    await page.setViewportSize({ width: 700, height: 860 });
    await page.emulateMedia({ media: "print" });
    for (const sel of [".bar", "#errBar", "#addCheck", "#saveBtn", "#finishBtn", "#blindBlock", "#lockedNote",
      "#tab-history", "#tab-settings", "#countTable + p", "#checkBody button"]) {
      assert.equal((await box(page, sel)).shown, false, sel + " is not printed");
    }
    const head = await box(page, "#printHead");
    assert.equal(head.shown, true);
    const meta = await box(page, ".meta");
    assert.ok(head.bottom <= meta.y, "the header line comes first");
    assert.match(await page.$eval("#printHead", (e) => e.textContent),
      /^Tillsheet – Front Desk – Closing – Dana – \d{1,2}\/\d{1,2}\/\d{4}, \d{1,2}:\d{2}:\d{2}\s?[AP]M$/);
    const left = await box(page, ".cols > .left");
    const right = await box(page, ".cols > .panel");
    assert.ok(right.x > left.right && Math.abs(left.w - right.w) <= 1, "two columns of equal width");
    const field = await page.$eval("#sales", (e) => {
      const s = getComputedStyle(e);
      return [s.borderTopWidth, s.backgroundColor, s.paddingLeft];
    });
    assert.deepEqual(field, ["0px", "rgba(0, 0, 0, 0)", "0px"]);
    assert.equal(await page.$eval(".panel", (e) => getComputedStyle(e).borderTopWidth), "0px");
    for (const sel of ["#tExpected", "#dropTable", "#note", "#saveState", "#checkTable"]) {
      assert.equal((await box(page, sel)).shown, true, sel + " is printed");
    }
    await shot(page, "count-print", t);

    // With another tab shown, nothing of the count is printed.
    await page.emulateMedia({ media: "screen" });
    await page.click("#tabHistory");
    await page.emulateMedia({ media: "print" });
    assert.equal((await box(page, "#tab-count")).shown, false);
    assert.equal((await box(page, "#tab-history")).shown, false);
  });
});

test("tab switch shows one section at a time and keeps what was typed", async () => {
  await withApp({}, async ({ page }) => {
    await page.fill("#n-b5", "3");
    const sections = () => page.$$eval("main > section", (s) => s.map((e) => e.id + ":" + !e.hidden));
    const on = () => page.$$eval(".tab", (b) => b.filter((e) => e.classList.contains("on")).map((e) => e.id));
    await page.click("#tabHistory");
    assert.deepEqual(await sections(), ["tab-count:false", "tab-history:true", "tab-settings:false"]);
    assert.deepEqual(await on(), ["tabHistory"]);
    // A click in the 2px gap between two tab buttons hits the strip, not a tab.
    const strip = await box(page, ".tabs");
    const first = await box(page, "#tabCount");
    await page.mouse.click(first.right + 1, strip.y + strip.h / 2);
    assert.deepEqual(await on(), ["tabHistory"]);
    await page.click("#tabSettings");
    assert.deepEqual(await sections(), ["tab-count:false", "tab-history:false", "tab-settings:true"]);
    assert.equal(await page.$eval("#sCenter", (e) => e.value), "Tillsheet", "the form is filled on the way in");
    await page.click("#tabCount");
    assert.deepEqual(await on(), ["tabCount"]);
    assert.equal(await page.$eval("#n-b5", (e) => e.value), "3");
    assert.equal(await page.$eval("#dataPath", (e) => e.textContent.endsWith("data.json")), true);
  });
});
