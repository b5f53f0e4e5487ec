// The page's web process killed in the middle of a batch: the shell loads the page again, the
// page says it was reloaded, the render that was running ends on the native side with its answer
// reaching nothing, and the window answers throughout.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { startBatchWindow } from './support/batch_window.js';
import { sleep, waitFor } from './support/program.js';

const RELOADED = '界面已重新加载：显示进程意外结束，此前进行中的任务结果不再显示';

// The pids of the web processes below `pid`.
function webProcesses(pid) {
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
        if (readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0')[0].endsWith('WebKitWebProcess')) found.push(child);
      } catch {
        // gone meanwhile
      }
      walk(child);
    }
  };
  walk(pid);
  return found;
}

let run;
before(async () => {
  run = await startBatchWindow({ rows: 4, seconds: 20 });
});
after(async () => {
  await run?.close();
});

test('the web process killed mid-batch: the page is loaded again and says so, the window answers, the program lives on', async () => {
  await run.drop();
  const pid = run.app.pid();
  const [web] = webProcesses(pid);
  assert.ok(web, 'the page has a web process');
  await run.start();
  process.kill(web, 'SIGKILL');

  const reloaded = await run.waitForLog((e) => e.message === RELOADED, 'the reloaded line', 60000);
  assert.deepEqual(reloaded.logs.slice(0, 2), [
    { level: 'info', message: '界面已初始化' },
    { level: 'warn', message: RELOADED },
  ]);
  assert.equal(new URL(reloaded.address).pathname, '/');
  assert.ok(webProcesses(pid).every((p) => p !== web), 'a new web process shows the page');
  assert.match(run.app.stderr(), /\[SHELL\] the page's web process crashed; loading the page again\n/);
  assert.deepEqual(await run.app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' });

  // The render that was running when the page went ends and writes its output; its answer has
  // no page left to reach, and the program goes on.
  assert.ok(await waitFor(() => run.outputs().length >= 1, { timeoutMs: 120000, intervalMs: 250 }),
    'the running render ended');
  await sleep(1500);
  assert.equal(run.app.pid(), pid, 'the program still runs');
  assert.deepEqual(await run.app.invoke('log_error', { message: 'after the reload' }), { ok: true, value: null });
  const page = await run.readPage();
  assert.ok(page.logs.every((e) => !e.message.startsWith('完成：')), 'no answer reached the new page');
});
