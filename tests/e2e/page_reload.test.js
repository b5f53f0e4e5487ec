// The page's web process killed in the middle of a batch: the shell loads the page again, the
// page says it was reloaded, its start-up calls are answered, and the render that was running
// ends on the native side with its answer reaching nothing.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, rmdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startBatchWindow } from './support/batch_window.js';
import { mainWindow } from './support/drag.js';
import { waitFor } from './support/program.js';
import { buildPing, handledBy } from './support/x_ping.js';

const RELOADED = '界面已重新加载：显示进程意外结束，此前进行中的任务结果不再显示';

// The pids of the web processes below `pid`.
function webProcesses(pid) {
  return processesBelow(pid, ([command]) => command.endsWith('WebKitWebProcess'));
}

// The pids of the processes below `pid` whose command line (its words) `wanted` takes.
function processesBelow(pid, wanted) {
  const found = [];
  const walk = (p) => {
    let children = [];
    try {
      for (const task of readdirSync(`/proc/${p}/task`))
        children.push(...readFileSync(`/proc/${p}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
    } catch {
      return;
    }
    for (const child of children) {
      try {
        if (wanted(readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0'))) found.push(child);
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(pid);
  return found;
}

// Titles of the program's visible windows larger than one pixel.
function shownWindowTitles(app) {
  return app.windowIds()
    .filter((id) => {
      const geometry = spawnSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' }).stdout;
      return !/Geometry: 1x1\b/.test(geometry);
    })
    .map((id) => spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).stdout.trim());
}

let run;
let kept;
let gone;
let storeFile;
// Two authorized folders, the last chosen one kept, stored before the program starts: the first
// page's start-up reading makes `kept` its output folder (which says that reading is over), and
// `gone` goes from the disk after it, so that only the new page's reading can drop it.
before(async () => {
  run = await startBatchWindow({
    rows: 4,
    seconds: 20,
    beforeStart(work, xdg) {
      kept = join(work, 'kept');
      gone = join(work, 'gone');
      mkdirSync(kept);
      mkdirSync(gone);
      const configDir = join(xdg.XDG_CONFIG_HOME, 'com.pelmora.orvane-tool');
      mkdirSync(configDir, { recursive: true });
      storeFile = join(configDir, 'output_authorization.json');
      writeFileSync(storeFile, JSON.stringify({ authorized_directories: [gone, kept], last_selected_directory: kept }));
    },
  });
});
after(async () => {
  await run?.close();
});

// WebKitWebDriver ends its session when the page's web process dies, so the new page is seen
// through the program: the notice the page writes to its console (the program's standard error), and the
// store file its start-up reading rewrites (a folder that has gone is dropped from it).
test('the web process killed mid-batch: the page is loaded again and says so, the window answers, the program lives on', async () => {
  await run.waitForLog((e) => e.message === `已恢复授权输出目录：${kept}`, 'the first page\'s reading of the store');
  rmdirSync(gone);
  assert.deepEqual(JSON.parse(readFileSync(storeFile, 'utf8')).authorized_directories, [gone, kept]);

  await run.drop();
  const pid = run.app.pid();
  const [web] = webProcesses(pid);
  assert.ok(web, 'the page has a web process');
  await run.start();
  // The kill comes once the first render runs on the native side: the page starts the run before
  // it sends the render, and a busy machine can hold it in between. Every render reads its cover
  // with FFmpeg from its first run to its opening, and nothing else gives FFmpeg an image: the
  // probes of the drop, which may still be running, read the videos only.
  // by any word: an FFmpeg run through its own loader (7.1 here) has the tool's path as an argument
  const rendering = () => processesBelow(pid, (words) =>
    words.some((word) => /\/ff(mpeg|probe)$/.test(word)) && words.some((word) => word.endsWith('.png'))).length > 0;
  assert.ok(await waitFor(rendering, { timeoutMs: 60000, intervalMs: 20 }),
    `the first render runs: outputs ${JSON.stringify(run.outputs(kept))}, the page's log ${JSON.stringify(await run.messages())}, `
    + `the program's output ${run.app.stderr().slice(-3000)}`);
  assert.deepEqual(run.outputs(kept), [], 'the kill comes while the first render runs');
  process.kill(web, 'SIGKILL');

  // WebKit writes the page's console to the program's standard error.
  assert.ok(await waitFor(() => run.app.stderr().includes(`CONSOLE WARN ${RELOADED}`), { timeoutMs: 60000, intervalMs: 200 }),
    `the new page did not say it was reloaded: ${run.app.stderr().slice(-2000)}`);
  assert.match(run.app.stderr(), /\[SHELL\] the page's web process crashed; loading the page again\n/);
  const newWeb = webProcesses(pid);
  assert.ok(newWeb.length === 1 && newWeb[0] !== web, `a new web process shows the page: ${newWeb}`);
  // The new page's start-up reading of the store was answered: the folder that went is dropped.
  assert.ok(await waitFor(() => JSON.parse(readFileSync(storeFile, 'utf8')).authorized_directories.length === 1,
    { timeoutMs: 30000 }), 'the new page read the store');
  assert.deepEqual(JSON.parse(readFileSync(storeFile, 'utf8')),
    { authorized_directories: [kept], last_selected_directory: kept });

  // The render that was running when the page went ends and writes its output; its answer has
  // no page left to reach, and the program goes on with its window.
  // Should it not, the folder's hidden files tell a render still at work (its partial output
  // beside the output) from one that stopped.
  assert.ok(await waitFor(() => run.outputs(kept).length >= 1, { timeoutMs: 120000, intervalMs: 250 }),
    `the running render ended; the output folder holds ${JSON.stringify(readdirSync(kept))}`);
  // The render's FFmpeg runs have ended, and the program still handles its window's X events
  // after that.
  // (an FFmpeg started through its own loader is told by its arguments)
  const tools = () => processesBelow(pid, (words) => words.some((word) => /\/ff(mpeg|probe)$/.test(word)));
  assert.ok(await waitFor(() => tools().length === 0, { timeoutMs: 60000, intervalMs: 100 }), `FFmpeg still runs: ${tools()}`);
  assert.equal(handledBy(buildPing(run.app.root), mainWindow(run.app.windowIds()).id), 'handled');
  assert.equal(run.app.pid(), pid, 'the program still runs');
  // WebKit's new web process may come with a 1 by 1 helper window of the program's off screen;
  // what the user sees is one window.
  assert.deepEqual(shownWindowTitles(run.app), ['Tessaly']);
  assert.equal(run.outputs(kept).length, 1, 'the batch ended with its page: no later row was rendered');
  assert.deepEqual(run.outputs(), [], 'nothing was written beside the clips');
  assert.doesNotMatch(run.app.stderr(), /AddressSanitizer|runtime error/);
});
