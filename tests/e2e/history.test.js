// The History tab over seeded saved counts: rows, summary line, details, the
// period and drawer filters at their edges, and deleting a count.
"use strict";

// Server and browser inherit the zone, so local dates here and in the page agree.
process.env.TZ = "America/Chicago";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, stored, local, blanks } = require("./harness");

const DAY = 86400000;
// The moment the page believes it is while filtering.
const NOW = local(2025, 3, 20, 10, 30);
const MIDNIGHT = local(2025, 3, 20);

// Saved at local midnight today; over, blind, recounted, with checks and a note.
const A = stored({
  id: "aaaaaaaaaaaaaaa1", ts: MIDNIGHT, drawer: "Front Desk", cashier: "<b>Ana</b>", type: "Closing",
  counts: { b20: 12, c25: 3, r1: 2 }, cashCents: 24175,
  checks: [{ ref: "1042", cents: 4500 }, { ref: "", cents: 1250 }], checksCents: 5750, countedCents: 29925,
  bankCents: 20000, salesCents: 4000, checkSalesCents: 5750, expectedCents: 29750, diffCents: 175,
  status: "over", dropCents: 9925, leaveCents: 20000, note: 'Recounted, "twice"\nstill over', blind: true,
  editedAfterReveal: true,
});
// One second before midnight: yesterday, within tolerance.
const B = stored({
  id: "bbbbbbbbbbbbbbb1", ts: MIDNIGHT - 1000, drawer: "Bar", cashier: "Lee", type: "Shift change",
  counts: { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 }, cashCents: 43077,
  checks: [{ ref: "1042", cents: 4500 }], checksCents: 4500, countedCents: 47577, bankCents: 20000,
  salesCents: 24352, checkSalesCents: 4500, paidOutsCents: 1225, expectedCents: 47627, diffCents: -50,
  status: "within", dropCents: 27577, leaveCents: 20000,
});
// Exactly seven days before the moment of filtering; no POS figures.
const C = stored({
  id: "ccccccccccccccc1", ts: NOW - 7 * DAY, drawer: "Front Desk", type: "Opening", counts: { b1: 205 },
  cashCents: 20500, countedCents: 20500, bankCents: 20000, expectedCents: 20000, diffCents: 500,
  status: "pending", dropCents: 500, leaveCents: 20000,
});
// One millisecond older than the seven-day edge.
const D = stored({
  id: "ddddddddddddddd1", ts: NOW - 7 * DAY - 1, drawer: "Bar", counts: { b100: 3 }, cashCents: 30000,
  countedCents: 30000, bankCents: 20000, salesCents: 10000, expectedCents: 30000, status: "balanced",
  dropCents: 10000, leaveCents: 20000,
});
// A drawer that is no longer in the settings.
const E = stored({
  id: "eeeeeeeeeeeeeee1", ts: local(2025, 2, 28, 9, 0), drawer: "Patio", cashier: "Sam", counts: { b10: 2 },
  cashCents: 2000, countedCents: 2000, salesCents: 2300, expectedCents: 2300, diffCents: -300,
  status: "short", dropCents: 2000, note: "Till short",
});

const SEED = {
  data: {
    settings: { centerName: "Main Street", drawers: ["Front Desk", "Snack Bar", "Bar"], bankCents: 20000,
      tolCents: 100, blind: false },
    counts: [E, D, C, B, A],
  },
};

const rows = (page) => page.$$eval("#histBody > tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)))
  .then((all) => all.map((cells) => cells.map(blanks)));
const summary = (page) => page.$eval("#histSummary", (e) => e.textContent);
const netClass = (page) => page.$eval("#histSummary b", (e) => e.className);
const drawerOptions = (page) => page.$$eval("#fDrawer option", (os) => os.map((o) => o.value + "=" + o.textContent));
const emptyShown = (page) => page.$eval("#histEmpty", (e) => !e.hidden);
const button = (page, id, act) => page.locator(`#histBody button[data-id="${id}"][data-act="${act}"]`);

async function openHistory(page) {
  await page.clock.setFixedTime(NOW);
  await page.click("#tabHistory");
}

test("rows, summary and filters at the period edges, newest first", async () => {
  await withApp(SEED, async ({ page }) => {
    await openHistory(page);
    assert.equal(await page.$eval("#fRange", (e) => e.value), "7");
    assert.deepEqual(await rows(page), [
      ["3/20/25, 12:00 AM", "Front Desk", "<b>Ana</b>", "Closing", "$299.25", "$297.50", "Over $1.75", "$99.25",
        "View  Delete"],
      ["3/19/25, 11:59 PM", "Bar", "Lee", "Shift change", "$475.77", "$476.27", "Short $0.50", "$275.77",
        "View  Delete"],
      ["3/13/25, 10:30 AM", "Front Desk", "", "Opening", "$205.00", "", "No POS figures", "$5.00", "View  Delete"],
    ]);
    assert.equal(await page.$$eval("#histBody b", (bs) => bs.length), 0, "names are text, never markup");
    assert.deepEqual(await page.$$eval("#histBody > tr", (trs) => trs.map((tr) => tr.cells[6].className)),
      ["r num warn", "r num good", "r num muted"]);
    // The pending count is left out of the net; only over and short count as outside.
    assert.equal(await summary(page), "3 counts   |   Net over/short: +$1.25   |   Outside tolerance: 1");
    assert.equal(await netClass(page), "warn");
    assert.equal(await emptyShown(page), false);

    // Settings' drawers first, then a drawer known only from old records.
    assert.deepEqual(await drawerOptions(page),
      ["all=All drawers", "Front Desk=Front Desk", "Snack Bar=Snack Bar", "Bar=Bar", "Patio=Patio"]);

    await page.selectOption("#fRange", "today");
    assert.deepEqual((await rows(page)).map((r) => r[0]), ["3/20/25, 12:00 AM"]);
    assert.equal(await summary(page), "1 count   |   Net over/short: +$1.75   |   Outside tolerance: 1");

    await page.selectOption("#fRange", "30");
    assert.deepEqual((await rows(page)).map((r) => r[0]),
      ["3/20/25, 12:00 AM", "3/19/25, 11:59 PM", "3/13/25, 10:30 AM", "3/13/25, 10:29 AM", "2/28/25, 9:00 AM"]);
    assert.equal(await summary(page), "5 counts   |   Net over/short: -$1.75   |   Outside tolerance: 2");
    assert.equal(await netClass(page), "bad");

    await page.selectOption("#fDrawer", "Bar");
    await page.selectOption("#fRange", "all");
    assert.deepEqual((await rows(page)).map((r) => r[0] + " " + r[6]),
      ["3/19/25, 11:59 PM Short $0.50", "3/13/25, 10:29 AM Balanced"]);
    assert.equal(await summary(page), "2 counts   |   Net over/short: -$0.50   |   Outside tolerance: 0");

    await page.selectOption("#fDrawer", "Patio");
    await page.selectOption("#fRange", "today");
    assert.deepEqual(await rows(page), []);
    assert.equal(await summary(page), "0 counts   |   Net over/short: $0.00   |   Outside tolerance: 0");
    assert.equal(await netClass(page), "good");
    assert.equal(await emptyShown(page), true);
    // The filter survives re-rendering, such as showing the tab again.
    await page.click("#tabHistory");
    assert.equal(await page.$eval("#fDrawer", (e) => e.value), "Patio");
  });
});

test("what changes while History is hidden shows when it is opened: a new count, a drawer gone and back", async () => {
  await withApp(SEED, async ({ page }) => {
    await openHistory(page);
    await page.selectOption("#fDrawer", "Snack Bar");
    assert.deepEqual(await rows(page), []);

    // The chosen drawer leaves the settings and comes back: the filter has fallen back to all drawers.
    await page.click("#tabSettings");
    for (const drawers of ["Front Desk\nBar", "Front Desk\nSnack Bar\nBar"]) {
      await page.fill("#sDrawers", drawers);
      await page.$eval("#settingsMsg", (e) => { e.textContent = ""; });
      await page.click("#settingsForm button[type=submit]");
      await page.waitForFunction(() => document.getElementById("settingsMsg").textContent === "Saved.");
    }
    await page.click("#tabCount");
    await page.fill("#n-b20", "5");
    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Saved");

    await page.click("#tabHistory");
    assert.equal(await page.$eval("#fDrawer", (e) => e.value), "all");
    assert.deepEqual(await drawerOptions(page),
      ["all=All drawers", "Front Desk=Front Desk", "Snack Bar=Snack Bar", "Bar=Bar", "Patio=Patio"]);
    const shown = await rows(page);
    assert.deepEqual(shown.map((r) => r[0]), ["3/20/25, 10:30 AM", "3/20/25, 12:00 AM", "3/19/25, 11:59 PM",
      "3/13/25, 10:30 AM"]);
    assert.deepEqual(shown[0].slice(1, 8), ["Front Desk", "", "Closing", "$100.00", "", "No POS figures", "$0.00"]);
    assert.match(await summary(page), /^4 counts /);
  });
});

test("details open and close, and stay open while filtered out", async () => {
  await withApp(SEED, async ({ page }) => {
    await openHistory(page);
    const details = () => page.$$eval("#histBody td.wrap", (tds) => tds.map((td) =>
      [...td.children].map((d) => (d.className ? "[" + d.className + "] " : "") + d.textContent)));

    await button(page, A.id, "view").click();
    assert.equal(await button(page, A.id, "view").textContent(), "Hide");
    assert.equal(await page.$eval("#histBody td.wrap", (td) => td.colSpan), 9);
    assert.deepEqual(await details(page), [[
      "Cash $241.75:  $20 bills x 12,  Quarters x 3,  Penny rolls (50¢) x 2",
      "Checks $57.50:  1042 $45.00,  $12.50",
      "[muted] Expected = bank $200.00 + cash sales $40.00 + check sales $57.50 - paid outs $0.00.  " +
        "Left in drawer $200.00.  Tolerance $1.00.  Blind count.  Recounted after the expected amount was shown.",
      'Note: Recounted, "twice"\nstill over',
    ]]);
    // The details row sits right under its record.
    assert.equal(await page.$eval("#histBody", (b) => b.rows[1].cells[0].className), "wrap");

    await button(page, C.id, "view").click();
    assert.deepEqual((await details(page))[1], [
      "Cash $205.00:  $1 bills x 205",
      "[muted] Expected = bank $200.00 + cash sales $0.00 + check sales $0.00 - paid outs $0.00.  " +
        "Left in drawer $200.00.  Tolerance $1.00.",
    ]);

    await button(page, A.id, "view").click();
    assert.equal(await button(page, A.id, "view").textContent(), "View");
    assert.equal((await details(page)).length, 1);

    // The count at the seven-day edge leaves the list and comes back still open.
    await page.selectOption("#fRange", "today");
    assert.equal((await details(page)).length, 0);
    await page.selectOption("#fRange", "7");
    assert.equal(await button(page, C.id, "view").textContent(), "Hide");
    assert.equal((await details(page)).length, 1);
  });
});

test("delete asks first; declined keeps the count, accepted removes it from list, filter and file", async () => {
  await withApp(SEED, async ({ page, server }) => {
    await openHistory(page);
    await page.selectOption("#fRange", "all");
    await page.selectOption("#fDrawer", "Patio");
    await button(page, E.id, "view").click();

    const dialogs = [];
    page.once("dialog", (d) => { dialogs.push(d.message()); d.dismiss(); });
    await button(page, E.id, "del").click();
    assert.deepEqual(dialogs, ["Delete this saved count? This can’t be undone."]);
    assert.equal((await rows(page)).length, 2, "the count and its open details stay");
    assert.equal(server.readData().counts.length, 5);

    page.once("dialog", (d) => { dialogs.push(d.message()); d.accept(); });
    await button(page, E.id, "del").click();
    await page.waitForFunction(() => !document.querySelector('#histBody button[data-id="eeeeeeeeeeeeeee1"]'));
    assert.equal(dialogs.length, 2);
    // The last count of that drawer is gone, so is the drawer, and the filter falls back to all.
    assert.equal(await page.$eval("#fDrawer", (e) => e.value), "all");
    assert.deepEqual(await drawerOptions(page),
      ["all=All drawers", "Front Desk=Front Desk", "Snack Bar=Snack Bar", "Bar=Bar"]);
    assert.deepEqual((await rows(page)).map((r) => r[1]), ["Front Desk", "Bar", "Front Desk", "Bar"]);
    assert.deepEqual(server.readData().counts.map((c) => c.id), [D.id, C.id, B.id, A.id]);
  });
});

test("a delete the server does not answer keeps the count and says the app is gone", async () => {
  await withApp(SEED, async ({ page, server }) => {
    await openHistory(page);
    await server.stop();
    page.once("dialog", (d) => d.accept());
    await button(page, A.id, "del").click();
    // Disabled while the request is out, enabled again once it has failed.
    await page.waitForFunction((id) => !document.querySelector(`#histBody button[data-id="${id}"][data-act="del"]`).disabled, A.id);
    assert.equal(await page.$eval("#errBar", (e) => e.hidden), false);
    assert.equal(await page.$eval("#errBar", (e) => e.textContent),
      "Tillsheet isn’t running anymore. Close this window and open the app again. Your saved counts are safe.");
    assert.equal((await rows(page)).length, 3);
  });
});
