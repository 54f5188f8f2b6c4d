// Settings tab: the form that edits the settings object and stores it on the server.

function fillSettingsForm() {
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
    const prevBank = settings.bankCents;
    settings = next;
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

function wireSettingsTab() {
  $("settingsForm").addEventListener("submit", (e) => {
    e.preventDefault();
    saveSettingsForm();
  });
}
