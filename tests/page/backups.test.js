"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { loadPage } = require("./load.js");

const page = loadPage(["dom.js", "backups.js"]);

test("the restore question names the backup's day and its counts", () => {
  const tail = "? The current data is kept as a file beside it.";
  const cases = [
    ["the backup of " + page.backupDateText("2026-12-14"), 1234,
      "Replace all saved counts and settings with the backup of Dec 14, 2026 (1,234 counts)" + tail],
    ["the backup of " + page.backupDateText("2027-01-02"), 1,
      "Replace all saved counts and settings with the backup of Jan 2, 2027 (1 count)" + tail],
    ["the backup of " + page.backupDateText("2027-01-02"), 0,
      "Replace all saved counts and settings with the backup of Jan 2, 2027 (0 counts)" + tail],
    ["the file old data.json", 20000,
      "Replace all saved counts and settings with the file old data.json (20,000 counts)" + tail],
    // a number the page cannot tell is left out rather than guessed
    ["the file x.json", null, "Replace all saved counts and settings with the file x.json" + tail],
    ["the file x.json", 2.5, "Replace all saved counts and settings with the file x.json" + tail],
  ];
  for (const [what, counts, want] of cases) assert.equal(page.restoreQuestion(what, counts), want);
});

test("the counts of a document read as start-up reads them, or null", () => {
  const cases = [
    ['{"counts":[1,2,3]}', 3],
    ['{"settings":{}}', 0],
    ["null", 0],
    ['{"counts":null}', 0],
    ["[]", null],
    ['{"counts":{}}', null],
    ["{", null],
    ["", null],
  ];
  for (const [text, want] of cases) assert.equal(page.documentCounts(text), want, text);
});

test("a day that is not one is shown as it came", () => {
  assert.equal(page.backupDateText("2026-02-30x"), "2026-02-30x");
  assert.equal(page.backupDateText(undefined), "undefined");
});
