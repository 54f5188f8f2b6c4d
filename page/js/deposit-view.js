// The day's deposit slip on the History tab: the day's counts that dropped
// money, added up as the bank's slip asks, with the bag's contents to check
// against. Made from the saved counts each time it is shown; nothing is kept.

const DepositView = (() => {
  const { $, el } = Dom;
  const { fmt } = Money;
  const { slip, slipText } = Deposit;
  const { COPY_NOTICE_MS, copyText } = CopyPrint;

  const TITLE_FORMAT = new Intl.DateTimeFormat("en-US", { weekday: "long", month: "long", day: "numeric", year: "numeric" });
  const TIME_FORMAT = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit" });

  function dayInputValue(ms) {
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, "0");
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate());
  }

  // Noon of the chosen local day, or of today when the field is empty.
  function chosenDay() {
    const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec($("depositDay").value);
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12).getTime() : Date.now();
  }

  function amountRow(label, cents, cls) {
    const tr = el("tr", cls || "");
    tr.appendChild(el("td", "", label));
    tr.appendChild(el("td", "r num", fmt(cents)));
    return tr;
  }

  function fillLines(s) {
    const body = $("depositLines");
    body.textContent = "";
    body.appendChild(amountRow("Currency (bills)", s.currencyCents));
    body.appendChild(amountRow("Coin (coins and rolls)", s.coinCents));
    body.appendChild(amountRow("Checks (" + s.checks.length + ")", s.checksCents));
    for (const c of s.checks) body.appendChild(amountRow(c.ref !== "" ? c.ref : "(no number)", c.cents, "sub"));
    if (s.unmatchedCents !== 0) body.appendChild(amountRow("Not matched to pieces", s.unmatchedCents));
    body.appendChild(amountRow("Total deposit", s.totalCents, "line big"));
  }

  function fillBag(s) {
    const body = $("depositBag");
    body.textContent = "";
    const add = (label, count, cents) => {
      const tr = el("tr");
      tr.appendChild(el("td", "", label));
      tr.appendChild(el("td", "r num", String(count)));
      tr.appendChild(el("td", "r num", fmt(cents)));
      body.appendChild(tr);
    };
    for (const b of s.bag) add(b.label, b.count, b.cents);
    if (s.checks.length > 0) add("Checks", s.checks.length, s.checksCents);
  }

  function fillCounts(s) {
    const body = $("depositCounts");
    body.textContent = "";
    for (const c of s.counts) {
      const tr = el("tr");
      tr.appendChild(el("td", "", TIME_FORMAT.format(new Date(c.ts))));
      tr.appendChild(el("td", "", c.drawer));
      tr.appendChild(el("td", "", c.type));
      tr.appendChild(el("td", "", c.cashier));
      tr.appendChild(el("td", "r num", fmt(c.dropCents)));
      body.appendChild(tr);
    }
  }

  function renderDeposit() {
    const day = chosenDay();
    const s = slip(HistoryTab.records, day);
    $("depositTitle").textContent = "Deposit slip for " + TITLE_FORMAT.format(new Date(day));
    const empty = s.counts.length === 0;
    $("depositEmpty").hidden = !empty;
    $("depositSlip").hidden = empty;
    fillLines(s);
    fillBag(s);
    fillCounts(s);
  }

  function openDeposit() {
    if ($("depositDay").value === "") $("depositDay").value = dayInputValue(Date.now());
    $("depositView").hidden = false;
    renderDeposit();
    $("depositDay").focus();
  }

  function closeDeposit() {
    $("depositView").hidden = true;
    $("depositBtn").focus();
  }

  function copyDeposit() {
    const text = slipText(slip(HistoryTab.records, chosenDay()), { centerName: Settings.current.centerName });
    copyText(text, () => {
      const msg = $("depositMsg");
      msg.textContent = "Deposit slip copied.";
      setTimeout(() => { msg.textContent = ""; }, COPY_NOTICE_MS);
    });
  }

  // Printing the slip prints it alone; the Count tab's print stays as it is.
  function printDeposit() {
    document.body.classList.add("print-deposit");
    window.print();
  }

  function wireDepositView() {
    $("depositBtn").addEventListener("click", openDeposit);
    $("depositClose").addEventListener("click", closeDeposit);
    $("depositDay").addEventListener("change", renderDeposit);
    $("depositCopy").addEventListener("click", copyDeposit);
    $("depositPrint").addEventListener("click", printDeposit);
    window.addEventListener("afterprint", () => document.body.classList.remove("print-deposit"));
    // Back on the tab after a save, the slip takes the new count in.
    $("tabHistory").addEventListener("click", () => {
      if (!$("depositView").hidden) renderDeposit();
    });
  }

  return Object.freeze({ renderDeposit, wireDepositView });
})();
