// The Settings tab: validation, what sanitising stores, what the page shows
// after a save, and how the open count follows a changed starting bank.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { withApp, eventually } = require("./harness");

const LOST = "Tillsheet isn’t running anymore. Close this window and open the app again. Your saved counts are safe.";

const value = (page, id) => page.$eval("#" + id, (e) => e.value);
const text = (page, id) => page.$eval("#" + id, (e) => e.textContent);
const hidden = (page, id) => page.$eval("#" + id, (e) => e.hidden);
const options = (page, id) => page.$$eval("#" + id + " option", (os) => os.map((o) => o.value));
const message = (page) => page.$eval("#settingsMsg", (e) => e.className + ": " + e.textContent);

// Records every body sent to PUT /api/settings.
function watchSettingsPuts(page) {
  const bodies = [];
  page.on("request", (r) => {
    if (r.method() === "PUT" && new URL(r.url()).pathname === "/api/settings") bodies.push(JSON.parse(r.postData()));
  });
  return bodies;
}

async function fillForm(page, fields) {
  for (const [id, v] of Object.entries(fields)) await page.fill("#" + id, v);
}

async function submit(page) {
  await page.$eval("#settingsMsg", (e) => { e.textContent = ""; });
  await page.click("#settingsForm button[type=submit]");
  await page.waitForFunction(() => document.getElementById("settingsMsg").textContent !== "");
}

test("saving stores sanitised values and shows them everywhere", async () => {
  await withApp({}, async ({ page, server }) => {
    const puts = watchSettingsPuts(page);
    await page.click("#tabSettings");
    assert.deepEqual(
      [await value(page, "sCenter"), await value(page, "sDrawers"), await value(page, "sBank"), await value(page, "sTol")],
      ["Tillsheet", "Front Desk\nSnack Bar\nBar", "200.00", "1.00"]);

    // Out-of-range amounts, a blank name and a messy drawer list are not errors: they are cleaned.
    await fillForm(page, {
      sCenter: "   ", sDrawers: "  Bar\n\nFront Desk\nBar\n  Patio  \n", sBank: "250000.00", sTol: "2000.00",
    });
    await submit(page);
    assert.equal(await message(page), "good: Saved.");
    const want = { centerName: "Tillsheet", drawers: ["Bar", "Front Desk", "Patio"], bankCents: 20000,
      tolCents: 100, blind: false };
    assert.deepEqual(puts, [want]);
    assert.deepEqual(server.readData().settings, want);
    assert.deepEqual(
      [await value(page, "sCenter"), await value(page, "sDrawers"), await value(page, "sBank"), await value(page, "sTol")],
      ["Tillsheet", "Bar\nFront Desk\nPatio", "200.00", "1.00"]);
    assert.equal(await page.title(), "Tillsheet");
    // The count keeps its drawer; the choice and the history filter follow the new list.
    assert.deepEqual(await options(page, "drawer"), ["Bar", "Front Desk", "Patio"]);
    assert.equal(await value(page, "drawer"), "Front Desk");
    await page.click("#tabHistory");
    assert.deepEqual(await options(page, "fDrawer"), ["all", "Bar", "Front Desk", "Patio"]);
    await page.click("#tabSettings");

    // Enter in a one-line field submits too; empty amounts are a valid zero.
    await fillForm(page, { sCenter: "Main Street", sBank: "", sTol: "" });
    await page.$eval("#settingsMsg", (e) => { e.textContent = ""; });
    await page.focus("#sCenter");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("settingsMsg").textContent === "Saved.");
    assert.equal(await page.title(), "Main Street - Tillsheet");
    assert.equal(await text(page, "centerName"), "Main Street");
    assert.deepEqual(server.readData().settings,
      { centerName: "Main Street", drawers: ["Bar", "Front Desk", "Patio"], bankCents: 0, tolCents: 0, blind: false });
    assert.deepEqual([await value(page, "sBank"), await value(page, "sTol")], ["0.00", "0.00"]);

    // Showing the tab again drops unsaved typing and the message.
    await page.fill("#sCenter", "Typed but not saved");
    await page.click("#tabSettings");
    assert.equal(await value(page, "sCenter"), "Main Street");
    assert.equal(await text(page, "settingsMsg"), "");
  });
});

test("bad money text stops the save before anything is sent, the bank first", async () => {
  await withApp({}, async ({ page }) => {
    const puts = watchSettingsPuts(page);
    await page.click("#tabSettings");
    const cases = [
      [{ sBank: "abc", sTol: "1.00" }, "bad: Enter the starting bank like 200.00"],
      [{ sBank: "-5", sTol: "1.00" }, "bad: Enter the starting bank like 200.00"],
      [{ sBank: "abc", sTol: "-1" }, "bad: Enter the starting bank like 200.00"],
      [{ sBank: "200", sTol: "-1" }, "bad: Enter the tolerance like 1.00"],
      [{ sBank: "200", sTol: "1e3" }, "bad: Enter the tolerance like 1.00"],
    ];
    for (const [fields, want] of cases) {
      await fillForm(page, fields);
      await submit(page);
      assert.equal(await message(page), want, JSON.stringify(fields));
    }
    assert.deepEqual(puts, []);
  });
});

test("the open count's starting bank follows a new bank only while it holds the old one", async () => {
  const savedAt = Date.UTC(2025, 2, 20, 15, 0);
  const draft = { counts: { b20: 10 }, drawer: "Front Desk", cashier: "", type: "Closing", bank: "200.00",
    sales: "0.00", checkSales: "", paidOuts: "", checks: [], note: "", keepBank: true, finished: false,
    editedAfterReveal: false, savedAt };
  await withApp({ draft }, async ({ page, server }) => {
    assert.equal(await text(page, "saveBtn"), "Saved");
    await page.click("#tabSettings");
    await fillForm(page, { sBank: "150.00" });
    await submit(page);
    assert.equal(await message(page), "good: Saved.");
    assert.equal(await value(page, "bank"), "150.00");
    assert.equal(await text(page, "tExpected"), "$150.00");
    // Not an edit: the count stays saved, and the draft carries the new bank.
    assert.equal(await text(page, "saveBtn"), "Saved");
    const d = await eventually(() => server.readDraft(), (v) => v.bank === "150.00");
    assert.equal(d.savedAt, savedAt);

    // A bank typed for this count is the user's own.
    await page.click("#tabCount");
    await page.fill("#bank", "180.00");
    await page.click("#tabSettings");
    await fillForm(page, { sBank: "120.00" });
    await submit(page);
    assert.equal(await message(page), "good: Saved.");
    assert.equal(server.readData().settings.bankCents, 12000);
    assert.equal(await value(page, "bank"), "180.00");
  });
});

test("blind count switched on hides the open count's expected amount at once, and off shows it", async () => {
  await withApp({}, async ({ page }) => {
    await page.click("#tabSettings");
    await page.check("#sBlind");
    await submit(page);
    assert.equal(await message(page), "good: Saved.");
    assert.deepEqual([await hidden(page, "expectedBlock"), await hidden(page, "blindBlock")], [true, false]);
    assert.equal(await text(page, "modeNote"), "Blind count is on");

    await page.uncheck("#sBlind");
    await submit(page);
    assert.deepEqual([await hidden(page, "expectedBlock"), await hidden(page, "blindBlock")], [false, true]);
    assert.equal(await text(page, "modeNote"), "");
  });
});

test("a save the server does not answer changes nothing and says so", async () => {
  await withApp({}, async ({ page, server }) => {
    await page.click("#tabSettings");
    await server.stop();
    await fillForm(page, { sCenter: "Elsewhere", sBank: "50.00" });
    await submit(page);
    assert.equal(await message(page), "bad: Not saved.");
    assert.equal(await text(page, "errBar"), LOST);
    assert.equal(await hidden(page, "errBar"), false);
    assert.equal(await page.title(), "Tillsheet");
    assert.equal(await text(page, "centerName"), "Tillsheet");
    assert.equal(await value(page, "bank"), "200.00");
    assert.deepEqual([await value(page, "sCenter"), await value(page, "sBank")], ["Elsewhere", "50.00"]);
  });
});
