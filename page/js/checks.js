// The checks list of the Count tab. Rows are rebuilt from the count's checks and
// carry their index in data attributes; one handler per event kind on the
// body serves every row, so a rebuild needs no new handlers.

const Checks = (() => {
  const { $, el, actionButton } = Dom;
  const { MAX_CHECK_REF, MAX_CHECK_AMOUNT } = WorkingCount;
  const { isBlank } = Evaluate;
  const { edited, tidyMoneyField } = CountScreen;

  function checkField(cls, id, i, f, placeholder, value, aria) {
    const field = el("input", cls);
    field.type = "text";
    field.id = id;
    field.setAttribute("autocomplete", "off");
    field.placeholder = placeholder;
    field.value = value;
    field.dataset.i = String(i);
    field.dataset.f = f;
    field.setAttribute("aria-label", aria);
    return field;
  }

  function buildChecks() {
    const state = WorkingCount.state;
    const body = $("checkBody");
    body.textContent = "";
    state.checks.forEach((c, i) => {
      const n = i + 1;
      const row = el("tr");
      row.appendChild(el("td", "idx", String(n)));

      const refCell = el("td");
      refCell.appendChild(checkField("ref", "cref-" + i, i, "ref", "Check # or name", c.ref,
        "Check " + n + " number or name"));
      row.appendChild(refCell);

      const amount = checkField("money num camt", "camt-" + i, i, "amount", "0.00", c.amount, "Check " + n + " amount");
      amount.inputMode = "decimal";
      const amountCell = el("td", "r");
      amountCell.appendChild(amount);
      row.appendChild(amountCell);

      const remove = actionButton("linkish", "Remove", { i: String(i), act: "remove" });
      const removeCell = el("td", "no-print");
      removeCell.appendChild(remove);
      row.appendChild(removeCell);

      body.appendChild(row);
    });
    const any = state.checks.length > 0;
    $("noChecks").hidden = any;
    $("checkTable").hidden = !any;
  }

  function addCheck() {
    const state = WorkingCount.state;
    state.checks.push({ ref: "", amount: "" });
    buildChecks();
    edited();
    $("camt-" + (state.checks.length - 1)).focus();
  }

  // The field of an existing check that an event came from, with its entry.
  function checkTarget(ev, selector) {
    const node = ev.target.closest(selector);
    if (!node) return null;
    const i = Number(node.dataset.i);
    const entry = WorkingCount.state.checks[i];
    return entry ? { node, i, entry } : null;
  }

  function tidyCheckAmount(t) {
    tidyMoneyField(t.node, (text) => { t.entry.amount = text.slice(0, MAX_CHECK_AMOUNT); });
  }

  function checkEnter(t) {
    const state = WorkingCount.state;
    if (t.node.dataset.f === "ref") {
      $("camt-" + t.i).focus();
    } else if (t.i < state.checks.length - 1) {
      $("camt-" + (t.i + 1)).focus();
    } else if (!isBlank(t.node.value)) {
      // The rebuild removes this field without a blur, so tidy it now.
      tidyCheckAmount(t);
      addCheck();
    } else if (Settings.current.blind && !state.finished) {
      $("finishBtn").focus();
    } else {
      $("sales").focus();
    }
  }

  function wireChecks() {
    const body = $("checkBody");
    body.addEventListener("input", (ev) => {
      const t = checkTarget(ev, "input[data-f]");
      if (!t) return;
      if (t.node.dataset.f === "ref") t.entry.ref = t.node.value.slice(0, MAX_CHECK_REF);
      else t.entry.amount = t.node.value.slice(0, MAX_CHECK_AMOUNT);
      edited();
    });
    body.addEventListener("click", (ev) => {
      const t = checkTarget(ev, "button[data-act='remove']");
      if (!t) return;
      WorkingCount.state.checks.splice(t.i, 1);
      buildChecks();
      edited();
    });
    body.addEventListener("focusin", (ev) => {
      const field = ev.target.closest("input.camt");
      if (field) field.select();
    });
    body.addEventListener("focusout", (ev) => {
      const t = checkTarget(ev, "input.camt");
      if (t) tidyCheckAmount(t);
    });
    body.addEventListener("keydown", (ev) => {
      if (ev.key !== "Enter" || ev.isComposing) return;
      const t = checkTarget(ev, "input[data-f]");
      if (!t) return;
      ev.preventDefault();
      checkEnter(t);
    });
    $("addCheck").addEventListener("click", addCheck);
  }

  return Object.freeze({
    buildChecks, addCheck, wireChecks,
  });
})();
