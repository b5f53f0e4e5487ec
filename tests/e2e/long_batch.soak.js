// A long batch through the real window: 100 rows, cover + HiRes, with the page kept busy so that
// answers arrive while its script runs. Not part of the window tests (it takes minutes); the
// sanitizer run (scripts/sanitizer_test.sh) runs it:
//   ORVANE_BINARY=out/asan/bin/orvane-tool bash tests/e2e/run.sh ./long_batch.soak.js
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startBatchWindow } from './support/batch_window.js';
import { slowBound, waitFor } from './support/program.js';

const ROWS = 100;
// Longer than the page's cover (3 s by default), so that every row can be rendered.
const CLIP_SECONDS = 4;
// The run's closing line, whatever its counts.
const SUMMARY = /^完成: \d+ 成功, \d+ 失败$/;

let run;
before(async () => {
  run = await startBatchWindow({ rows: ROWS, seconds: CLIP_SECONDS });
});
after(async () => {
  await run?.close();
});

test('100 rows with cover and HiRes, answers arriving while the page is busy: every row is done', async () => {
  await run.drop();
  await run.switchHiresOn();
  // The page's script runs 40 ms of every 50.
  await run.app.driver.executeScript(`window.__busy = setInterval(() => {
    const end = performance.now() + 40;
    while (performance.now() < end) {}
  }, 50);`);
  const from = await run.start();
  const summary = `完成: ${ROWS} 成功, 0 失败`;
  const ended = await waitFor(async () => (await run.messages()).slice(from).some((line) => SUMMARY.test(line)),
    { timeoutMs: slowBound(20 * 60 * 1000), intervalMs: 1000 });
  const lines = (await run.messages()).slice(from);
  assert.ok(ended, `the run did not end: ${JSON.stringify(lines.slice(-5))}`);
  assert.equal(lines.find((line) => SUMMARY.test(line)), summary, JSON.stringify(lines.filter((line) => !line.startsWith('完成：')).slice(-5)));
  assert.equal(lines[0], `开始批处理（封面 + HiRes），共 ${ROWS} 项`);
  assert.equal(run.outputs().length, ROWS);
  assert.ok(run.outputs().every((name) => name.endsWith('.mkv')));
  assert.deepEqual(await run.app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' });
});
