// Ordering barriers through X: a window's program has handled every X event sent to it so far
// (key presses, clicks), told by a _NET_WM_PING that GDK answers only after them (x_ping.c).
//
//   const ping = buildPing(dir);
//   xdotool('key', 'Escape');
//   assert.equal(handledBy(ping, dialog), 'handled');  // the key press has been handled
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './program.js';

const here = dirname(fileURLToPath(import.meta.url));

export function buildPing(dir) {
  const out = join(dir, 'x_ping');
  const flags = spawnSync('pkg-config', ['--cflags', '--libs', 'x11'], { encoding: 'utf8' }).stdout.trim().split(/\s+/);
  const cc = spawnSync('cc', ['-o', out, join(here, 'x_ping.c'), ...flags], { encoding: 'utf8' });
  assert.equal(cc.status, 0, cc.stderr);
  return out;
}

// "handled" once the window's program has handled every X event sent to the window before, or
// "gone" when the window no longer exists; fails when the program does not answer.
export function handledBy(ping, windowId, timeoutMs = 60000) {
  const run = spawnSync(ping, [String(windowId), String(timeoutMs)], { encoding: 'utf8', timeout: timeoutMs + 10000 });
  const answer = run.stdout.trim();
  assert.ok(answer === 'handled' || answer === 'gone', `window ${windowId} did not answer a ping: ${answer} ${run.stderr}`);
  return answer;
}

// The window the keyboard's input goes to, and its parent: GTK gives the focus to a child window
// of its top-level window.
export function focusedWindows() {
  const focused = spawnSync('xdotool', ['getwindowfocus', '-f'], { encoding: 'utf8' }).stdout.trim();
  const tree = spawnSync('xwininfo', ['-tree', '-id', focused], { encoding: 'utf8' }).stdout;
  const parent = /Parent window id: (0x[0-9a-f]+)/.exec(tree)?.[1];
  return [Number(focused), parent ? Number(parent) : null];
}

// Waits until the keyboard's input goes to the window `windowId` (a top-level window that the
// window manager has just been asked to activate).
export async function waitForFocus(windowId, timeoutMs = 30000) {
  let seen;
  const focused = await waitFor(() => {
    seen = focusedWindows();
    return seen.includes(Number(windowId));
  }, { timeoutMs });
  assert.ok(focused, `window ${windowId} never took the keyboard: it went to ${seen}`);
}
