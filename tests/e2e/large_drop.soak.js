// A large real drop through the window: ROWS videos and ROWS covers dropped at once from another X
// client with HiRes on, every video probed one call at a time while the page keeps calling, the
// queue built; then (ORVANE_SOAK_BATCH=1) the last window's whole batch run to its end. Each drop
// is made RUNS times, each in a fresh window. Not part of the window tests (it takes many minutes):
//   bash tests/e2e/run.sh ./large_drop.soak.js
//   ORVANE_SOAK_ROWS=1000 bash tests/e2e/run.sh ./large_drop.soak.js
// With the sanitizer build, and WebKit's and GLib's own objects allocated where it sees them:
//   Malloc=1 G_SLICE=always-malloc ORVANE_BINARY=out/asan/bin/orvane-tool \
//   ORVANE_TEST_BINARY=out/asan/bin/orvane-tool-test ORVANE_E2E_SLOWDOWN=4 bash tests/e2e/run.sh ./large_drop.soak.js
import assert from 'node:assert/strict';
import { after, test } from 'node:test';
import { startBatchWindow } from './support/batch_window.js';
import { slowBound, waitFor } from './support/program.js';

const ROWS = Number(process.env.ORVANE_SOAK_ROWS) || 300;
const RUNS = Number(process.env.ORVANE_SOAK_RUNS) || 3;
const BATCH = process.env.ORVANE_SOAK_BATCH === '1';
// Longer than the page's cover (3 s by default), so that every row of the batch can be rendered.
const CLIP_SECONDS = Number(process.env.ORVANE_SOAK_CLIP_SECONDS) || (BATCH ? 4 : 2);
const SUMMARY = /^完成: \d+ 成功, \d+ 失败$/;
// A probed video's line under its name: ".mp4 · 160×120 · 2.0s".
const PROBED = /^\.mp4 · \d+×\d+ · \d+\.\ds$/;

const READ_QUEUE = `return [...document.querySelectorAll('.queue-row')].map((row) => row.querySelector('.meta')?.textContent.trim() ?? '');`;

let run;
after(async () => {
  await run?.close();
});

// What the window shows of the program's end, should it have ended.
function gone(what) {
  const pid = run.app.pid();
  return `${what}; the program ${pid ? `runs (pid ${pid})` : 'has ended'}; its last output:\n${run.app.stderr().trimEnd().split('\n').slice(-30).join('\n')}`;
}

for (let attempt = 1; attempt <= RUNS; attempt++) {
  test(`${ROWS} videos and ${ROWS} covers dropped with HiRes on (${attempt} of ${RUNS}): every probe answered, the queue built`, async () => {
    await run?.close();
    run = undefined;
    // A start that a very busy machine let time out (no session) is made once more.
    run = await startBatchWindow({ rows: ROWS, seconds: CLIP_SECONDS }).catch((e) => {
      console.log(`drop ${attempt}: the window did not start (${e.message.split('\n')[0]}), once more`);
      return startBatchWindow({ rows: ROWS, seconds: CLIP_SECONDS });
    });
    await run.waitForLog((e) => e.message === '界面已初始化', 'the page');
    await run.switchHiresOn();
    const from = (await run.messages()).length;
    const began = Date.now();
    await run.dropAll();
    // One probe at a time; the queue is built once the last has answered. The page is read the
    // while: each read is a script of WebDriver's run in the page, as the user's clicks are.
    let rows = [];
    const built = await waitFor(async () => {
      if (!run.app.pid()) return 'ended';
      rows = (await run.app.driver.executeScript(READ_QUEUE).catch(() => null)) ?? [];
      return rows.length === ROWS && 'built';
    }, { timeoutMs: slowBound(ROWS * 4000 + 60000), intervalMs: 500 });
    assert.equal(built, 'built', gone(`the queue has ${rows.length} of ${ROWS} rows`));
    const lines = (await run.messages()).slice(from);
    assert.deepEqual(lines.filter((line) => line.startsWith('视频探测')), [], 'every probe answered with the video\'s facts');
    assert.equal(rows.filter((meta) => PROBED.test(meta)).length, ROWS, JSON.stringify(rows.filter((meta) => !PROBED.test(meta)).slice(0, 3)));
    assert.deepEqual(await run.app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' }, gone('the program does not answer'));
    console.log(`drop ${attempt}: ${ROWS} rows probed and queued in ${Math.round((Date.now() - began) / 1000)} s`);
  });
}

if (BATCH) {
  test(`the last window's ${ROWS} rows with cover and HiRes run to their end`, { skip: !BATCH }, async () => {
    assert.ok(run, 'a window with its queue built');
    const from = await run.start();
    const ended = await waitFor(async () => {
      if (!run.app.pid()) return 'ended';
      return (await run.messages()).slice(from).some((line) => SUMMARY.test(line)) && 'done';
    }, { timeoutMs: slowBound(ROWS * 8000 + 120000), intervalMs: 2000 });
    const lines = (await run.messages()).slice(from);
    assert.equal(ended, 'done', gone(`the run did not end: ${JSON.stringify(lines.slice(-5))}`));
    assert.equal(lines.find((line) => SUMMARY.test(line)), `完成: ${ROWS} 成功, 0 失败`);
    assert.equal(run.outputs().length, ROWS);
  });
}
