// Copy and Print on the Count tab: a plain-text summary of the working count, and the print dialog.

const CopyPrint = (() => {
  const { $, el } = Dom;
  const { DENOMS, toCents, fmt, clampCount } = Money;
  const { compute, resultWords } = Evaluate;
  const { update } = CountScreen;

  const SUMMARY_LABEL_WIDTH = 18;
  const COPY_NOTICE_MS = 2500;

  function summaryLabel(label, value) {
    const head = label + ":";
    return head + " ".repeat(Math.max(0, SUMMARY_LABEL_WIDTH - head.length)) + value;
  }

  // `now` is only for a count that has not been saved yet; the page passes nothing.
  function summaryText(now) {
    const settings = Settings.current;
    const state = WorkingCount.state;
    const r = compute();
    const hidden = settings.blind && !state.finished;
    const lines = [];

    lines.push(settings.centerName + " - tillsheet");
    lines.push([state.drawer, state.type, String(state.cashier || "").trim()].filter((s) => s).join(" - "));
    const when = state.savedAt ? state.savedAt : now === undefined ? Date.now() : now;
    lines.push(new Date(when).toLocaleString("en-US", { dateStyle: "medium", timeStyle: "short" }));
    lines.push("");

    lines.push(summaryLabel("Cash", fmt(r.cash)));
    lines.push(summaryLabel("Checks", fmt(r.checks) + (r.checkCount > 0 ? " (" + r.checkCount + ")" : "")));
    lines.push(summaryLabel("Counted total", fmt(r.counted)));
    if (!hidden) {
      lines.push(summaryLabel("Expected", fmt(r.expected)));
      lines.push("  Bank " + fmt(r.bank) + " + cash sales " + fmt(r.sales) +
        " + check sales " + fmt(r.checkSales) + " - paid outs " + fmt(r.paidOuts));
      lines.push(summaryLabel("Result", resultWords(r.status, r.diff) +
        (r.status === "within" ? " (within " + fmt(settings.tolCents) + ")" : "")));
    }
    lines.push(summaryLabel("Pull for deposit", fmt(r.drop)));
    lines.push(summaryLabel("Leave in drawer", fmt(r.leave)));
    lines.push("");

    for (const d of DENOMS) {
      const n = clampCount(state.counts[d.key]);
      if (n > 0) lines.push(summaryLabel(d.label, n + "  (" + fmt(n * d.cents) + ")"));
    }

    const checks = state.checks.filter((c) => toCents(c.amount) > 0);
    if (checks.length) {
      lines.push("");
      checks.forEach((c, i) => {
        const ref = String(c.ref || "").trim();
        lines.push(summaryLabel("Check " + (i + 1), fmt(toCents(c.amount)) + (ref ? "  " + ref : "")));
      });
    }

    const note = String(state.note || "").trim();
    if (note) {
      lines.push("");
      lines.push("Note: " + note);
    }
    return lines.join("\n");
  }

  function showCopyNotice() {
    const line = $("saveState");
    line.dataset.sticky = "";
    line.className = "muted";
    line.textContent = "Summary copied.";
    // Every copy's timer ends the notice, a second copy's too: the first one's
    // still clears the mark 2500 ms after it, whatever the line says by then.
    setTimeout(() => {
      delete line.dataset.sticky;
      update();
    }, COPY_NOTICE_MS);
  }

  function copyWithCommand(text, copied) {
    const area = el("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.top = "0";
    area.style.left = "-9999px";
    document.body.appendChild(area);
    let done = false;
    try {
      area.select();
      document.execCommand("copy");
      done = true;
    } catch {
      done = false;
    } finally {
      area.remove();
    }
    if (done) copied();
  }

  // Puts text on the clipboard, through the copy command when the clipboard
  // interface is missing or refuses, and calls copied() once it is there.
  function copyText(text, copied) {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      navigator.clipboard.writeText(text).then(copied, () => copyWithCommand(text, copied));
    } else {
      copyWithCommand(text, copied);
    }
  }

  function copySummary() {
    copyText(summaryText(), showCopyNotice);
  }

  function wireCopyPrint() {
    $("copyBtn").addEventListener("click", copySummary);
    $("printBtn").addEventListener("click", () => window.print());
  }

  return Object.freeze({
    COPY_NOTICE_MS, summaryText, copyText, wireCopyPrint,
  });
})();
