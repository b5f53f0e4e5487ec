// Files dragged from another program onto the window reach the page as the shell's drag events,
// the drop carrying the files' paths.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { makeTempDir, removeQuietly, sleep, startProgram, waitFor } from './support/program.js';

const here = dirname(fileURLToPath(import.meta.url));

function buildDragSource(dir) {
  const out = join(dir, 'drag_source');
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
  const cc = spawnSync('cc', ['-o', out, join(here, 'support/drag_source.c'), ...flags], { encoding: 'utf8' });
  assert.equal(cc.status, 0, cc.stderr);
  return out;
}

function xdotool(...args) {
  const r = spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
  return r.stdout.trim();
}

async function startDragSource(binary, files) {
  const child = spawn(binary, ['1600', '100', ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((res) => child.stdout.on('data', (d) => String(d).includes('ready') && res()));
  child.windowId = xdotool('search', '--onlyvisible', '--pid', child.pid).split('\n')[0];
  return child;
}

// Presses on the source window, moves in steps along `path` (screen points) and releases.
async function dragAlong(source, path) {
  // The source (at 1600,100, 200x200) stays above the program's window whatever its size.
  xdotool('windowraise', source.windowId);
  const [start, ...rest] = path;
  // A drag that ended nowhere animates back to its source first; a press during that starts none.
  await sleep(1000);
  xdotool('mousemove', start[0], start[1]);
  await sleep(150);
  xdotool('mousedown', 1);
  await sleep(150);
  let [x, y] = start;
  for (const [tx, ty] of rest) {
    for (let i = 1; i <= 10; i++) {
      xdotool('mousemove', Math.round(x + ((tx - x) * i) / 10), Math.round(y + ((ty - y) * i) / 10));
      await sleep(30);
    }
    [x, y] = [tx, ty];
    await sleep(200);
  }
  xdotool('mouseup', 1);
  await sleep(300);
}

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
    await dragAlong(source, [[1700, 200], [500, 400]]);
    const seen = await waitFor(async () => {
      const d = await app.driver.executeScript('return window.__drags');
      return d.some((e) => e.event === 'orvane://drag-drop') && d;
    });
    await sleep(300);
    const all = await drags();
    assert.ok(seen);
    assert.deepEqual(all.map((e) => e.event), ['orvane://drag-enter', 'orvane://drag-drop']);
    assert.deepEqual(all[1].paths, files);
  });
});
