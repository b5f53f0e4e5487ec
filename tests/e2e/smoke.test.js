// The first look at the real program: its window, its page, and the page-call bridge answering
// a command, an unknown name and an argument of the wrong type.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startProgram, waitFor } from './support/program.js';

describe('the program starts with its window and page', () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => {
    await app?.close();
  });

  test('the window is titled "Tessaly"', async () => {
    const titles = await waitFor(() => app.windowTitles().length > 0 && app.windowTitles());
    assert.deepEqual(titles, ['Tessaly']);
    assert.equal(await app.driver.getTitle(), 'Tessaly');
  });

  test('the page shows the brand and the version', async () => {
    const text = await waitFor(async () => {
      const body = await app.driver.executeScript('return document.body ? document.body.innerText : ""');
      return body.includes('Orvane Studio') && body.includes('v0.1.7') && body;
    });
    assert.ok(text, 'the page shows "Orvane Studio" and "v0.1.7"');
  });

  test('the page is served from orvane://localhost/', async () => {
    assert.match(await app.driver.getCurrentUrl(), /^orvane:\/\/localhost\//);
  });

  test('log_error resolves null and writes its line to standard error', async () => {
    const answer = await app.invoke('log_error', { message: 'x' });
    assert.deepEqual(answer, { ok: true, value: null });
    const seen = await waitFor(() => app.stderr().split('\n').includes('[FRONTEND ERROR] x'));
    assert.ok(seen, `stderr was: ${app.stderr()}`);
  });

  test('an unknown command is rejected with its name, as plain text', async () => {
    const answer = await app.invoke('nope', {});
    assert.deepEqual(answer, { ok: false, error: 'Command nope not found', errorType: 'string' });
  });

  test('a message that is not text is rejected naming the key and the command, and nothing is logged', async () => {
    const before = app.stderr();
    const answer = await app.invoke('log_error', { message: 5 });
    assert.equal(answer.ok, false);
    assert.equal(answer.errorType, 'string');
    assert.ok(
      answer.error.startsWith('invalid args `message` for command `log_error`: '),
      `rejection was: ${answer.error}`,
    );
    // A later call's line proves the stream has been read past the rejected one.
    await app.invoke('log_error', { message: 'marker after 5' });
    await waitFor(() => app.stderr().includes('[FRONTEND ERROR] marker after 5'));
    const written = app.stderr().slice(before.length);
    assert.ok(!written.includes('[FRONTEND ERROR] 5'), `stderr got: ${written}`);
  });
});

describe('answers keep the order of their keys', () => {
  test('a record reaches the page with its keys in the order the program wrote them', async () => {
    const app = await startProgram();
    try {
      const answer = await app.invoke('shell:window.inner_size', {});
      assert.deepEqual(Object.keys(answer.value), ['width', 'height']);
      const inPage = await app.driver.executeAsyncScript(`const done = arguments[0];
        window.__orvaneHost.invoke('get_output_authorization_cmd', {}).then(
          (v) => done(Object.keys(v).join(',')), (e) => done('rejected: ' + e));`);
      assert.equal(inPage, 'success,message,authorized_directories,last_selected_directory');
    } finally {
      await app.close();
    }
  });
});
