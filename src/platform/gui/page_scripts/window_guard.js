// The page changes its window only through the granted operations. Without automation WebKit
// only records a script's moveTo or resizeTo; driven by WebDriver it applies them to the window,
// so the page's own calls do nothing either way. In every frame, so that a child frame's
// functions called on the top window do nothing too. (The view's close request is the shell's,
// in src/platform/gui/shell.cpp; full screen is off in the view's settings.)
(() => {
  for (const name of ['close', 'moveTo', 'moveBy', 'resizeTo', 'resizeBy']) {
    Object.defineProperty(window, name, { value: function () {}, writable: false, configurable: false });
  }
})();
