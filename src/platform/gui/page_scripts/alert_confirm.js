// alert returns at once; confirm answers asynchronously with the user's choice.
(() => {
  const text = (m) => (m === undefined ? '' : String(m));
  window.alert = (message) => {
    window.__orvaneHost.invoke('shell:dialog.message', { message: text(message) }).catch((e) => console.error(e));
  };
  window.confirm = (message) => window.__orvaneHost.invoke('shell:dialog.confirm', { message: text(message) });
})();
