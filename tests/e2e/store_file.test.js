// Store files of authorized folders that are no store, in the real program: one with a field of
// the wrong type (its folders are gone from the answer, so the page's log says so, and the file
// is kept aside by the next authorization), and a FIFO or a 50 MB file in its place (refused at
// once: the window goes on answering, and the page's log says the store could not be read).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';

// The page's log entries, in order: [level, text].
async function pageLog(app) {
  return app.driver.executeScript(`return [...document.querySelectorAll('.log-list .message')].map((m) =>
    [m.classList.contains('warn') ? 'warn' : m.classList.contains('err') ? 'error' : 'info', m.textContent]);`);
}

// A program started on fresh folders whose configuration folder holds the store made by `make`.
async function startWithStore(make) {
  const root = makeTempDir();
  const xdg = isolatedXdg(root);
  const folder = join(root, 'out');
  mkdirSync(folder);
  const configDir = join(xdg.XDG_CONFIG_HOME, 'com.pelmora.orvane-tool');
  mkdirSync(configDir, { recursive: true });
  const storeFile = join(configDir, 'output_authorization.json');
  make(storeFile, folder);
  const app = await startProgram({ env: xdg });
  return { root, folder, storeFile, app };
}

describe('a store file whose last selection is a number', () => {
  let run;
  let stored;
  before(async () => {
    run = await startWithStore((storeFile, folder) => {
      stored = JSON.stringify({ authorized_directories: [folder], last_selected_directory: 5 });
      writeFileSync(storeFile, stored);
    });
  });
  after(async () => {
    await run?.app?.close();
    removeQuietly(run?.root);
  });

  test('the page logs that the authorized folders could not be read, and the next authorization keeps the file aside', async () => {
    const { app, storeFile, folder } = run;
    const warning = `${storeFile} 不是有效的授权配置（"last_selected_directory" is neither a text nor null），`
      + `其中的目录均未读取；该文件原样保留，下次授权时改名为 ${storeFile}.unreadable 保留`;
    const line = ['warn', `已授权的输出目录无法读取：${warning}`];
    assert.ok(await waitFor(async () => (await pageLog(app)).some(([level, text]) => level === line[0] && text === line[1])),
      `the page's log: ${JSON.stringify(await pageLog(app))}`);
    assert.equal(readFileSync(storeFile, 'utf8'), stored);

    const authorized = await app.invoke('authorize_output_directory_cmd', { path: folder });
    assert.deepEqual(authorized.value, { success: true, message: '目录已授权并持久化', authorized_path: folder });
    assert.equal(readFileSync(`${storeFile}.unreadable`, 'utf8'), stored);
    assert.deepEqual(JSON.parse(readFileSync(storeFile, 'utf8')),
      { authorized_directories: [folder], last_selected_directory: folder });
    assert.deepEqual(await app.invoke('get_output_authorization_cmd', {}), {
      ok: true,
      value: { success: true, message: 'ok', authorized_directories: [folder], last_selected_directory: folder },
    });
  });
});

// Files a read on the window's thread would wait on, or take long over.
const stallingStores = [
  {
    name: 'a FIFO in place of the store file',
    make: (storeFile) => assert.equal(spawnSync('mkfifo', [storeFile]).status, 0),
    reason: 'the file is not a regular file but a FIFO, socket or device',
  },
  {
    name: 'a 50 MB store file',
    make: (storeFile, folder) => {
      const entry = `${JSON.stringify(folder)},`;
      writeFileSync(storeFile, `{"authorized_directories":[${entry.repeat(Math.ceil((50 << 20) / entry.length))}${JSON.stringify(folder)}]}`);
    },
    reason: 'the file is larger than 1048576 bytes',
  },
];

for (const { name, make, reason } of stallingStores) {
  describe(name, () => {
    let run;
    before(async () => {
      run = await startWithStore(make);
    });
    after(async () => {
      await run?.app?.close();
      removeQuietly(run?.root);
    });

    test('is refused at once: the store call and a trivial call after it are answered, and the page says why', async (t) => {
      const { app } = run;
      const message = `读取授权配置失败: ${reason}`;
      assert.ok(await waitFor(async () => (await pageLog(app)).some(([level, text]) =>
        level === 'warn' && text === `读取目录授权配置失败：${message}`)), `the page's log: ${JSON.stringify(await pageLog(app))}`);
      // Both calls are sent at once; the trivial one is delivered after the store's on the same
      // thread, so its answer waits for the store's call to end.
      const timing = await app.driver.executeAsyncScript(`const done = arguments[0];
        const host = window.__orvaneHost;
        const started = performance.now();
        const store = host.invoke('get_output_authorization_cmd', {});
        const trivial = host.invoke('shell:app.version', {}).then(() => performance.now() - started);
        Promise.all([store, trivial]).then(([answer, took]) => done({ answer, took }), (e) => done({ error: String(e) }));`);
      assert.deepEqual(timing.answer, { success: false, message, authorized_directories: [], last_selected_directory: null });
      t.diagnostic(`the trivial call was answered after ${Math.round(timing.took)} ms`);
      assert.ok(timing.took < 1000, `the trivial call was answered after ${Math.round(timing.took)} ms`);
      assert.ok(app.pid(), 'the program runs');
    });
  });
}
