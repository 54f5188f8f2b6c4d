// History insights on screen: the over/short chart and the per-cashier and
// per-drawer tables, for the records the History filters show. The chart is
// a small inline SVG: a few hundred bars at most, no need for a library.

const InsightsView = (() => {
  const { $, el } = Dom;
  const { fmt, fmtSigned } = Money;
  const { statusClass } = Evaluate;
  const { summarize } = Insights;

  const SVG_NS = "http://www.w3.org/2000/svg";
  const WIDTH = 1000;
  const HEIGHT = 140;
  const MARGIN = 6;

  function svgEl(tag, attrs) {
    const node = document.createElementNS(SVG_NS, tag);
    for (const name in attrs) node.setAttribute(name, String(attrs[name]));
    return node;
  }

  function countsWord(n) {
    return n + (n === 1 ? " count" : " counts");
  }

  function barText(b) {
    return b.label + ": " + (b.judged > 0 ? fmtSigned(b.net) : "no result") + ", " + countsWord(b.count);
  }

  // Arrow keys move along the bars; only one bar is in the tab order.
  function moveFocus(bars, from, step) {
    const to = from + step;
    if (to < 0 || to >= bars.length) return;
    bars[from].setAttribute("tabindex", "-1");
    bars[to].setAttribute("tabindex", "0");
    bars[to].focus();
  }

  function drawChart(s, pick) {
    const chart = $("chart");
    chart.textContent = "";
    const used = s.buckets.filter((b) => b.count > 0);
    $("chartBox").hidden = used.length === 0;
    if (used.length === 0) return;
    $("chartCaption").textContent = "Over / short by " + s.unit;
    $("chartTip").textContent = "";

    const mid = HEIGHT / 2;
    const scale = s.maxAbs > 0 ? (mid - MARGIN) / s.maxAbs : 0;
    const band = Math.max(1, s.tolCents * scale);
    chart.appendChild(svgEl("rect", { class: "band", x: 0, y: mid - band, width: WIDTH, height: 2 * band }));
    chart.appendChild(svgEl("line", { class: "axis", x1: 0, y1: mid, x2: WIDTH, y2: mid }));

    const slot = WIDTH / s.buckets.length;
    const gap = slot > 4 ? Math.min(4, slot * 0.2) : 0;
    const bars = [];
    s.buckets.forEach((b, i) => {
      if (b.count === 0) return;
      const h = Math.max(2, Math.abs(b.net) * scale);
      const bar = svgEl("rect", {
        class: "bar " + statusClass(b.status),
        x: i * slot + gap / 2, width: Math.max(1, slot - gap),
        y: b.net > 0 ? mid - h : b.net < 0 ? mid : mid - 1, height: b.net === 0 ? 2 : h,
        tabindex: bars.length === 0 ? 0 : -1, role: "button", "aria-label": barText(b),
      });
      const title = svgEl("title", {});
      title.textContent = barText(b);
      bar.appendChild(title);
      const show = () => { $("chartTip").textContent = barText(b); };
      bar.addEventListener("mouseenter", show);
      bar.addEventListener("focus", show);
      bar.addEventListener("click", () => pick(b));
      const index = bars.length;
      bar.addEventListener("keydown", (ev) => {
        if (ev.key === "Enter" || ev.key === " ") {
          ev.preventDefault();
          pick(b);
        } else if (ev.key === "ArrowRight" || ev.key === "ArrowLeft") {
          ev.preventDefault();
          moveFocus(bars, index, ev.key === "ArrowRight" ? 1 : -1);
        }
      });
      bars.push(bar);
      chart.appendChild(bar);
    });
  }

  function fillTable(bodyId, rows, unnamed) {
    const body = $(bodyId);
    body.textContent = "";
    for (const r of rows) {
      const tr = el("tr");
      tr.appendChild(el("td", r.name === "" ? "muted" : "", r.name === "" ? unnamed : r.name));
      tr.appendChild(el("td", "r num", String(r.count)));
      tr.appendChild(el("td", "r num " + statusClass(r.net === 0 ? "balanced" : r.net > 0 ? "over" : "short"), fmtSigned(r.net)));
      tr.appendChild(el("td", "r num", String(r.outside)));
      tr.appendChild(el("td", "r num", r.largestShort > 0 ? fmt(r.largestShort) : ""));
      body.appendChild(tr);
    }
  }

  // list: the records the filters show; bounds: the period's from and to (ms),
  // or undefined for all time; pick(bucket): a bar was chosen.
  function renderInsights(list, bounds, tolCents, pick) {
    const s = summarize(list, { from: bounds && bounds.from, to: bounds && bounds.to, tolCents });
    $("insights").hidden = list.length === 0;
    drawChart(s, pick);
    fillTable("byCashier", s.cashiers, "(no cashier)");
    fillTable("byDrawer", s.drawers, "(no drawer)");
  }

  return Object.freeze({ renderInsights });
})();
