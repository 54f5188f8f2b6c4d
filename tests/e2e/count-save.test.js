// Saving counts, New count, blind counts, reload and a server that has gone:
// the paths a cashier walks once the drawer is counted.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, eventually, waitStarted, openPage } = require("./harness");

const text = (page, id) => page.$eval("#" + id, (e) => e.textContent);
const value = (page, id) => page.$eval("#" + id, (e) => e.value);
const disabled = (page, id) => page.$eval("#" + id, (e) => e.disabled);
const focusedId = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);
const isShown = (page, id) => page.$eval("#" + id, (e) => e.getClientRects().length > 0);
const SAVED_AT = /^Saved at \d{1,2}:\d{2}\s?[AP]M\.$/;

const EXAMPLE_COUNTS = { b100: 2, b20: 7, b10: 4, b5: 5, b1: 18, c25: 23, c10: 11, c5: 9, c1: 47 };

async function fillExample(page) {
  for (const [key, n] of Object.entries(EXAMPLE_COUNTS)) await page.fill("#n-" + key, String(n));
  await page.click("#addCheck");
  await page.fill("#camt-0", "45.00");
  await page.fill("#cref-0", "1042");
  await page.fill("#sales", "243.52");
  await page.fill("#checkSales", "45.00");
  await page.fill("#paidOuts", "12.25");
  await page.fill("#cashier", "  Dana  ");
}

// Records a confirmation dialog's message and answers it.
function answerConfirm(page, accept) {
  const seen = [];
  page.on("dialog", (d) => {
    seen.push(d.message());
    return accept ? d.accept() : d.dismiss();
  });
  return seen;
}

test("save, edit, save again: two records, the saved mark and its reload", async () => {
  await withApp({}, async ({ page, server }) => {
    assert.equal(await disabled(page, "saveBtn"), true, "nothing counted: saving is blocked");
    assert.equal(await text(page, "saveState"), "", "and the line stays empty");
    await fillExample(page);
    assert.equal(await disabled(page, "saveBtn"), false);
    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Saved");
    assert.equal(await disabled(page, "saveBtn"), true);
    assert.match(await text(page, "saveState"), SAVED_AT);

    let data = server.readData();
    assert.equal(data.counts.length, 1);
    const rec = data.counts[0];
    assert.match(rec.id, /^[0-9a-f]{16}$/);
    assert.deepEqual(rec.counts, EXAMPLE_COUNTS);
    assert.deepEqual(rec.checks, [{ cents: 4500, ref: "1042" }]);
    const figures = {
      cashCents: 43077, checksCents: 4500, countedCents: 47577, bankCents: 20000, salesCents: 24352,
      checkSalesCents: 4500, paidOutsCents: 1225, expectedCents: 47627, diffCents: -50, status: "within",
      tolCents: 100, dropCents: 27577, leaveCents: 20000, keepBank: true, cashier: "Dana", note: "",
      drawer: "Front Desk", type: "Closing", blind: false, editedAfterReveal: false,
    };
    for (const [k, v] of Object.entries(figures)) assert.deepEqual(rec[k], v, k);
    // The saved mark travels with the draft, so a reload still shows the count as saved.
    const draft = await eventually(() => server.readDraft(), (d) => d.savedAt !== 0);
    assert.equal(draft.savedAt, rec.ts);

    await page.reload();
    await waitStarted(page);
    assert.equal(await text(page, "saveBtn"), "Saved");
    assert.equal(await disabled(page, "saveBtn"), true);
    assert.match(await text(page, "saveState"), SAVED_AT);
    assert.equal(await value(page, "n-c1"), "47");
    assert.equal(await value(page, "camt-0"), "45.00");
    assert.equal(await value(page, "cashier"), "  Dana  ");
    assert.equal(await text(page, "tDiff"), "-$0.50");

    // Leaving a field whose text is tidied is no edit: the count stays saved.
    await page.evaluate(() => { document.getElementById("paidOuts").value = "12.250"; });
    await page.focus("#paidOuts");
    await page.focus("#note");
    assert.equal(await value(page, "paidOuts"), "12.25");
    assert.equal(await text(page, "saveBtn"), "Saved");

    // An edit makes it a new, unsaved count; an over needs a note first.
    await page.fill("#n-b1", "28");
    assert.equal(await text(page, "saveBtn"), "Save count");
    assert.equal(await text(page, "tDiff"), "+$9.50");
    assert.equal(await text(page, "tStatus"), "Over by $9.50. Recount and add a note.");
    assert.equal(await text(page, "saveState"), "Add a note explaining the over or short before saving.");
    assert.equal(await disabled(page, "saveBtn"), true);
    await page.fill("#note", "   ");
    assert.equal(await disabled(page, "saveBtn"), true, "a blank note is no note");
    await page.fill("#note", "Found $10 under the tray");
    assert.equal(await disabled(page, "saveBtn"), false);
    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Saved");

    data = server.readData();
    assert.equal(data.counts.length, 2);
    assert.notEqual(data.counts[0].id, data.counts[1].id);
    assert.equal(data.counts[1].status, "over");
    assert.equal(data.counts[1].note, "Found $10 under the tray");
    assert.equal(data.counts[1].counts.b1, 28);
    assert.equal(data.counts[0].counts.b1, 18, "the first record is unchanged");
  });
});

test("New count asks only when unsaved data would be lost, and keeps drawer, cashier and type", async () => {
  await withApp({}, async ({ page, server }) => {
    await page.selectOption("#drawer", "Snack Bar");
    await page.selectOption("#ctype", "Shift change");
    await page.fill("#cashier", "Lee");
    await page.fill("#note", "only a note");
    await page.fill("#bank", "150");

    // A cashier, a note and a bank are no data: cleared without a question.
    let asked = answerConfirm(page, false);
    await page.click("#newBtn");
    assert.deepEqual(asked, []);
    assert.equal(await value(page, "note"), "");
    assert.equal(await value(page, "bank"), "200.00");
    assert.equal(await focusedId(page), "n-b100");

    // Counted and unsaved: declining the question changes nothing.
    await page.fill("#n-b20", "3");
    await page.click("#newBtn");
    assert.deepEqual(asked, ["Clear this count? It hasn’t been saved."]);
    assert.equal(await value(page, "n-b20"), "3");
    assert.equal(await text(page, "tCash"), "$60.00");
    page.removeAllListeners("dialog");

    asked = answerConfirm(page, true);
    await page.click("#newBtn");
    assert.equal(asked.length, 1);
    for (const id of ["n-b20", "sales", "checkSales", "paidOuts", "note"]) assert.equal(await value(page, id), "", id);
    assert.equal(await text(page, "tCash"), "$0.00");
    assert.equal(await value(page, "drawer"), "Snack Bar");
    assert.equal(await value(page, "ctype"), "Shift change");
    assert.equal(await value(page, "cashier"), "Lee");
    assert.equal(await page.$eval("#keepBank", (e) => e.checked), true);
    assert.equal(await focusedId(page), "n-b100");

    // A blank check row is data too.
    await page.click("#addCheck");
    await page.click("#newBtn");
    assert.equal(asked.length, 2);
    assert.equal(await isShown(page, "noChecks"), true);

    // A saved count is cleared without a question.
    await page.fill("#n-b100", "1");
    await page.fill("#sales", "0");
    await page.fill("#bank", "0");
    await page.fill("#note", "over on purpose");
    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Saved");
    await page.click("#newBtn");
    assert.equal(asked.length, 2);
    assert.equal(await value(page, "n-b100"), "");
    const draft = await eventually(() => server.readDraft(), (d) => Object.keys(d.counts).length === 0);
    assert.equal(draft.drawer, "Snack Bar");
    assert.equal(draft.savedAt, 0);
  });
});

test("a blind count is finished, locked, unlocked and saved", async () => {
  const data = { settings: { centerName: "Main Street", drawers: ["Front Desk"], bankCents: 20000, tolCents: 100, blind: true }, counts: [] };
  await withApp({ data }, async ({ page, server }) => {
    assert.equal(await text(page, "modeNote"), "Blind count is on");
    assert.equal(await page.title(), "Main Street - Tillsheet");
    assert.equal(await isShown(page, "blindBlock"), true);
    assert.equal(await isShown(page, "expectedBlock"), false);
    assert.equal(await isShown(page, "lockedNote"), false);

    await page.fill("#n-b100", "2");
    await page.fill("#n-b20", "2");
    await page.click("#addCheck");
    await page.fill("#camt-0", "10");
    await page.keyboard.press("Enter");
    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "finishBtn", "Enter on a blank last amount goes to Finish count");
    // The drop is shown while the expected figures are hidden.
    assert.equal(await text(page, "tDrop"), "$50.00");
    assert.equal(await isShown(page, "dropTable"), true);
    assert.equal(await text(page, "saveState"), "Finish the count before saving.");
    assert.equal(await disabled(page, "saveBtn"), true);

    await page.keyboard.press("Enter");
    assert.equal(await focusedId(page), "sales", "Finish count reveals the expected block and moves there");
    assert.equal(await isShown(page, "expectedBlock"), true);
    assert.equal(await isShown(page, "blindBlock"), false);
    assert.equal(await isShown(page, "lockedNote"), true);
    assert.equal(await text(page, "lockedNote"), "Count is locked. Unlock to recount");
    const locked = await page.$$eval("#countBody input, #checkBody input, #checkBody button, #addCheck", (els) => els.every((e) => e.disabled));
    assert.equal(locked, true, "count fields and check controls are locked");

    await page.fill("#sales", "40");
    await page.fill("#checkSales", "10");
    assert.equal(await text(page, "tDiff"), "Balanced");
    assert.equal(await disabled(page, "saveBtn"), false);

    await page.click("#unlockBtn");
    assert.equal(await isShown(page, "expectedBlock"), false);
    assert.equal(await disabled(page, "n-b100"), false);
    assert.equal(await disabled(page, "addCheck"), false);
    await page.fill("#n-b20", "3");
    await page.click("#finishBtn");
    assert.equal(await text(page, "tDiff"), "+$20.00");
    await page.fill("#note", "Recounted");
    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Saved");
    const rec = server.readData().counts[0];
    assert.equal(rec.blind, true);
    assert.equal(rec.editedAfterReveal, true);
    assert.equal(rec.status, "over");
    assert.equal(rec.countedCents, 27000);
  });
});

test("a reload restores the working count as it was left, and closing the window sends the last change", async () => {
  const draft = {
    counts: { b20: 3, c25: "4", zz: 9 }, drawer: "Old Drawer", cashier: "Kim", type: "Opening", bank: "",
    sales: "1234.5", checkSales: "", paidOuts: "abc", checks: [{ ref: "A1", amount: "7.5" }, null],
    note: "n", keepBank: false, finished: false, editedAfterReveal: false, savedAt: 0,
  };
  await withApp({ draft }, async ({ page, server, context }) => {
    const drawers = await page.$$eval("#drawer option", (os) => os.map((o) => o.textContent));
    assert.deepEqual(drawers, ["Front Desk", "Snack Bar", "Bar", "Old Drawer"], "a removed drawer stays, last");
    assert.equal(await value(page, "drawer"), "Old Drawer");
    assert.equal(await value(page, "ctype"), "Opening");
    assert.equal(await value(page, "n-b20"), "3");
    assert.equal(await value(page, "n-c25"), "4");
    assert.equal(await value(page, "bank"), "", "an emptied bank stays empty");
    assert.equal(await value(page, "sales"), "1234.5", "texts come back exactly as typed");
    assert.equal(await page.$eval("#paidOuts", (e) => e.classList.contains("invalid")), true);
    assert.equal(await page.$eval("#keepBank", (e) => e.checked), false);
    assert.deepEqual(await page.$$eval("#checkBody input", (els) => els.map((e) => e.value)), ["A1", "7.5", "", ""]);
    assert.equal(await text(page, "tCash"), "$61.00");
    assert.equal(await text(page, "tLeave"), "$0.00", "keep-bank off pulls all the cash");
    assert.equal(await text(page, "tDrop"), "$68.50");

    // Typing and closing the window at once: the pending change is sent as the window goes.
    await page.fill("#cashier", "Kim R");
    await page.fill("#n-b5", "2");
    await page.close();
    const saved = await eventually(() => server.readDraft(), (d) => d.counts.b5 === 2);
    assert.equal(saved.cashier, "Kim R");
    const again = await openPage(context, server.url);
    assert.equal(await value(again, "cashier"), "Kim R");
    assert.equal(await value(again, "n-b5"), "2");
  });
});

test("a server that has gone shows the lost-connection message; a failed save keeps the count", async () => {
  await withApp({}, async ({ page, server }) => {
    // The server writes draft.json before it replies: the reply must have
    // arrived too before the server goes, or the autosave itself fails.
    const draftAnswered = page.waitForResponse((r) =>
      r.url().endsWith("/api/draft") && (r.request().postData() || "").includes('"note":"test"'));
    await page.fill("#n-b100", "1");
    await page.fill("#bank", "0");
    await page.fill("#note", "test");
    await eventually(() => server.readDraft(), (d) => d.note === "test");
    await draftAnswered;
    await server.stop();

    await page.click("#saveBtn");
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Save count");
    assert.equal(await text(page, "saveState"), "The count wasn’t saved. Close the window, open Tillsheet again, and save.");
    assert.equal(await page.$eval("#saveState", (e) => e.className), "bad");
    assert.equal(await disabled(page, "saveBtn"), false, "it can be saved again");
    assert.equal(await isShown(page, "errBar"), false, "a failed save has its own message");

    // The next edit's autosave finds no server.
    await page.fill("#cashier", "x");
    await page.waitForFunction(() => !document.getElementById("errBar").hidden);
    assert.equal(await text(page, "errBar"),
      "Tillsheet isn’t running anymore. Close this window and open the app again. Your saved counts are safe.");
    assert.equal(await page.$eval("#saveState", (e) => e.className), "muted", "the edit ended the failure message");
    assert.equal(await text(page, "saveState"), "", "a pending count blocks nothing");
  });
});

test("a change made while a save is on its way leaves the changed count unsaved", async () => {
  await withApp({}, async ({ page, server }) => {
    await page.fill("#n-b100", "1");
    await page.fill("#sales", "0");
    await page.fill("#bank", "100");
    // Hold the save request until the edit below has been made.
    let release;
    const held = new Promise((r) => { release = r; });
    await page.route("**/api/counts", async (route) => {
      await held;
      await route.continue();
    });
    await page.click("#saveBtn");
    assert.equal(await text(page, "saveBtn"), "Saving…");
    assert.equal(await disabled(page, "saveBtn"), true);
    await page.fill("#n-b1", "5");
    assert.equal(await disabled(page, "saveBtn"), true, "no second save while one is under way");
    release();
    await eventually(() => server.readData(), (d) => d.counts.length === 1);
    await page.waitForFunction(() => document.getElementById("saveBtn").textContent === "Save count");
    assert.equal(server.readData().counts[0].countedCents, 10000, "the record holds the count as it was at the click");
    assert.equal(await text(page, "saveState"), "Add a note explaining the over or short before saving.");
  });
});
