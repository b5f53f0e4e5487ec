// Real drops from another X client: a small GTK window (drag_source.c) offers files as a
// text/uri-list drag, as a file manager does, and xdotool moves the pointer that drags them.
//
//   const binary = buildDragSource(dir);
//   const source = await startDragSource(binary, files);
//   await dragAlong(source, [[1700, 200], [500, 400]]);  // press on the source, release at the end
//   source.kill();
// or, to look at the window while the drag is over it:
//   const at = await holdDrag(source, [[1700, 200], [500, 400]]);
//   ...; await moveDrag(at, [[1700, 250]]); await releaseDrag();
// or, for a drop onto the program's window in the middle of the screen:
//   await dropFiles(binary, files, sources);
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, waitFor } from './program.js';

const here = dirname(fileURLToPath(import.meta.url));

export function buildDragSource(dir) {
  const out = join(dir, 'drag_source');
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'gtk+-3.0'], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
  const cc = spawnSync('cc', ['-o', out, join(here, 'drag_source.c'), ...flags], { encoding: 'utf8' });
  assert.equal(cc.status, 0, cc.stderr);
  return out;
}

export function xdotool(...args) {
  const r = spawnSync('xdotool', args.map(String), { encoding: 'utf8' });
  return r.stdout.trim();
}

// X, Y, WIDTH and HEIGHT of an X window, as numbers.
export function windowGeometry(id) {
  const fields = Object.fromEntries(xdotool('getwindowgeometry', '--shell', id).split('\n').map((line) => line.split('=')));
  return { id, x: Number(fields.X), y: Number(fields.Y), width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
}

// The largest of a program's windows: its main window (GTK also maps a tiny one of its own).
export function mainWindow(ids) {
  return ids.map(windowGeometry).sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

// The source's window stands at 1600,100 (200x200), offering `files`.
// `child.events` gathers what it printed of its drags: "begin", "sent" (the data was handed to the
// target), "end", "failed N".
export async function startDragSource(binary, files) {
  const child = spawn(binary, ['1600', '100', ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  child.events = [];
  let pending = '';
  child.stdout.on('data', (d) => {
    const lines = (pending + String(d)).split('\n');
    pending = lines.pop();
    child.events.push(...lines);
  });
  await waitFor(() => child.events.includes('ready'), { timeoutMs: 30000 });
  child.windowId = xdotool('search', '--onlyvisible', '--pid', child.pid).split('\n')[0];
  return child;
}

// Presses on the source window and moves in steps along `path` (screen points), holding the
// button: the drag stays over the last point until `releaseDrag` or a further `moveDrag`.
export async function holdDrag(source, path) {
  // The source stays above the program's window whatever its size.
  xdotool('windowraise', source.windowId);
  const [start, ...rest] = path;
  // A drag that ended nowhere animates back to its source first, and a press during that starts
  // none: the source says "end" once the animation is over.
  const said = (what) => source.events.filter((line) => line === what).length;
  await waitFor(() => said('begin') === said('end'), { timeoutMs: 60000 });
  xdotool('mousemove', start[0], start[1]);
  await sleep(150);
  xdotool('mousedown', 1);
  await sleep(150);
  return moveDrag(start, rest);
}

// Moves a held drag from `from` along `path`; answers the last point.
export async function moveDrag(from, path) {
  let [x, y] = from;
  for (const [tx, ty] of path) {
    for (let i = 1; i <= 10; i++) {
      xdotool('mousemove', Math.round(x + ((tx - x) * i) / 10), Math.round(y + ((ty - y) * i) / 10));
      await sleep(30);
    }
    [x, y] = [tx, ty];
    await sleep(200);
  }
  return [x, y];
}

export async function releaseDrag() {
  xdotool('mouseup', 1);
  await sleep(300);
}

// Presses on the source window, moves in steps along `path` (screen points) and releases.
export async function dragAlong(source, path) {
  await holdDrag(source, path);
  await releaseDrag();
}

// Drags `files` from a fresh source onto the program's window (in the middle of the screen) and
// closes the source. `sources` keeps it, so a test's cleanup can end it should the drag fail.
// The source is ended only once its drag has ended: the target asks for the data after the
// release, and a source gone by then leaves it nothing to take. A drag that GTK reports as having
// reached no target (a pointer outrun by a busy machine) delivered nothing, so it is made once
// more, as a user drops again.
export async function dropFiles(binary, files, sources) {
  let events = [];
  for (let attempt = 0; attempt < 2; attempt++) {
    const source = await startDragSource(binary, files);
    sources.push(source);
    await dragAlong(source, [[1700, 200], [900, 500]]);
    const ended = await waitFor(() => source.events.includes('end'), { timeoutMs: 10000 });
    source.kill();
    events = source.events;
    if (ended && events.includes('sent')) return;
    if (!events.some((event) => event.startsWith('failed')) || events.includes('sent')) break;
  }
  assert.fail(`the drop was not taken: the source saw ${JSON.stringify(events)}`);
}
