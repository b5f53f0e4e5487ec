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

  test('is an empty store: the page starts, the program answers and the file stays until an authorization keeps it aside', async () => {
    // The page reads the store at start-up; a program that could not read it would be gone by now.
    await waitFor(() => app.driver.executeScript(
      "return [...document.querySelectorAll('.log-list .message')].some((m) => m.textContent === '界面已初始化')"));
    // Read as no store at all, which the answer says, naming where the file will be kept.
    const warning = `${storeFile} 不是有效的授权配置（the text is not one JSON object），其中的目录均未读取；`
      + `该文件原样保留，下次授权时改名为 ${storeFile}.unreadable 保留`;
    assert.deepEqual(await app.invoke('get_output_authorization_cmd', {}), {
      ok: true,
      value: { success: true, message: 'ok', authorized_directories: [], last_selected_directory: null, store_warning: warning },
    });
    assert.ok(app.pid(), 'the program runs');
    assert.equal(readFileSync(storeFile, 'utf8'), stored);
    const authorized = await app.invoke('authorize_output_directory_cmd', { path: folder });
    assert.deepEqual(authorized.value, { success: true, message: '目录已授权并持久化', authorized_path: folder });
    assert.equal(readFileSync(`${storeFile}.unreadable`, 'utf8'), stored);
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

  // The call with `keys` keys, and trivial calls 10 ms apart until it is answered (and one more):
  // when it was answered (ms after it was made) and how long each trivial call took.
  async function manyKeysCall(keys, message) {
    return app.driver.executeAsyncScript(`const [keys, message, done] = arguments;
      const args = { message };
      for (let i = 0; i < keys; i++) args['k' + i] = i;
      // Straight into the channel: the page's bridge refuses a call this long before sending it.
      const host = window.__orvaneHost;
      const text = JSON.stringify({ cmd: 'log_error', args });
      const started = performance.now();
      let bigAt = null;
      const big = window.webkit.messageHandlers.orvane.postMessage(text).then(String, (e) => e.message).then(
        (v) => { bigAt = performance.now() - started; return v; },
        (e) => { bigAt = performance.now() - started; return 'rejected: ' + e; });
      const trivial = [];
      (async () => {
        for (;;) {
          const before = bigAt;
          const at = performance.now();
          await host.invoke('shell:app.version', {});
          trivial.push({ took: performance.now() - at, beforeBig: before === null && bigAt === null });
          if (before !== null || performance.now() - started > 600000) break;
          await new Promise((r) => setTimeout(r, 10));
        }
        done({ big: await big, bigAt, trivial });
      })();`, keys, message);
  }

  test('a call with 200,000 keys is answered at once while the window answers trivial calls meanwhile', async () => {
    // Times are compared within the run, so that a busy machine slows both alike: 200,000 keys
    // against 50,000, each the faster of two calls.
    const quarter = [await manyKeysCall(50000, 'fewer keys'), await manyKeysCall(50000, 'fewer keys')];
    const whole = [await manyKeysCall(200000, 'many keys'), await manyKeysCall(200000, 'many keys')];
    for (const timing of [...quarter, ...whole]) assert.deepEqual(JSON.parse(timing.big), { ok: true, value: null }, timing.big);
    const quarterAt = Math.min(...quarter.map((t) => t.bigAt));
    const wholeAt = Math.min(...whole.map((t) => t.bigAt));
    // Reading the keys one by one into the ordered object took minutes (16 times as long for 4
    // times the keys); linear reading takes about 4 times as long.
    assert.ok(wholeAt < 8 * quarterAt,
      `the 200,000-key call took ${Math.round(wholeAt)} ms, the 50,000-key one ${Math.round(quarterAt)} ms`);
    for (const timing of whole) {
      const meanwhile = timing.trivial.filter((t) => t.beforeBig);
      assert.ok(meanwhile.length >= 1, `no trivial call was answered before the long one: ${JSON.stringify(timing.trivial)}`);
      // The call's text is taken out of its JavaScript value on the window's thread; its reading
      // runs on a worker, so no trivial call waits for most of the long call.
      const longest = Math.max(...timing.trivial.map((t) => t.took));
      assert.ok(longest < 0.75 * timing.bigAt,
        `a trivial call waited ${Math.round(longest)} ms of the long call's ${Math.round(timing.bigAt)} ms`);
    }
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
