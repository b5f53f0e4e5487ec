// The file and folder dialogs the page opens for importing and for choosing the output folder.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';
import { buildPing, focusedWindows, handledBy, waitForFocus } from './support/x_ping.js';

function xdotool(...args) {
  return spawnSync('xdotool', args.map(String), { encoding: 'utf8' }).stdout.trim();
}

describe('the native file dialogs', () => {
  let app;
  let dir;
  let ping;
  let dialog;
  before(async () => {
    dir = makeTempDir();
    ping = buildPing(dir);
    mkdirSync(join(dir, 'out folder'));
    writeFileSync(join(dir, 'a.mp4'), 'x');
    writeFileSync(join(dir, 'b.PNG'), 'x');
    app = await startProgram();
  });
  after(async () => {
    await app?.close();
    removeQuietly(dir);
  });

  // Starts the dialog call in the page; the answer is read later with answerOf().
  async function openDialog(options) {
    const shown = app.windowIds();
    await app.driver.executeScript(
      `window.__dialogAnswer = 'pending';
       window.__orvaneHost.invoke('shell:dialog.open', arguments[0]).then(
         (v) => { window.__dialogAnswer = { value: v }; }, (e) => { window.__dialogAnswer = { error: e }; });`,
      options,
    );
    // the window that was not shown before and that the window manager gives the keyboard (GTK
    // may map other windows of its own meanwhile)
    dialog = await waitFor(() => {
      const focused = focusedWindows();
      return app.windowIds().find((id) => !shown.includes(id) && focused.includes(Number(id)));
    }, { timeoutMs: 30000 });
    assert.ok(dialog, 'a dialog window opened');
    xdotool('windowactivate', '--sync', dialog);
    await waitForFocus(dialog);
    // and it has handled what came with the focus before the first key
    handledBy(ping, dialog);
  }
  async function answerOf() {
    return waitFor(async () => {
      const v = await app.driver.executeScript('return window.__dialogAnswer');
      return v !== 'pending' && v;
    });
  }
  // Types a path into the chooser's location field and accepts it; each step once the dialog has
  // handled the keys before it. The chooser opens its location field on a typed "/" with the "/" in
  // it, so an absolute path needs no modifier key (a Control lost on a busy machine made ctrl+l a
  // plain "l" at the path's start).
  async function choose(path) {
    assert.ok(path.startsWith('/'), 'an absolute path');
    xdotool('type', '--delay', '5', path);
    handledBy(ping, dialog);
    xdotool('key', 'Return');
  }

  test('cancelling answers null', async () => {
    await openDialog({ multiple: false, directory: false });
    xdotool('key', 'Escape');
    assert.deepEqual(await answerOf(), { value: null });
  });

  test('a chosen file answers its path', async () => {
    await openDialog({ multiple: false, directory: false, defaultPath: dir,
      filters: [{ name: 'Media', extensions: ['mp4', 'png'] }] });
    await choose(join(dir, 'a.mp4'));
    assert.deepEqual(await answerOf(), { value: join(dir, 'a.mp4') });
  });

  test('with multiple on, the answer is a list', async () => {
    await openDialog({ multiple: true, directory: false, defaultPath: dir });
    await choose(join(dir, 'b.PNG'));
    assert.deepEqual(await answerOf(), { value: [join(dir, 'b.PNG')] });
  });

  test('a folder dialog answers the folder', async () => {
    await openDialog({ directory: true, multiple: false, defaultPath: dir });
    await choose(join(dir, 'out folder') + '/');
    // In folder mode Return on a typed folder enters it; a second accept selects it. An accept
    // hides the dialog while it handles the Return, so a dialog still shown once it has handled
    // the Return has entered the folder.
    if (handledBy(ping, dialog) === 'handled' && app.windowIds().includes(dialog)) xdotool('key', 'Return');
    assert.deepEqual(await answerOf(), { value: join(dir, 'out folder') });
  });
});
