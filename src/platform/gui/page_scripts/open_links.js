// Link clicks the page has not handled itself, without Meta or Alt, that ask for a new window
// (target "_blank", Ctrl or Shift) on a web, mail or phone address open outside the view.
(() => {
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    const url = new URL(link.href, window.location.href);
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    window.__orvaneHost.invoke('shell:opener.open_url', { url: url.href }).catch((e) => console.error(e));
  });
})();
