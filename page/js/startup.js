// Start-up and presence: loads the stored state, shows it, keeps the server
// told that this window is open, and says goodbye when the window goes.

const Startup = (() => {
  const { $ } = Dom;
  const { sanitizeSettings } = Settings;
  const { freshState, restoreDraft } = WorkingCount;
  const { TOKEN, api, showError, lostConnection, flushDraft } = Api;
  const { buildCountTable, renderInputs, update, wireCountScreen } = CountScreen;
  const { wireChecks } = Checks;
  const { renderHistory, wireHistory, takeStoredRecords, settleRecords } = HistoryTab;
  const { applySettings, wireSettingsTab } = SettingsTab;
  const { wireBackups } = Backups;
  const { wireTabs } = Tabs;
  const { wireCopyPrint } = CopyPrint;
  const { wireDepositView } = DepositView;

  const clientId = Math.random().toString(36).slice(2) + Date.now().toString(36);

  const HEARTBEAT_MS = 20000;
  const CLOCK_MS = 30000;
  const START_FAILED = "Couldn’t start. Close this window and open Tillsheet again.";

  function heartbeat() {
    api("POST", "/api/heartbeat", { id: clientId }).catch(() => lostConnection());
  }

  function tick() {
    $("nowLabel").textContent = new Date().toLocaleString("en-US", {
      weekday: "short", month: "short", day: "numeric", year: "numeric", hour: "numeric", minute: "2-digit",
    });
  }

  // The stored settings and history of a state reply; also taken again after a restore.
  function takeStoredState(data) {
    const d = data !== null && typeof data === "object" ? data : {};
    Settings.current = sanitizeSettings(d.settings);
    takeStoredRecords(d.counts);
    $("dataPath").textContent = typeof d.dataFile === "string" ? d.dataFile : "";
  }

  function startPage(data) {
    const d = data !== null && typeof data === "object" ? data : {};
    takeStoredState(d);
    WorkingCount.state = restoreDraft(d.draft);
    applySettings();
    renderInputs();
    update();
    renderHistory();
    heartbeat();
    setInterval(heartbeat, HEARTBEAT_MS);
    $("n-b100").focus();
    setTimeout(settleRecords, 0);
  }

  // Asked for before anything is built: the server reads and sends while the
  // page builds its grid and draws its first frame. The answer is taken once
  // all of that is done, as it cannot arrive sooner.
  const stateReply = api("GET", "/api/state");

  wireTabs();
  wireCountScreen();
  wireChecks();
  wireHistory();
  wireSettingsTab();
  wireBackups();
  wireCopyPrint();
  wireDepositView();

  buildCountTable();
  WorkingCount.state = freshState();
  renderInputs();
  update();
  tick();
  setInterval(tick, CLOCK_MS);

  // Registered before the state arrives, so a window counts as open from its
  // first focus even if the start-up is slow or fails.
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible") heartbeat();
  });
  window.addEventListener("focus", heartbeat);
  window.addEventListener("pagehide", () => {
    try {
      flushDraft();
    } catch {
      // The window is going away; nothing left to tell the user.
    }
    try {
      navigator.sendBeacon("/api/bye", new Blob([TOKEN + "|" + clientId], { type: "text/plain" }));
    } catch {
      // Same: a lost farewell only delays the server's own clean-up.
    }
  });

  stateReply.then(startPage).catch(() => showError(START_FAILED));

  return Object.freeze({
    takeStoredState,
  });
})();
