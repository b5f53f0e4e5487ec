// Hostile texts the program reads, in the real program: a store file holding a deeply nested
// value, a page call holding one (followed by another key), a page call with 200,000 keys, and
// one of 20 MB that the page's bridge refuses unsent, and 2,000 pairs of answers. Each is
// answered, the window goes on answering meanwhile, and the program keeps running.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);

describe('a store file holding a value nested 100,000 deep', () => {
  let app;
  let root;
  let storeFile;
  let stored;
  let folder;
  before(async () => {
    root = makeTempDir();
    const xdg = isolatedXdg(root);
    folder = join(root, 'out');
    mkdirSync(folder);
    const configDir = join(xdg.XDG_CONFIG_HOME, 'com.pelmora.orvane-tool');
    mkdirSync(configDir, { recursive: true });
    storeFile = join(configDir, 'output_authorization.json');
    stored = `{"x":${nested(100000)},"authorized_directories":[${JSON.stringify(folder)}]}`;
    writeFileSync(storeFile, stored);
    app = await startProgram({ env: xdg });
  });
  after(async () => {
    await app?.close();
    removeQuietly(root);
  });

  test('is an empty store: the page starts, the program answers and the file stays until an authorization', async () => {
    // The page reads the store at start-up; a program that could not read it would be gone by now.
    await waitFor(() => app.driver.executeScript(
      "return [...document.querySelectorAll('.log-list .message')].some((m) => m.textContent === '界面已初始化')"));
    assert.deepEqual(await app.invoke('get_output_authorization_cmd', {}), {
      ok: true,
      value: { success: true, message: 'ok', authorized_directories: [], last_selected_directory: null },
    });
    assert.ok(app.pid(), 'the program runs');
    assert.equal(readFileSync(storeFile, 'utf8'), stored);
    const authorized = await app.invoke('authorize_output_directory_cmd', { path: folder });
    assert.deepEqual(authorized.value, { success: true, message: '目录已授权并持久化', authorized_path: folder });
    assert.deepEqual(JSON.parse(readFileSync(storeFile, 'utf8')),
      { authorized_directories: [folder], last_selected_directory: folder });
  });
});

describe('page calls the program must not choke on', () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => {
    await app?.close();
  });

  test('a call whose arguments hold a value nested 200,000 deep, followed by another key, is rejected and the program goes on', async () => {
    const answer = await app.driver.executeAsyncScript(`const [depth, done] = arguments;
      const text = '{"cmd":"log_error","args":{"deep":' + '['.repeat(depth) + ']'.repeat(depth) + ',"message":"deep"}}';
      window.webkit.messageHandlers.orvane.postMessage(text).then((v) => done(String(v)), (e) => done(e.message));`, 200000);
    assert.deepEqual(JSON.parse(answer), {
      ok: false,
      error: 'malformed page call: arrays and objects nested deeper than 128 levels',
    });
    assert.ok(!app.stderr().includes('[FRONTEND ERROR] deep'), 'the command did not run');
    assert.deepEqual(await app.invoke('log_error', { message: 'after the deep call' }), { ok: true, value: null });
    assert.ok(await waitFor(() => app.stderr().includes('[FRONTEND ERROR] after the deep call\n')));
    // Within the depth the same call runs.
    assert.deepEqual(await app.invoke('log_error', { deep: JSON.parse(nested(100)), message: 'shallow' }),
      { ok: true, value: null });
  });

  test('a call with 200,000 keys is answered at once while the window answers trivial calls meanwhile', async () => {
    // Straight into the channel: the page's bridge refuses a call this long before sending it.
    const timing = await app.driver.executeAsyncScript(`const done = arguments[0];
      const args = { message: 'many keys' };
      for (let i = 0; i < 200000; i++) args['k' + i] = i;
      const host = window.__orvaneHost;
      const text = JSON.stringify({ cmd: 'log_error', args });
      const started = performance.now();
      let bigAt = null;
      const big = window.webkit.messageHandlers.orvane.postMessage(text).then(String, (e) => e.message).then(
        (v) => { bigAt = performance.now() - started; return v; },
        (e) => { bigAt = performance.now() - started; return 'rejected: ' + e; });
      // Trivial calls, 10 ms apart, until the long one is answered (and one more).
      const trivial = [];
      (async () => {
        for (;;) {
          const before = bigAt;
          const at = performance.now();
          await host.invoke('shell:app.version', {});
          trivial.push({ took: performance.now() - at, beforeBig: before === null && bigAt === null });
          if (before !== null || performance.now() - started > 20000) break;
          await new Promise((r) => setTimeout(r, 10));
        }
        done({ big: await big, bigAt, trivial });
      })();`);
    assert.deepEqual(JSON.parse(timing.big), { ok: true, value: null }, timing.big);
    // Reading the keys one by one into the ordered object took minutes; linear reading takes well
    // under a second on an idle machine. The bound leaves room for a slow, busy one.
    assert.ok(timing.bigAt < 3000, `the 200,000-key call took ${Math.round(timing.bigAt)} ms`);
    const meanwhile = timing.trivial.filter((t) => t.beforeBig);
    assert.ok(meanwhile.length >= 1, `no trivial call was answered before the long one: ${JSON.stringify(timing.trivial)}`);
    // The call's text is taken out of its JavaScript value on the window's thread (about 100 ms on
    // an idle machine, several times that on a busy one); its reading runs on a worker.
    const longest = Math.max(...timing.trivial.map((t) => t.took));
    assert.ok(longest < 1000, `a trivial call waited ${Math.round(longest)} ms`);
    assert.ok(await waitFor(() => app.stderr().includes('[FRONTEND ERROR] many keys\n')));
  });

  test('a call over the page bridge\'s bound is refused before it is sent, and the calls around it answer', async () => {
    const seen = await app.driver.executeAsyncScript(`const [bound, done] = arguments;
      const host = window.__orvaneHost;
      const order = [];
      const before = host.invoke('shell:app.version', {}).then((v) => order.push('answered: ' + v));
      const huge = host.invoke('log_error', { message: 'huge '.repeat(4 * 1024 * 1024) }).then(
        () => order.push('huge answered'), (e) => order.push('huge refused: ' + e));
      // The longest call the bound lets through, read on the program's worker.
      const longest = host.invoke('log_error', { message: 'x'.repeat(bound - 41) }).then(
        (v) => 'answered: ' + JSON.stringify(v), (e) => 'refused: ' + e);
      Promise.all([before, huge, longest]).then(([, , last]) => done({ order, longest: last }));`, 256 * 1024);
    // Refused at once: before the call sent ahead of it was answered.
    assert.deepEqual(seen.order, ['huge refused: page call log_error too large: 20971561 characters, at most 262144', 'answered: 0.1.7']);
    assert.equal(seen.longest, 'answered: null');
    assert.ok(await waitFor(() => app.stderr().includes(`[FRONTEND ERROR] ${'x'.repeat(256 * 1024 - 41)}\n`)));
    assert.ok(!app.stderr().includes('[FRONTEND ERROR] huge'), 'the huge call never reached the program');
  });

  test('2,000 pairs of answers, one the same short text each time and one long, all arrive and the program stays up', async () => {
    // The same version answer again and again, beside an unknown command's answer that names its
    // 30,000-character name (which fills the heap, so that its collector runs). A reply made as a
    // JavaScript value of the program's own machine left WebKit's heap corrupted within the
    // first thousand pairs.
    const answered = await app.driver.executeAsyncScript(`const done = arguments[0];
      const host = window.__orvaneHost;
      (async () => {
        let ok = 0;
        for (let i = 0; i < 2000; i++) {
          const name = 'no such command ' + i + ' ' + 'x'.repeat(30000);
          const [version, why] = await Promise.all([
            host.invoke('shell:app.version', {}),
            host.invoke(name, {}).then(() => 'answered', (e) => e),
          ]);
          if (version === '0.1.7' && why === 'Command ' + name + ' not found') ok++;
        }
        return ok;
      })().then(done, (e) => done('failed: ' + e));`).catch((e) => `no answer: ${e.message}`);
    assert.equal(answered, 2000, `the program ${app.pid() ? 'runs' : 'has ended'}`);
    assert.deepEqual(await app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' });
  });
});
