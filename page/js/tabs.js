// The tab switch.

const Tabs = (() => {
  const { $ } = Dom;
  const { renderHistory, dropHiddenRows } = HistoryTab;
  const { fillSettingsForm } = SettingsTab;

  const TAB_NAMES = ["count", "history", "settings"];

  function showTab(name) {
    for (const t of TAB_NAMES) {
      const on = t === name;
      $("tab-" + t).hidden = !on;
      const button = $("tab" + t.charAt(0).toUpperCase() + t.slice(1));
      button.classList.toggle("on", on);
      button.setAttribute("aria-selected", String(on));
    }
    // History and settings are drawn fresh on every visit, so they always show the
    // current list and the saved settings, never half-typed form values.
    if (name === "history") renderHistory();
    else dropHiddenRows();
    if (name === "settings") fillSettingsForm();
  }

  function wireTabs() {
    const strip = document.querySelector(".tabs");
    strip.addEventListener("click", (ev) => {
      const b = ev.target.closest("button[data-tab]");
      if (b && strip.contains(b)) showTab(b.dataset.tab);
    });
  }

  return Object.freeze({ showTab, wireTabs });
})();
