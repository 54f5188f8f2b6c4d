// Backups on the Settings tab: a copy of the saved counts downloaded on demand,
// the server's daily backups with a download and a restore each, and restoring
// from a file. A restore replaces all saved counts and settings, so it is asked
// first; afterwards the page takes the stored state again as at start-up.

const Backups = (() => {
  /* global Startup -- a later file, reached only once the page runs */
  const { $, el, actionButton } = Dom;
  const { requestInit, api, lostConnection } = Api;
  const { update } = CountScreen;
  const { renderHistory } = HistoryTab;
  const { fillSettingsForm, applySettings } = SettingsTab;

  const BACKUP_DATE_OPTIONS = { month: "short", day: "numeric", year: "numeric" };

  // "2026-12-14" as "Dec 14, 2026".
  function backupDateText(day) {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(day));
    if (!m) return String(day);
    return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).toLocaleDateString("en-US", BACKUP_DATE_OPTIONS);
  }

  function countsText(n) {
    return n.toLocaleString("en-US") + (n === 1 ? " count" : " counts");
  }

  // `what` names the source ("the backup of Dec 14, 2026", "the file x.json");
  // the number of counts is left out when it is not known.
  function restoreQuestion(what, counts) {
    const known = typeof counts === "number" && Number.isInteger(counts) && counts >= 0;
    return "Replace all saved counts and settings with " + what + (known ? " (" + countsText(counts) + ")" : "") +
      "? The current data is kept as a file beside it.";
  }

  // The number of count records in a data.json text, or null when the page cannot tell.
  function documentCounts(text) {
    let d;
    try {
      d = JSON.parse(text);
    } catch {
      return null;
    }
    if (d === null) return 0;
    if (typeof d !== "object" || Array.isArray(d)) return null;
    if (d.counts === undefined || d.counts === null) return 0;
    return Array.isArray(d.counts) ? d.counts.length : null;
  }

  function backupMessage(cls, text) {
    const msg = $("backupMsg");
    msg.className = cls;
    msg.textContent = text;
  }

  // A failed request's reason: the server's own text for a refusal.
  function requestFailure(res) {
    return res.text().then((t) => {
      const e = new Error("HTTP " + res.status);
      e.status = res.status;
      e.serverText = t.trim();
      throw e;
    }, () => {
      throw new Error("HTTP " + res.status);
    });
  }

  function guardedFetch(method, path, body) {
    const init = requestInit(method, false);
    if (body !== undefined) init.body = body;
    return fetch(path, init).then((res) => (res.status >= 200 && res.status <= 299 ? res : requestFailure(res)));
  }

  function attachmentName(res, fallback) {
    const m = /filename="([^"]+)"/.exec(res.headers.get("Content-Disposition") || "");
    return m ? m[1] : fallback;
  }

  // Saves a server file through the page, as the CSV export saves its text.
  function downloadFrom(path) {
    backupMessage("muted", "");
    return guardedFetch("GET", path).then((res) => {
      const name = attachmentName(res, "tillsheet-backup.json");
      return res.blob().then((blob) => {
        const url = URL.createObjectURL(blob);
        const link = el("a");
        link.href = url;
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 5000);
      });
    }).catch((e) => {
      backupMessage("bad", "Not downloaded.");
      if (!e.status) lostConnection();
    });
  }

  function backupRow(b) {
    const tr = el("tr");
    tr.dataset.name = b.name;
    tr.appendChild(el("td", "", backupDateText(b.date)));
    tr.appendChild(el("td", "r num", typeof b.counts === "number" ? b.counts.toLocaleString("en-US") : "unreadable"));
    const actions = el("td", "r");
    const download = actionButton("", "Download", { act: "download" });
    const restore = actionButton("", "Restore…", { act: "restore" });
    actions.appendChild(download);
    actions.appendChild(document.createTextNode(" "));
    actions.appendChild(restore);
    tr.appendChild(actions);
    return tr;
  }

  let backupList = [];

  function renderBackups(reply) {
    const d = reply !== null && typeof reply === "object" ? reply : {};
    backupList = Array.isArray(d.backups) ? d.backups.filter((b) => b && typeof b.name === "string") : [];
    const body = $("backupBody");
    body.textContent = "";
    for (const b of backupList) body.appendChild(backupRow(b));
    $("backupTable").hidden = backupList.length === 0;
    $("backupsEmpty").hidden = backupList.length !== 0;
    // The server tells of a failed backup once; the notice stays until the list is drawn again.
    const notice = $("backupNotice");
    notice.textContent = typeof d.warning === "string" ? "The automatic backup failed: " + d.warning : "";
    notice.hidden = typeof d.warning !== "string";
  }

  function refreshBackups() {
    return api("GET", "/api/backups").then(renderBackups, () => {});
  }

  // After a restore the page takes the stored settings and history again, as at
  // start-up; the working count on the Count tab is the user's and stays.
  function afterRestore() {
    return api("GET", "/api/state").then((data) => {
      Startup.takeStoredState(data);
      applySettings();
      update();
      renderHistory();
      fillSettingsForm();
      backupMessage("good", "Restored.");
      return refreshBackups();
    });
  }

  function restoreFrom(path, body) {
    backupMessage("muted", "");
    return guardedFetch("POST", path, body).then(afterRestore).catch((e) => {
      if (e.status && e.serverText) backupMessage("bad", "Not restored: " + e.serverText);
      else backupMessage("bad", "Not restored.");
      if (!e.status) lostConnection();
    });
  }

  function restoreBackup(name) {
    const b = backupList.find((x) => x.name === name);
    if (!b) return;
    if (!confirm(restoreQuestion("the backup of " + backupDateText(b.date), b.counts))) return;
    restoreFrom("/api/restore/" + encodeURIComponent(name));
  }

  function restoreFile(file) {
    file.text().then((text) => {
      if (!confirm(restoreQuestion("the file " + file.name, documentCounts(text)))) return;
      // The file's own bytes go to the server, byte-order mark and all.
      restoreFrom("/api/restore", file);
    }, () => backupMessage("bad", "Not restored: the file cannot be read."));
  }

  function wireBackups() {
    $("tabSettings").addEventListener("click", refreshBackups);
    $("downloadCopy").addEventListener("click", () => downloadFrom("/api/backup"));
    $("backupBody").addEventListener("click", (ev) => {
      const b = ev.target.closest("button[data-act]");
      const row = b && b.closest("tr[data-name]");
      if (!row) return;
      if (b.dataset.act === "download") downloadFrom("/api/backups/" + encodeURIComponent(row.dataset.name));
      else restoreBackup(row.dataset.name);
    });
    const picker = $("restoreFileInput");
    $("restoreFileBtn").addEventListener("click", () => picker.click());
    picker.addEventListener("change", () => {
      const file = picker.files && picker.files[0];
      picker.value = "";
      if (file) restoreFile(file);
    });
  }

  return Object.freeze({
    backupDateText, restoreQuestion, documentCounts, wireBackups,
  });
})();
