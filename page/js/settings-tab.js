// Settings tab: the form that edits the settings object and stores it on the server.

const SettingsTab = (() => {
  const { $ } = Dom;
  const { toCents, moneyInput } = Money;
  const { sanitizeSettings } = Settings;
  const { api, lostConnection, saveDraftSoon } = Api;
  const { fillDrawerSelect, update } = CountScreen;
  const { renderHistory } = HistoryTab;

  function fillSettingsForm() {
    const settings = Settings.current;
    $("sCenter").value = settings.centerName;
    $("sDrawers").value = settings.drawers.join("\n");
    $("sBank").value = moneyInput(settings.bankCents);
    $("sTol").value = moneyInput(settings.tolCents);
    $("sBlind").checked = settings.blind;
    $("settingsMsg").textContent = "";
  }

  function settingsMessage(cls, text) {
    const msg = $("settingsMsg");
    msg.className = cls;
    msg.textContent = text;
  }

  function saveSettingsForm() {
    const bank = toCents($("sBank").value);
    const tol = toCents($("sTol").value);
    // Not-a-number fails both comparisons, so bad text and negative amounts stop here alike.
    if (!(bank >= 0)) {
      settingsMessage("bad", "Enter the starting bank like 200.00");
      return;
    }
    if (!(tol >= 0)) {
      settingsMessage("bad", "Enter the tolerance like 1.00");
      return;
    }
    const next = sanitizeSettings({
      centerName: $("sCenter").value,
      drawers: $("sDrawers").value.split("\n"),
      bankCents: bank,
      tolCents: tol,
      blind: $("sBlind").checked,
    });
    api("PUT", "/api/settings", next).then(() => {
      const prevBank = Settings.current.bankCents;
      Settings.current = next;
      const state = WorkingCount.state;
      // The open count follows a new starting bank only while it still holds the old one;
      // a bank the user typed for this count is theirs. Not an edit: the saved mark stays.
      if (state && toCents(state.bank) === prevBank && next.bankCents !== prevBank) {
        state.bank = moneyInput(next.bankCents);
        $("bank").value = state.bank;
        saveDraftSoon();
      }
      applySettings();
      update();
      renderHistory();
      fillSettingsForm();
      settingsMessage("good", "Saved.");
    }, () => {
      settingsMessage("bad", "Not saved.");
      lostConnection();
    });
  }

  // Shows the settings in force outside the form: the header, the title and the drawer choice.
  function applySettings() {
    const settings = Settings.current;
    $("centerName").textContent = settings.centerName;
    document.title = settings.centerName === "Tillsheet" ? "Tillsheet" : settings.centerName + " - Tillsheet";
    $("modeNote").textContent = settings.blind ? "Blind count is on" : "";
    fillDrawerSelect();
  }

  function wireSettingsTab() {
    $("settingsForm").addEventListener("submit", (e) => {
      e.preventDefault();
      saveSettingsForm();
    });
  }

  return Object.freeze({
    fillSettingsForm, applySettings, wireSettingsTab,
  });
})();
