// Talking to the local server: one request helper, the error bar and the draft
// autosave. The server fills in the page token when it serves the page.

const Api = (() => {
  const { $ } = Dom;

  const TOKEN = "__TS_TOKEN__";

  let draftTimer = null;
  let draftDirty = false;

  const LOST_CONNECTION =
    "Tillsheet isn’t running anymore. Close this window and open the app again. Your saved counts are safe.";

  function requestInit(method, keepalive) {
    return {
      method: method,
      headers: { "X-TS-Token": TOKEN, "Content-Type": "application/json" },
      cache: "no-store",
      keepalive: keepalive,
    };
  }

  function api(method, path, body) {
    const init = requestInit(method, false);
    if (body !== undefined) init.body = JSON.stringify(body);
    return fetch(path, init).then((res) => {
      if (res.status < 200 || res.status > 299) throw new Error("HTTP " + res.status);
      const type = res.headers.get("Content-Type") || "";
      return type.indexOf("application/json") >= 0 ? res.json() : null;
    });
  }

  function showError(msg) {
    const bar = $("errBar");
    bar.textContent = msg;
    bar.hidden = false;
  }

  function lostConnection() {
    showError(LOST_CONNECTION);
  }

  function putDraft(keepalive) {
    // Cleared before sending: a failed send is not retried, the next edit sends again.
    draftDirty = false;
    const init = requestInit("PUT", keepalive === true);
    init.body = JSON.stringify(WorkingCount.state);
    return fetch("/api/draft", init).then((res) => {
      if (res.status < 200 || res.status > 299) throw new Error("HTTP " + res.status);
    });
  }

  // As the window goes: a change whose draft is still waiting for its timer is
  // sent now, in a request that outlives the page.
  function flushDraft() {
    if (!draftDirty || !WorkingCount.state) return;
    if (draftTimer !== null) clearTimeout(draftTimer);
    draftTimer = null;
    putDraft(true).catch(() => {});
  }

  function saveDraftSoon() {
    draftDirty = true;
    if (draftTimer !== null) clearTimeout(draftTimer);
    draftTimer = setTimeout(() => {
      draftTimer = null;
      putDraft(false).catch(() => lostConnection());
    }, 400);
  }

  return Object.freeze({
    TOKEN, requestInit, api, showError, lostConnection, flushDraft, saveDraftSoon,
  });
})();
