// New windows the page asks for (`window.open`, as the credit button's fallback does): the view
// never opens a second window; an address the opener grants, asked for under the user's click,
// reaches the default browser (a stand-in that records what it is given), and without a click
// nothing opens.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { mainWindow, xdotool } from './support/drag.js';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';
import { standInDesktop } from './support/stand_in_desktop.js';

describe('new windows asked for by the page', () => {
  let app;
  let root;
  let desktop;
  before(async () => {
    root = makeTempDir();
    const xdg = isolatedXdg(root);
    desktop = standInDesktop(xdg, root);
    app = await startProgram({ env: { ...xdg, ...desktop.env } });
    // Buttons whose click handlers open windows.
    await app.driver.executeScript(`
      const buttons = [
        ['open-now', () => window.open('https://example.com/clicked', '_blank', 'noopener,noreferrer')],
        ['open-file', () => window.open('file:///etc/hostname', '_blank')],
      ];
      buttons.forEach(([id, handler], i) => {
        const button = document.createElement('button');
        button.id = id;
        button.textContent = id;
        button.style = 'position:fixed;left:' + (20 + i * 200) + 'px;top:300px;z-index:99999;padding:20px';
        button.addEventListener('click', handler);
        document.body.appendChild(button);
      });`);
  });
  after(async () => {
    await app?.close();
    removeQuietly(root);
  });

  // A click through X, as the user makes it: WebDriver's own clicks do not count as the user's.
  // The button is pressed once the page has the pointer over it (the window may still be moving:
  // the pointer follows where the button stands now).
  async function click(id) {
    xdotool('windowmove', '--sync', mainWindow(app.windowIds()).id, 0, 0);
    const over = await waitFor(async () => {
      const frame = mainWindow(app.windowIds());
      const [x, y] = await app.driver.executeScript(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, id);
      xdotool('mousemove', frame.x + x, frame.y + y);
      return waitFor(() => app.driver.executeScript("return document.getElementById(arguments[0]).matches(':hover')", id),
        { timeoutMs: 2000 });
    }, { timeoutMs: 30000 });
    assert.ok(over, `the pointer never came over ${id}`);
    xdotool('click', 1);
  }

  // What the stand-in browser was given once every launch the program started so far has
  // written it: none of the stand-in's processes runs below the program.
  async function launchedSoFar() {
    const settled = await waitFor(() => app.processesBelow().every((command) => !command.includes('stand-in-player')),
      { timeoutMs: 30000 });
    assert.ok(settled, 'the stand-in browser still runs');
    return desktop.launched();
  }

  test('a clicked window.open of an https address reaches the default browser; the view stays', async () => {
    const start = await app.driver.getCurrentUrl();
    desktop.forget();
    await click('open-now');
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), ['https://example.com/clicked']);
    // A page call reaches the shell after everything the click made the page ask for: a second
    // opening of the click's address would have been started before the call's own.
    const barrier = 'https://example.com/after-the-click';
    assert.deepEqual(await app.invoke('shell:opener.open_url', { url: barrier }), { ok: true, value: null });
    assert.ok(await waitFor(() => desktop.launched().includes(barrier), { timeoutMs: 30000 }), 'the page call opened its address');
    const launched = await launchedSoFar();
    assert.deepEqual(launched.filter((url) => url !== barrier), ['https://example.com/clicked'], 'opened once');
    assert.equal(launched.filter((url) => url === barrier).length, 1);
    assert.equal(await app.driver.getCurrentUrl(), start);
    assert.equal(app.windowIds().length, 1, 'no second window');
    assert.deepEqual(await app.driver.getAllWindowHandles().then((handles) => handles.length), 1);
  });

  test('without a click, and for an address the opener does not grant, nothing opens', async () => {
    desktop.forget();
    await app.driver.executeScript(`
      window.open('https://example.com/unclicked', '_blank', 'noopener,noreferrer');
      window.open('https://example.com/unclicked-with-opener');
      window.__laterAsked = false;
      setTimeout(() => { window.open('https://example.com/unclicked-later', '_blank'); window.__laterAsked = true; }, 0);`);
    assert.ok(await waitFor(() => app.driver.executeScript('return window.__laterAsked')), 'the later window.open ran');
    await click('open-file');
    // A click that does open comes to the page after the first one, and its opening after
    // anything the page asked for before it.
    await click('open-now');
    assert.ok(await waitFor(() => desktop.launched().includes('https://example.com/clicked'), { timeoutMs: 30000 }),
      'the second click opened its address');
    assert.deepEqual(await launchedSoFar(), ['https://example.com/clicked']);
    assert.equal(app.windowIds().length, 1, 'no second window');
  });
});
