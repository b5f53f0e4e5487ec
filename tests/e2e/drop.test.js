// Files dragged from another program onto the window reach the page as the shell's drag events,
// the drop carrying the files' paths.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDragSource, dragAlong, startDragSource, xdotool } from './support/drag.js';
import { makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';

describe('dropping files on the window', () => {
  let app;
  let dir;
  let source;
  let files;
  before(async () => {
    dir = makeTempDir();
    files = [join(dir, '封面 1.png'), join(dir, 'clip#2.mp4')];
    for (const f of files) writeFileSync(f, 'x');
    const binary = buildDragSource(dir);
    app = await startProgram();
    const [main] = app.windowIds();
    xdotool('windowmove', '--sync', main, 0, 0);
    source = await startDragSource(binary, files);
    await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__drags = [];
      const host = window.__orvaneHost;
      Promise.all(['orvane://drag-enter', 'orvane://drag-leave', 'orvane://drag-drop'].map((name) =>
        host.listen(name, (e) => window.__drags.push({ event: e.event, paths: e.payload.paths })))).then(() => done());`);
  });
  after(async () => {
    source?.kill();
    await app?.close();
    removeQuietly(dir);
  });

  const drags = () => app.driver.executeScript('const d = window.__drags; window.__drags = []; return d;');

  test('a drag that passes over the window and leaves gives enter then leave', async () => {
    // Back onto the source window, which takes no drops: the drag leaves the program's window.
    await dragAlong(source, [[1700, 200], [500, 400], [1700, 250]]);
    const seen = await waitFor(async () => {
      const d = await app.driver.executeScript('return window.__drags');
      return d.some((e) => e.event === 'orvane://drag-leave') && d;
    });
    await drags();
    assert.deepEqual(seen.map((e) => e.event), ['orvane://drag-enter', 'orvane://drag-leave']);
  });

  test('a drop gives enter then the drop with the files\' paths, and no leave', async () => {
    const events = source.events.length;
    await dragAlong(source, [[1700, 200], [500, 400]]);
    const seen = await waitFor(async () => {
      const d = await app.driver.executeScript('return window.__drags');
      return d.some((e) => e.event === 'orvane://drag-drop') && d;
    });
    // The source has seen the drag end, so the window is done with the drop; an event the shell
    // sent for it has reached the page before the answer to a page call made after that.
    assert.ok(await waitFor(() => source.events.slice(events).includes('end')), `the drag ended: ${source.events}`);
    assert.equal((await app.invoke('shell:app.version', {})).ok, true);
    const all = await drags();
    assert.ok(seen);
    assert.deepEqual(all.map((e) => e.event), ['orvane://drag-enter', 'orvane://drag-drop']);
    assert.deepEqual(all[1].paths, files);
  });
});
