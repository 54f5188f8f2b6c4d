// The day's deposit slip on the History tab: what a person preparing the bag
// sees for a day, copies and prints.
"use strict";

process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, stored, local, blanks } = require("./harness");
const { loadPage } = require("../page/load.js");

const SETTINGS = { centerName: "Main Street", drawers: ["Front Desk", "Bar"], bankCents: 20000, tolCents: 100, blind: false };
const NOW = local(2026, 3, 12, 18, 0);

// Two counts of Mar 12 that dropped money (one with a check), one of that day
// that dropped nothing and one of the day before.
const COUNTS = [
  stored({ id: "a1", ts: local(2026, 3, 11, 21, 0), drawer: "Bar", counts: { b20: 10 }, cashCents: 20000,
    countedCents: 20000, dropCents: 20000 }),
  stored({ id: "b2", ts: local(2026, 3, 12, 14, 5), drawer: "Front Desk", cashier: "Ana Ruiz",
    counts: { b100: 1, b20: 12, b5: 3, c25: 8, r25: 1 }, cashCents: 37700, countedCents: 42200,
    checks: [{ ref: "1042", cents: 4500 }], checksCents: 4500, dropCents: 22200, leaveCents: 20000 }),
  stored({ id: "c3", ts: local(2026, 3, 12, 16, 30), drawer: "Bar", cashier: "Ben Ode", type: "Spot check",
    counts: { b10: 5 }, cashCents: 5000, countedCents: 5000, keepBank: true, dropCents: 0, leaveCents: 5000 }),
  stored({ id: "d4", ts: local(2026, 3, 12, 17, 45), drawer: "Bar", cashier: "Ben Ode",
    counts: { b50: 2, b20: 5, c10: 30 }, cashCents: 20300, countedCents: 20300, dropCents: 20300 }),
];

const rows = (page, id) => page.$$eval("#" + id + " tr", (trs) => trs.map((tr) => Array.from(tr.cells, (c) => c.textContent)));

async function openDeposit(page) {
  await page.click("#tabHistory");
  await page.click("#depositBtn");
  await page.waitForSelector("#depositView:not([hidden])");
}

test("the deposit slip of a day adds up that day's drops, with the bag to check", async () => {
  await withApp({ data: { settings: SETTINGS, counts: COUNTS } }, async ({ page, context, server }) => {
    await page.clock.setFixedTime(NOW);
    await openDeposit(page);
    assert.equal(await page.inputValue("#depositDay"), "2026-03-12");
    assert.equal(await page.textContent("#depositTitle"), "Deposit slip for Thursday, March 12, 2026");
    assert.deepEqual(await rows(page, "depositLines"), [
      ["Currency (bills)", "$375.00"],
      ["Coin (coins and rolls)", "$5.00"],
      ["Checks (1)", "$45.00"],
      ["1042", "$45.00"],
      ["Total deposit", "$425.00"],
    ]);
    // $222.00 + $203.00: the drops of the day, whatever pieces make them up.
    const bag = await rows(page, "depositBag");
    const bagCents = bag.reduce((sum, r) => sum + Math.round(Number(r[2].replace(/[$,]/g, "")) * 100), 0);
    assert.equal(bagCents, 22200 + 20300);
    assert.deepEqual((await rows(page, "depositCounts")).map((r) => r.map(blanks)), [
      ["2:05 PM", "Front Desk", "Closing", "Ana Ruiz", "$222.00"],
      ["5:45 PM", "Bar", "Closing", "Ben Ode", "$203.00"],
    ]);

    // The copy is the slip's own text of the same records.
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(server.url).origin });
    await page.click("#depositCopy");
    await page.waitForFunction(() => document.getElementById("depositMsg").textContent === "Deposit slip copied.");
    const logic = loadPage(["record.js", "deposit.js"]);
    const records = COUNTS.map((r) => logic.cleanRecord(r));
    const want = logic.Deposit.slipText(logic.Deposit.slip(records, NOW), { centerName: "Main Street" });
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), want);

    // Another day; a day without drops says so.
    await page.fill("#depositDay", "2026-03-11");
    assert.deepEqual((await rows(page, "depositLines")).pop(), ["Total deposit", "$200.00"]);
    await page.fill("#depositDay", "2026-03-10");
    assert.equal(await page.isVisible("#depositEmpty"), true);
    assert.equal(await page.isVisible("#depositSlip"), false);
  });
});

test("printing the slip prints the slip alone", async () => {
  await withApp({ data: { settings: SETTINGS, counts: COUNTS } }, async ({ page }) => {
    await page.clock.setFixedTime(NOW);
    await openDeposit(page);
    await page.evaluate(() => {
      window.print = () => {};
      document.getElementById("depositPrint").click();
    });
    await page.emulateMedia({ media: "print" });
    const visible = async (sel) => page.isVisible(sel);
    assert.equal(await visible("#depositLines"), true);
    assert.equal(await visible("#depositBag"), true);
    for (const sel of ["#histBody", "#histSummary", "#depositCopy", "#depositDay", "#countBody", ".bar"]) {
      assert.equal(await visible(sel), false, sel + " is left out");
    }
    await page.evaluate(() => window.dispatchEvent(new Event("afterprint")));
    assert.equal(await page.evaluate(() => document.body.classList.contains("print-deposit")), false);
  });
});
