// An automated accessibility audit (axe, WCAG 2.1 AA) of each tab with data
// in it: the Count tab with an over count and its hints, History with its
// insights and the deposit slip open, and Settings.
"use strict";

process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { AxeBuilder } = require("@axe-core/playwright");
const { withApp, stored, local } = require("./harness");

const NOW = local(2026, 3, 12, 18, 0);
const SETTINGS = { centerName: "Main Street", drawers: ["Front Desk", "Bar"], bankCents: 20000, tolCents: 100, blind: false };
const COUNTS = [
  stored({ id: "a", ts: local(2026, 3, 10, 9), drawer: "Front Desk", cashier: "Ana Ruiz", counts: { b20: 10 },
    cashCents: 20000, countedCents: 20000, expectedCents: 22000, diffCents: -2000, status: "short", dropCents: 20000 }),
  stored({ id: "b", ts: local(2026, 3, 12, 9), drawer: "Bar", cashier: "Ben Ode", counts: { b50: 4 },
    cashCents: 20000, countedCents: 20000, expectedCents: 19500, diffCents: 500, status: "over",
    checks: [{ ref: "1042", cents: 4500 }], checksCents: 4500, dropCents: 4500 }),
];
const DRAFT = {
  counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 17, c25: 1, c1: 2 }, drawer: "Front Desk", cashier: "Ana Ruiz",
  type: "Closing", bank: "200.00", sales: "243.52", checkSales: "45.00", paidOuts: "12.25",
  checks: [{ ref: "1042", amount: "45.00" }, { ref: "", amount: "x" }], note: "", keepBank: true, finished: false,
  editedAfterReveal: false, savedAt: 0,
};

async function audit(page, what) {
  const { violations } = await new AxeBuilder({ page }).withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]).analyze();
  const found = violations.map((v) => v.id + " (" + v.impact + "): " + v.help + "\n    " +
    v.nodes.map((n) => n.target.join(" ") + " " + n.failureSummary.replace(/\s+/g, " ")).join("\n    "));
  assert.deepEqual(found, [], what + " has accessibility violations");
}

test("every tab passes the WCAG 2.1 AA audit with data in it", async () => {
  await withApp({ data: { settings: SETTINGS, counts: COUNTS }, draft: DRAFT }, async ({ page }) => {
    await page.clock.setFixedTime(NOW);
    await page.waitForSelector("#hintRow:not([hidden])");
    await audit(page, "the Count tab");

    await page.click("#tabHistory");
    await page.click("#depositBtn");
    await page.waitForSelector("#chart .bar");
    await audit(page, "the History tab");

    await page.click("#tabSettings");
    await audit(page, "the Settings tab");
  });
});
