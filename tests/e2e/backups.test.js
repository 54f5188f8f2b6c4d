// Backups on the Settings tab: downloads that are the files themselves, the
// question before a restore, the page after a restore of the day's automatic
// backup or of a file, and a failed backup told once.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { withApp, tempDir, stored } = require("./harness");

const TAIL = "? The current data is kept as a file beside it.";

const HOUR = 3600000;
const record = (id, drawer, hoursAgo) => stored({ id, drawer, ts: Date.now() - hoursAgo * HOUR });
const SEED = {
  data: {
    settings: { centerName: "Front", drawers: ["Front Desk", "Bar"], bankCents: 20000, tolCents: 100, blind: false },
    counts: [record("aaaaaaaaaaaaaaa1", "Front Desk", 30), record("bbbbbbbbbbbbbbb1", "Bar", 20),
      record("ccccccccccccccc1", "Front Desk", 10)],
  },
};

const text = (page, id) => page.$eval("#" + id, (e) => e.textContent);
const backupRows = (page) => page.$$eval("#backupBody > tr", (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
const historyDrawers = (page) => page.$$eval("#histBody > tr", (trs) => trs.map((tr) => tr.cells[1].textContent));

function backupFiles(server) {
  const dir = path.join(server.dataDir, "backups");
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : [];
}

function dayText(name) {
  const [, y, m, d] = /^data-(\d{4})-(\d{2})-(\d{2})\.json$/.exec(name);
  return new Date(Number(y), Number(m) - 1, Number(d)).toLocaleDateString("en-US",
    { month: "short", day: "numeric", year: "numeric" });
}

async function openSettings(page, rowsWanted) {
  await page.click("#tabSettings");
  await page.waitForFunction((n) => document.querySelectorAll("#backupBody > tr").length === n, rowsWanted);
}

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent("download"), click()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// Answers the next confirmation dialog and gives its message.
function answerNext(page, accept) {
  return new Promise((resolve) => {
    page.once("dialog", (d) => {
      resolve(d.message());
      if (accept) d.accept(); else d.dismiss();
    });
  });
}

async function restored(page) {
  await page.waitForFunction(() => document.getElementById("backupMsg").textContent !== "");
  return page.$eval("#backupMsg", (e) => e.className + ": " + e.textContent);
}

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.click("#restoreFileBtn")]);
  await chooser.setFiles(file);
}

test("downloads are data.json and the day's backup byte for byte", async () => {
  await withApp(SEED, async ({ page, server }) => {
    // A start over data.json with no backup keeps a copy at once.
    const [name] = backupFiles(server);
    await openSettings(page, 1);
    assert.deepEqual(await backupRows(page), [[dayText(name), "3", "Download Restore…"]]);

    const copy = await download(page, () => page.click("text=Download a copy now"));
    assert.equal(copy.name, "tillsheet-backup-" + name.slice(5, 15) + ".json");
    assert.ok(copy.bytes.equals(fs.readFileSync(server.dataFile)));

    const backup = await download(page, () => page.click("#backupBody button[data-act=download]"));
    assert.equal(backup.name, copy.name);
    assert.ok(backup.bytes.equals(fs.readFileSync(path.join(server.dataDir, "backups", name))));
  });
});

test("restoring the day's backup asks first, then shows its settings and history as a start would", async () => {
  await withApp(SEED, async ({ page, server }) => {
    const [name] = backupFiles(server);
    const kept = fs.readFileSync(path.join(server.dataDir, "backups", name), "utf8");

    // The day goes on: a new center name and one count fewer.
    await page.click("#tabSettings");
    await page.fill("#sCenter", "Changed");
    await page.click("#settingsForm button[type=submit]");
    await page.waitForFunction(() => document.getElementById("settingsMsg").textContent === "Saved.");
    await page.click("#tabHistory");
    await page.selectOption("#fRange", "all");
    page.once("dialog", (d) => d.accept());
    await page.click('#histBody button[data-id="bbbbbbbbbbbbbbb1"][data-act="del"]');
    await page.waitForFunction(() => document.querySelectorAll("#histBody > tr").length === 2);
    const changed = fs.readFileSync(server.dataFile, "utf8");

    await openSettings(page, 1);
    const question = "Replace all saved counts and settings with the backup of " + dayText(name) + " (3 counts)" + TAIL;
    let asked = answerNext(page, false);
    await page.click("#backupBody button[data-act=restore]");
    assert.equal(await asked, question);
    assert.equal(fs.readFileSync(server.dataFile, "utf8"), changed, "declined: nothing sent");

    asked = answerNext(page, true);
    await page.click("#backupBody button[data-act=restore]");
    assert.equal(await asked, question);
    assert.equal(await restored(page), "good: Restored.");

    assert.equal(fs.readFileSync(server.dataFile, "utf8"), kept);
    const aside = fs.readdirSync(server.dataDir).filter((f) => f.startsWith("data.json.before-restore-"));
    assert.equal(aside.length, 1);
    assert.equal(fs.readFileSync(path.join(server.dataDir, aside[0]), "utf8"), changed);

    assert.equal(await text(page, "centerName"), "Front");
    assert.equal(await page.title(), "Front - Tillsheet");
    assert.equal(await page.$eval("#sCenter", (e) => e.value), "Front");
    await page.click("#tabHistory");
    assert.deepEqual(await historyDrawers(page), ["Front Desk", "Bar", "Front Desk"]);
  });
});

test("restoring from a file, and an unreadable file refused with nothing changed", async () => {
  await withApp(SEED, async ({ page, server }) => {
    const dir = tempDir("tillsheet-e2e-restore-");
    const older = path.join(dir, "older counts.json");
    const doc = JSON.stringify({
      settings: { centerName: "From File", drawers: ["Patio"], bankCents: 15000, tolCents: 0, blind: false },
      counts: [record("ddddddddddddddd1", "Patio", 50), record("eeeeeeeeeeeeeee1", "Patio", 40)],
    });
    fs.writeFileSync(older, doc);
    const broken = path.join(dir, "broken.json");
    fs.writeFileSync(broken, '{"counts": [');

    await openSettings(page, 1);
    const before = fs.readFileSync(server.dataFile, "utf8");
    let asked = answerNext(page, true);
    await chooseFile(page, broken);
    assert.equal(await asked, "Replace all saved counts and settings with the file broken.json" + TAIL);
    assert.equal(await restored(page), "bad: Not restored: unreadable data file: not valid JSON");
    assert.equal(fs.readFileSync(server.dataFile, "utf8"), before);
    assert.equal(await text(page, "centerName"), "Front");

    asked = answerNext(page, true);
    await chooseFile(page, older);
    assert.equal(await asked, "Replace all saved counts and settings with the file older counts.json (2 counts)" + TAIL);
    assert.equal(await restored(page), "good: Restored.");
    assert.equal(fs.readFileSync(server.dataFile, "utf8"), doc, "the file's own bytes");
    assert.equal(await text(page, "centerName"), "From File");
    assert.equal(await page.$eval("#sDrawers", (e) => e.value), "Patio");
    assert.equal(await page.$eval("#sBank", (e) => e.value), "150.00");
    await page.click("#tabHistory");
    await page.selectOption("#fRange", "all");
    assert.deepEqual(await historyDrawers(page), ["Patio", "Patio"]);
    fs.rmSync(dir, { recursive: true, force: true });
  });
});

test("a backup that fails is told once on the Settings tab and the save goes through", async () => {
  await withApp({}, async ({ page, server }) => {
    fs.writeFileSync(path.join(server.dataDir, "backups"), "a file where the folder belongs");
    await page.click("#tabSettings");
    for (const name of ["First", "Second"]) {
      await page.fill("#sCenter", name);
      await page.$eval("#settingsMsg", (e) => { e.textContent = ""; });
      await page.click("#settingsForm button[type=submit]");
      await page.waitForFunction(() => document.getElementById("settingsMsg").textContent === "Saved.");
    }
    assert.equal(server.readData().settings.centerName, "Second");

    await page.click("#tabCount");
    await page.click("#tabSettings");
    await page.waitForFunction(() => !document.getElementById("backupNotice").hidden);
    assert.match(await text(page, "backupNotice"), /^The automatic backup failed: backup of data\.json not made: /);
    assert.equal(await page.$eval("#backupsEmpty", (e) => e.hidden), false);

    await page.click("#tabCount");
    await page.click("#tabSettings");
    await page.waitForFunction(() => document.getElementById("backupNotice").hidden);
  });
});
