// New windows the page asks for (`window.open`, as the credit button's fallback does): the view
// never opens a second window; an address the opener grants, asked for under the user's click,
// reaches the default browser (a stand-in that records what it is given), and without a click
// nothing opens.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { mainWindow, xdotool } from './support/drag.js';
import { isolatedXdg, makeTempDir, removeQuietly, sleep, startProgram, waitFor } from './support/program.js';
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
  async function click(id) {
    xdotool('windowmove', '--sync', mainWindow(app.windowIds()).id, 0, 0);
    await sleep(300);
    const frame = mainWindow(app.windowIds());
    const [x, y] = await app.driver.executeScript(`const r = document.getElementById(arguments[0]).getBoundingClientRect();
      return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, id);
    xdotool('mousemove', frame.x + x, frame.y + y);
    await sleep(150);
    xdotool('click', 1);
  }

  test('a clicked window.open of an https address reaches the default browser; the view stays', async () => {
    const start = await app.driver.getCurrentUrl();
    desktop.forget();
    await click('open-now');
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), ['https://example.com/clicked']);
    await sleep(500);
    assert.deepEqual(desktop.launched(), ['https://example.com/clicked'], 'opened once');
    assert.equal(await app.driver.getCurrentUrl(), start);
    assert.equal(app.windowIds().length, 1, 'no second window');
    assert.deepEqual(await app.driver.getAllWindowHandles().then((handles) => handles.length), 1);
  });

  test('without a click, and for an address the opener does not grant, nothing opens', async () => {
    desktop.forget();
    await app.driver.executeScript(`
      window.open('https://example.com/unclicked', '_blank', 'noopener,noreferrer');
      window.open('https://example.com/unclicked-with-opener');
      setTimeout(() => window.open('https://example.com/unclicked-later', '_blank'), 0);`);
    await click('open-file');
    await sleep(1500);
    assert.deepEqual(desktop.launched(), []);
    assert.equal(app.windowIds().length, 1, 'no second window');
  });
});
