// History insights: the chart and the per-cashier and per-drawer tables for
// the records the filters show, and a bar that narrows the table to its day.
"use strict";

process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, stored, local } = require("./harness");

const NOW = local(2026, 3, 12, 18, 0);
const judged = (diffCents) => ({
  diffCents, countedCents: 50000 + diffCents, expectedCents: 50000, salesCents: 30000, bankCents: 20000,
  status: diffCents === 0 ? "balanced" : Math.abs(diffCents) <= 100 ? "within" : diffCents > 0 ? "over" : "short",
});
const COUNTS = [
  stored({ id: "a", ts: local(2026, 3, 10, 9), drawer: "Front Desk", cashier: "Ana Ruiz", ...judged(-2000) }),
  stored({ id: "b", ts: local(2026, 3, 10, 17), drawer: "Bar", cashier: " ana ruiz", ...judged(50) }),
  stored({ id: "c", ts: local(2026, 3, 11, 17), drawer: "Bar", cashier: "Ben Ode", ...judged(500) }),
  stored({ id: "d", ts: local(2026, 3, 12, 9), drawer: "Front Desk", cashier: "Ben Ode", ...judged(0) }),
  stored({ id: "e", ts: local(2025, 11, 2, 9), drawer: "Front Desk", cashier: "Old Timer", ...judged(-900) }),
];

const cells = (page, id) => page.$$eval("#" + id + " tr", (trs) => trs.map((tr) => Array.from(tr.cells, (c) => c.textContent)));
const tableDates = (page) => page.$$eval("#histBody tr", (trs) => trs.map((tr) => tr.cells[0].textContent.split(",")[0]));

test("insights follow the filters, and a bar narrows the table to its day", async () => {
  await withApp({ data: { counts: COUNTS } }, async ({ page }) => {
    await page.clock.setFixedTime(NOW);
    await page.click("#tabHistory");
    assert.equal(await page.textContent("#chartCaption"), "Over / short by day");
    // Last 7 days: three days with counts, one bar each, named for keyboard and screen readers.
    const bars = await page.$$eval("#chart .bar", (rs) => rs.map((r) => [r.getAttribute("aria-label"), r.getAttribute("class")]));
    assert.deepEqual(bars, [
      ["Tue, Mar 10, 2026: -$19.50, 2 counts", "bar bad"],
      ["Wed, Mar 11, 2026: +$5.00, 1 count", "bar warn"],
      ["Thu, Mar 12, 2026: $0.00, 1 count", "bar good"],
    ]);
    // A cashier typed in another case or with blanks is the same cashier; most outside tolerance first.
    assert.deepEqual((await cells(page, "byCashier")).map((r) => [r[0].toLowerCase().trim(), ...r.slice(1)]), [
      ["ana ruiz", "2", "-$19.50", "1", "$20.00"],
      ["ben ode", "2", "+$5.00", "1", ""],
    ]);
    assert.deepEqual(await cells(page, "byDrawer"), [
      ["Front Desk", "2", "-$20.00", "1", "$20.00"],
      ["Bar", "2", "+$5.50", "1", ""],
    ]);

    // Keyboard: the first bar is the one tab stop; arrows move, Enter picks.
    await page.focus("#chart .bar");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.textContent("#chartTip"), "Wed, Mar 11, 2026: +$5.00, 1 count");
    await page.keyboard.press("Enter");
    assert.deepEqual(await tableDates(page), ["3/11/26"]);
    assert.equal(await page.textContent("#dayFilterText"), "Showing Wed, Mar 11, 2026 only.");

    await page.click("#chart .bar >> nth=0");
    assert.deepEqual(await tableDates(page), ["3/10/26", "3/10/26"]);
    assert.match(await page.textContent("#histSummary"), /^2 counts/);
    await page.click("#showAll");
    assert.deepEqual(await tableDates(page), ["3/12/26", "3/11/26", "3/10/26", "3/10/26"]);
    assert.equal(await page.isVisible("#dayFilter"), false);

    // All time takes in the old count: past 92 days the bars are weeks.
    await page.click("#chart .bar >> nth=0");
    await page.selectOption("#fRange", "all");
    assert.equal(await page.textContent("#chartCaption"), "Over / short by week");
    assert.equal(await page.isVisible("#dayFilter"), false, "another period lets go of the chosen bar");
    assert.equal((await tableDates(page)).length, 5);
    // One drawer: the tables and the chart follow it.
    await page.selectOption("#fDrawer", "Bar");
    assert.deepEqual((await cells(page, "byDrawer")).map((r) => r[0]), ["Bar"]);
  });
});

test("no insights when the filters show no counts", async () => {
  await withApp({ data: { counts: COUNTS } }, async ({ page }) => {
    await page.clock.setFixedTime(local(2026, 6, 1, 12));
    await page.click("#tabHistory");
    assert.equal(await page.isVisible("#insights"), false);
    assert.equal(await page.isVisible("#histEmpty"), true);
  });
});
