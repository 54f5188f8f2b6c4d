// The Count tab: the count grid, the fields of the working count, and the one
// refresh that rewrites every output of the tab from a single evaluation.
// Every change of the working count goes through edited(): unsaved mark,
// refresh, draft scheduled.

const CountScreen = (() => {
  /* global Checks, HistoryTab -- later files, reached only once the page runs */
  const { $, el } = Dom;
  const { DENOMS, BY_KEY, GROUPS, PULL_ORDER, MAX_PIECES, toCents, fmt, moneyInput, clampCount } = Money;
  const { MAX_CASHIER, MAX_NOTE, freshState } = WorkingCount;
  const { MONEY_FIELDS, isBlank, compute, statusClass, saveBlocker, statusMessage, diffText, dropNoteText } = Evaluate;
  const { buildRecord, cleanRecord } = Record;
  const { varianceHints } = Hints;
  const { api, saveDraftSoon } = Api;

  // A save is on its way to the server.
  let saving = false;

  // Bumped by every change of the working count, so that a save that succeeds
  // after the count was changed (or replaced by New count) does not mark the
  // changed count as saved: the stored record holds the count as it was at the click.
  let countRevision = 0;

  const NOT_SAVED_TEXT = "The count wasn’t saved. Close the window, open Tillsheet again, and save.";
  const MONEY_ENTER_NEXT = Object.freeze({ bank: "sales", sales: "checkSales", checkSales: "paidOuts", paidOuts: "note" });

  function buildCountTable() {
    const body = $("countBody");
    for (const g of GROUPS) {
      const head = el("tr", "group");
      const title = el("td", "", g.label);
      title.colSpan = 3;
      head.appendChild(title);
      body.appendChild(head);

      for (const d of DENOMS) {
        if (d.group !== g.key) continue;
        const row = el("tr");
        const label = el("label", "", d.label);
        label.htmlFor = "n-" + d.key;
        const labelCell = el("td");
        labelCell.appendChild(label);
        row.appendChild(labelCell);

        const field = el("input", "count num");
        field.type = "text";
        field.id = "n-" + d.key;
        field.inputMode = "numeric";
        field.setAttribute("autocomplete", "off");
        field.placeholder = "0";
        field.dataset.key = d.key;
        const fieldCell = el("td", "r");
        fieldCell.appendChild(field);
        row.appendChild(fieldCell);

        const amount = el("td", "r num zero", fmt(0));
        amount.id = "t-" + d.key;
        row.appendChild(amount);
        body.appendChild(row);
      }

      const sub = el("tr", "sub");
      const subLabel = el("td", "", g.label + " subtotal");
      subLabel.colSpan = 2;
      sub.appendChild(subLabel);
      const subAmount = el("td", "r num", fmt(0));
      subAmount.id = "sub-" + g.key;
      sub.appendChild(subAmount);
      body.appendChild(sub);
    }
  }

  function fillDrawerSelect() {
    const state = WorkingCount.state;
    const list = Settings.current.drawers.slice();
    // A drawer removed from the settings stays selectable for the count that uses it.
    if (typeof state.drawer === "string" && state.drawer !== "" && !list.includes(state.drawer)) {
      list.push(state.drawer);
    }
    const select = $("drawer");
    select.textContent = "";
    for (const name of list) {
      const option = el("option", "", name);
      option.value = name;
      select.appendChild(option);
    }
    select.selectedIndex = Math.max(0, list.indexOf(state.drawer));
    state.drawer = select.value;
  }

  function renderInputs() {
    const state = WorkingCount.state;
    fillDrawerSelect();
    $("cashier").value = state.cashier;
    $("ctype").value = state.type;
    for (const f of MONEY_FIELDS) $(f).value = state[f];
    $("note").value = state.note;
    $("keepBank").checked = state.keepBank;
    for (const d of DENOMS) {
      const n = clampCount(state.counts[d.key]);
      $("n-" + d.key).value = n > 0 ? String(n) : "";
    }
    Checks.buildChecks();
  }

  function numCell(n) {
    return el("td", n === 0 ? "r num zero" : "r num", String(n));
  }

  function renderDropTable(r) {
    const state = WorkingCount.state;
    const body = $("dropBody");
    body.textContent = "";
    for (const key of PULL_ORDER) {
      const have = clampCount(state.counts[key]);
      if (have <= 0) continue;
      const pull = r.plan.pull[key] || 0;
      const row = el("tr");
      row.appendChild(el("td", "", BY_KEY[key].label));
      row.appendChild(numCell(pull));
      row.appendChild(numCell(have - pull));
      body.appendChild(row);
    }
    if (r.checkCount > 0) {
      const row = el("tr");
      row.appendChild(el("td", "", "Checks (" + fmt(r.checks) + ")"));
      row.appendChild(el("td", "r num", String(r.checkCount)));
      row.appendChild(el("td", "r num zero", "0"));
      body.appendChild(row);
    }
  }

  function savedTimeText(ts) {
    return new Date(ts).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit" });
  }

  function printHeadText() {
    const state = WorkingCount.state;
    const parts = [Settings.current.centerName, state.drawer, state.type];
    const cashier = state.cashier.trim();
    if (cashier !== "") parts.push(cashier);
    parts.push(new Date().toLocaleString("en-US"));
    return parts.join(" – ");
  }

  // The list is rebuilt only when its texts change: most keystrokes leave it as it is.
  let shownHints = "";
  function renderHints(hints) {
    const texts = hints.map((h) => h.text);
    const key = texts.join("\n");
    if (key === shownHints) return;
    shownHints = key;
    const list = $("hintList");
    list.textContent = "";
    for (const text of texts) list.appendChild(el("li", "", text));
    $("hintRow").hidden = texts.length === 0;
  }

  function update() {
    const state = WorkingCount.state;
    const settings = Settings.current;
    const r = compute();

    for (const d of DENOMS) {
      const cell = $("t-" + d.key);
      cell.textContent = fmt(r.lines[d.key]);
      cell.classList.toggle("zero", r.lines[d.key] === 0);
    }
    for (const g of GROUPS) $("sub-" + g.key).textContent = fmt(r.groups[g.key]);
    $("fTotal").textContent = fmt(r.cash);
    $("tCash").textContent = fmt(r.cash);
    $("tChecks").textContent = fmt(r.checks) + (r.checkCount > 0 ? " (" + r.checkCount + ")" : "");
    $("checkTotal").textContent = fmt(r.checks);
    $("checkCount").textContent = String(r.checkCount);
    $("tCounted").textContent = fmt(r.counted);
    $("tExpected").textContent = fmt(r.expected);
    for (const f of MONEY_FIELDS) $(f).classList.toggle("invalid", r.invalid.has(f));
    for (const field of $("checkBody").querySelectorAll("input.camt")) {
      field.classList.toggle("invalid", r.invalid.has(field.id));
    }

    // Blind count: the expected figures stay hidden until the count is finished,
    // and a finished count is locked against changes until it is unlocked.
    const hideExpected = settings.blind && !state.finished;
    const locked = settings.blind && state.finished;
    $("blindBlock").hidden = !hideExpected;
    $("expectedBlock").hidden = hideExpected;
    $("lockedNote").hidden = !locked;
    for (const d of DENOMS) $("n-" + d.key).disabled = locked;
    for (const c of $("checkBody").querySelectorAll("input, button")) c.disabled = locked;
    $("addCheck").disabled = locked;

    const diffCell = $("tDiff");
    diffCell.className = "r num status " + statusClass(r.status);
    diffCell.textContent = diffText(r);
    $("tStatus").textContent = statusMessage(r);
    renderHints(varianceHints(state, r, settings));

    $("keepBankLabel").textContent = "Leave the " + fmt(r.bank) + " starting bank in the drawer";
    $("tDrop").textContent = fmt(r.drop);
    const dropChecks = $("tDropChecks");
    dropChecks.textContent = r.checks !== 0 ? fmt(r.cashDrop) + " cash + " + fmt(r.checks) + " in checks" : "";
    dropChecks.parentElement.hidden = r.checks === 0;
    $("tLeave").textContent = fmt(r.leave);
    renderDropTable(r);
    $("dropTable").hidden = r.counted === 0;
    const note = dropNoteText(r);
    const noteBox = $("dropNote");
    noteBox.textContent = note;
    noteBox.hidden = note === "";

    const blocker = saveBlocker(r);
    const saveBtn = $("saveBtn");
    saveBtn.disabled = saving || blocker !== "" || state.savedAt !== 0;
    saveBtn.textContent = saving ? "Saving…" : state.savedAt !== 0 ? "Saved" : "Save count";
    const line = $("saveState");
    if (!("sticky" in line.dataset)) {
      line.className = "muted";
      if (state.savedAt !== 0) line.textContent = "Saved at " + savedTimeText(state.savedAt) + ".";
      else line.textContent = r.counted > 0 ? blocker : "";
    }

    $("printHead").textContent = printHeadText();
  }

  function edited() {
    const state = WorkingCount.state;
    countRevision++;
    if (state.savedAt !== 0) state.savedAt = 0;
    delete $("saveState").dataset.sticky;
    update();
    saveDraftSoon();
  }

  // Rewrites a valid money text in its input form (1234.5 -> 1,234.50) and hands
  // the new text to store. The amount is unchanged, so this is not an edit: the
  // saved mark stays and only the draft is refreshed.
  function tidyMoneyField(field, store) {
    const text = field.value;
    if (isBlank(text)) return;
    const cents = toCents(text);
    if (Number.isNaN(cents) || cents < 0) return;
    const tidy = moneyInput(cents);
    if (tidy === text) return;
    field.value = tidy;
    store(tidy);
    saveDraftSoon();
  }

  function countHasData() {
    const state = WorkingCount.state;
    return DENOMS.some((d) => clampCount(state.counts[d.key]) > 0) ||
      state.checks.length > 0 ||
      !isBlank(state.sales) || !isBlank(state.checkSales) || !isBlank(state.paidOuts);
  }

  function newCount() {
    const state = WorkingCount.state;
    if (countHasData() && state.savedAt === 0 && !window.confirm("Clear this count? It hasn’t been saved.")) return;
    countRevision++;
    WorkingCount.state = freshState(state);
    delete $("saveState").dataset.sticky;
    renderInputs();
    update();
    saveDraftSoon();
    $("n-b100").focus();
  }

  function saveCount() {
    const savedCount = WorkingCount.state;
    const r = compute();
    if (saving || saveBlocker(r) !== "" || savedCount.savedAt !== 0) return;
    const record = buildRecord(r, Date.now());
    const revision = countRevision;
    saving = true;
    // Sent before the refresh: the answer cannot be taken before this handler
    // ends, so the server saves while the button turns to "Saving…".
    const sent = api("POST", "/api/counts", record);
    update();
    sent.then((reply) => {
      record.id = reply !== null && typeof reply === "object" ? reply.id : "";
      const entry = cleanRecord(record);
      if (entry) HistoryTab.addRecord(entry);
      saving = false;
      if (WorkingCount.state === savedCount && countRevision === revision) savedCount.savedAt = record.ts;
      update();
      saveDraftSoon();
      HistoryTab.renderHistory();
    }, () => {
      saving = false;
      update();
      const line = $("saveState");
      line.dataset.sticky = "";
      line.className = "bad";
      line.textContent = NOT_SAVED_TEXT;
    });
  }

  function onEnter(ev, fn) {
    if (ev.key !== "Enter" || ev.isComposing) return;
    ev.preventDefault();
    fn();
  }

  function wireCountScreen() {
    const body = $("countBody");
    body.addEventListener("input", (ev) => {
      const field = ev.target.closest("input.count");
      if (!field) return;
      const digits = field.value.replace(/[^0-9]/g, "").slice(0, String(MAX_PIECES).length);
      if (digits !== field.value) field.value = digits;
      const n = digits === "" ? 0 : parseInt(digits, 10);
      const state = WorkingCount.state;
      if (n > 0) state.counts[field.dataset.key] = n;
      else delete state.counts[field.dataset.key];
      edited();
    });
    body.addEventListener("keydown", (ev) => {
      const field = ev.target.closest("input.count");
      if (!field) return;
      onEnter(ev, () => {
        const fields = Array.from(body.querySelectorAll("input.count"));
        const next = fields[fields.indexOf(field) + 1];
        if (next) next.focus();
        else if (WorkingCount.state.checks.length > 0) $("camt-0").focus();
        else $("addCheck").focus();
      });
    });
    body.addEventListener("focusin", (ev) => {
      const field = ev.target.closest("input.count");
      if (field) field.select();
    });

    $("drawer").addEventListener("change", (ev) => {
      WorkingCount.state.drawer = ev.target.value;
      edited();
    });
    $("cashier").addEventListener("input", (ev) => {
      WorkingCount.state.cashier = ev.target.value.slice(0, MAX_CASHIER);
      edited();
    });
    $("ctype").addEventListener("change", (ev) => {
      WorkingCount.state.type = ev.target.value;
      edited();
    });

    for (const name of MONEY_FIELDS) {
      const field = $(name);
      field.addEventListener("input", () => {
        WorkingCount.state[name] = field.value;
        edited();
      });
      field.addEventListener("focus", () => field.select());
      field.addEventListener("blur", () => tidyMoneyField(field, (text) => { WorkingCount.state[name] = text; }));
      field.addEventListener("keydown", (ev) => onEnter(ev, () => $(MONEY_ENTER_NEXT[name]).focus()));
    }

    $("note").addEventListener("input", (ev) => {
      WorkingCount.state.note = ev.target.value.slice(0, MAX_NOTE);
      edited();
    });
    $("keepBank").addEventListener("change", (ev) => {
      WorkingCount.state.keepBank = ev.target.checked;
      edited();
    });
    $("finishBtn").addEventListener("click", () => {
      WorkingCount.state.finished = true;
      edited();
      $("sales").focus();
    });
    $("unlockBtn").addEventListener("click", () => {
      WorkingCount.state.finished = false;
      WorkingCount.state.editedAfterReveal = true;
      edited();
    });
    $("newBtn").addEventListener("click", newCount);
    $("saveBtn").addEventListener("click", saveCount);
  }

  return Object.freeze({
    buildCountTable, fillDrawerSelect, renderInputs, update, edited, tidyMoneyField, wireCountScreen,
  });
})();
