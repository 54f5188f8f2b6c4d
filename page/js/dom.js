// Element helpers. Everything on the page is reached by id through $, and
// every element the script makes comes from el with plain text, so names and
// notes typed by the user can never turn into markup.

const Dom = (() => {
  // (nothing from other files)

  function $(id) {
    return document.getElementById(id);
  }

  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (typeof cls === "string" && cls !== "") e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  // A button that submits no form; data goes into its data- attributes, in
  // order, for the one handler of its list to read.
  function actionButton(cls, text, data) {
    const b = el("button", cls, text);
    b.type = "button";
    for (const key in data) b.dataset[key] = data[key];
    return b;
  }

  return Object.freeze({ $, el, actionButton });
})();
