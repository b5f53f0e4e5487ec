// The shell around the page: its own operations and their grants, the window's limits, events
// to the page, dialogs, links, navigation and the page's persistent storage.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import {
  isolatedXdg,
  makeTempDir,
  programPath,
  removeQuietly,
  runProgramDirectly,
  sleep,
  startProgram,
  waitFor,
} from './support/program.js';

// A stand-in default browser and mail program that writes each address it is given to a file.
function fakeDefaultPrograms(root) {
  const xdg = isolatedXdg(root);
  const opened = join(root, 'opened.txt');
  const script = join(root, 'fake-open.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(xdg.XDG_DATA_HOME, 'applications'), { recursive: true });
  mkdirSync(xdg.XDG_CONFIG_HOME, { recursive: true });
  const schemes = ['http', 'https', 'mailto', 'tel'].map((s) => `x-scheme-handler/${s}`);
  writeFileSync(
    join(xdg.XDG_DATA_HOME, 'applications', 'fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake opener\nExec=${script} %u\nMimeType=${schemes.join(';')};\n`,
  );
  writeFileSync(
    join(xdg.XDG_CONFIG_HOME, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `${s}=fake-open.desktop`).join('\n')}\n`,
  );
  return { env: xdg, opened: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []) };
}

// What the stand-in programs were given once every one the program started so far has written
// it: none of them runs below the program.
async function openedSoFar(app, defaults) {
  const settled = await waitFor(() => app.processesBelow().every((command) => !command.includes('fake-open.sh')),
    { timeoutMs: 30000 });
  assert.ok(settled, 'a stand-in program still runs');
  return defaults.opened();
}

// A change of the window that the page may ask for, made and then undone. The window manager and
// the window carry out requests in the order they come, so once it is undone, whatever was asked
// of the window before it is in place too.
async function windowChangedAndBack(app) {
  const sizeIs = async ({ width, height }) => {
    const size = (await app.invoke('shell:window.inner_size', {})).value;
    return size.width === width && size.height === height;
  };
  const maximizedIs = async (value) => (await app.invoke('shell:window.is_maximized', {})).value === value;
  const size = (await app.invoke('shell:window.inner_size', {})).value;
  if (await maximizedIs(true)) {
    await app.invoke('shell:window.unmaximize', {});
    assert.ok(await waitFor(async () => (await maximizedIs(false)) && !(await sizeIs(size))), 'the window left its maximized state');
    await app.invoke('shell:window.maximize', {});
    assert.ok(await waitFor(async () => (await maximizedIs(true)) && (await sizeIs(size))), 'the window is maximized again');
    return;
  }
  const larger = { width: size.width + 40, height: size.height + 30 };
  for (const step of [larger, size]) {
    await app.invoke('shell:window.set_size', step);
    assert.ok(await waitFor(() => sizeIs(step)), `the window took ${step.width}×${step.height}`);
  }
}

test('without a display the program ends with status 101 and one line on standard error', () => {
  for (const display of [undefined, ':4242']) {
    const env = { ...process.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    if (display) env.DISPLAY = display;
    const result = runProgramDirectly({ env });
    assert.equal(result.status, 101, `DISPLAY=${display}`);
    assert.match(result.stderr, /^error while running the application: cannot open display[^\n]*\n$/);
  }
});

describe('the shell of the running program', () => {
  let app;
  let root;
  let defaults;
  before(async () => {
    root = makeTempDir();
    defaults = fakeDefaultPrograms(root);
    app = await startProgram({ env: defaults.env });
  });
  after(async () => {
    await app?.close();
    removeQuietly(root);
  });

  test('the version query answers the configured version', async () => {
    assert.deepEqual(await app.invoke('shell:app.version'), { ok: true, value: '0.1.7' });
    assert.deepEqual(await app.invoke('shell:app.name', {}), { ok: true, value: 'Tessaly' });
    assert.deepEqual(await app.invoke('shell:window.title', {}), { ok: true, value: 'Tessaly' });
  });

  test('operations the page is not granted are refused by name and leave the window as it was', async () => {
    const before = windowGeometry(app);
    const refused = [
      ['shell:window.set_title', { title: 'changed' }],
      ['shell:window.minimize', {}],
      ['shell:window.unminimize', {}],
      ['shell:window.close', {}],
      ['shell:window.set_position', { x: 5, y: 5 }],
      ['shell:window.set_min_size', { width: 200, height: 200 }],
      ['shell:window.set_max_size', { width: 1150, height: 750 }],
      ['shell:window.set_decorations', { decorations: false }],
      ['shell:window.set_fullscreen', { fullscreen: true }],
      ['shell:window.set_always_on_top', { alwaysOnTop: true }],
      ['shell:window.hide', {}],
      ['shell:window.show', {}],
      ['shell:window.set_focus', {}],
      ['shell:window.start_dragging', {}],
    ];
    for (const [op, args] of refused) {
      assert.deepEqual(await app.invoke(op, args), {
        ok: false,
        error: `Command ${op} not allowed by ACL`,
        errorType: 'string',
      });
    }
    await windowChangedAndBack(app);
    assert.deepEqual(app.windowTitles(), ['Tessaly']);
    assert.deepEqual(windowGeometry(app), before);
  });

  test('the file-system plug-in grants no path', async () => {
    for (const [op, path] of [
      ['shell:fs.read_text_file', '/etc/hostname'],
      ['shell:fs.exists', '/'],
      ['shell:fs.read_dir', root],
    ]) {
      assert.deepEqual(await app.invoke(op, { path }), {
        ok: false,
        error: `forbidden path: ${path}`,
        errorType: 'string',
      });
    }
  });

  test('bytes sent in place of an argument object are refused by the argument readers', async () => {
    const answer = await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__orvaneHost.invoke('log_error', new Uint8Array([120])).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`);
    assert.deepEqual(answer, {
      ok: false,
      error:
        'invalid args `message` for command `log_error`: command log_error expected a value for key message but the IPC call used a bytes payload',
    });
  });

  test('a lone UTF-16 surrogate in a call reads as U+FFFD wherever it stands', async () => {
    const lines = () => app.stderr().split('\n');
    // Each message is sent with lone surrogates and logged with U+FFFD in their place.
    const cases = [
      ['lone high \uD800 inside', 'lone high \uFFFD inside'],
      ['lone low \uDC00 and high at the end \uDBFF', 'lone low \uFFFD and high at the end \uFFFD'],
      ['reversed \uDE00\uD83D pair', 'reversed \uFFFD\uFFFD pair'],
      ['a real pair \uD83D\uDE00 stays', 'a real pair \u{1F600} stays'],
    ];
    for (const [sent, logged] of cases) {
      assert.deepEqual(await app.invoke('log_error', { message: sent }), { ok: true, value: null }, logged);
      assert.ok(await waitFor(() => lines().includes(`[FRONTEND ERROR] ${logged}`)), logged);
    }
    // Unescaped, straight into the channel (the host library escapes them).
    const raw = await app.driver.executeAsyncScript(`const done = arguments[0];
      const text = '{"cmd":"log_error","args":{"message":"raw \uDBFF and \uDC00 end"}}';
      window.webkit.messageHandlers.orvane.postMessage(text).then((v) => done(String(v)), (e) => done(e.message));`);
    assert.equal(raw, '{"ok":true,"value":null}');
    assert.ok(await waitFor(() => lines().includes('[FRONTEND ERROR] raw \uFFFD and \uFFFD end')));
    // In a key that no command reads, in the name of a key that is read, in the command's name.
    assert.deepEqual(await app.invoke('log_error', { message: 'extra key', ['x\uDC00']: 1 }), { ok: true, value: null });
    assert.match(
      (await app.invoke('log_error', { ['message\uD800']: 'x' })).error,
      /^invalid args `message` for command `log_error`: command log_error missing required key message$/,
    );
    assert.equal((await app.invoke('log_error\uD800', { message: 'x' })).error, 'Command log_error\uFFFD not found');
    // A path with one names a file that does not exist: the command answers its own failure.
    const renamed = await app.invoke('rename_media_file_cmd', { path: join(root, 'clip\uD800.mp4'), newStem: 'b' });
    assert.equal(renamed.ok, true);
    assert.equal(renamed.value.success, false);
  });

  test('an unknown shell operation is an unknown command', async () => {
    assert.equal((await app.invoke('shell:window.fly', {})).error, 'Command shell:window.fly not found');
    assert.equal((await app.invoke('Log_error', { message: 'x' })).error, 'Command Log_error not found');
  });

  test('the window cannot be made smaller than 1100 by 700, and takes a larger size', async () => {
    await app.invoke('shell:window.unmaximize', {});
    await waitFor(async () => (await app.invoke('shell:window.is_maximized', {})).value === false);
    assert.deepEqual(await app.invoke('shell:window.set_size', { width: 800, height: 500 }), { ok: true, value: null });
    const small = await waitFor(async () => {
      const size = (await app.invoke('shell:window.inner_size', {})).value;
      return size.width === 1100 && size.height === 700 && size;
    });
    assert.deepEqual(small, { width: 1100, height: 700 });
    await app.invoke('shell:window.set_size', { width: 1300, height: 900 });
    const large = await waitFor(async () => {
      const size = (await app.invoke('shell:window.inner_size', {})).value;
      return size.width === 1300 && size.height === 900 && size;
    });
    assert.deepEqual(large, { width: 1300, height: 900 });
  });

  test('maximize works with the window manager and is reported', async () => {
    await app.invoke('shell:window.maximize', {});
    assert.ok(await waitFor(async () => (await app.invoke('shell:window.is_maximized', {})).value === true));
    await app.invoke('shell:window.unmaximize', {});
    assert.ok(await waitFor(async () => (await app.invoke('shell:window.is_maximized', {})).value === false));
  });

  test('resize events reach the page with the new size', async () => {
    await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__resizes = [];
      window.__orvaneHost.listen('orvane://resize', (e) => window.__resizes.push(e.payload)).then(() => done());`);
    await app.invoke('shell:window.set_size', { width: 1210, height: 810 });
    const seen = await waitFor(() =>
      app.driver.executeScript(
        'return window.__resizes.find((s) => s.width === 1210 && s.height === 810) || null',
      ),
    );
    assert.deepEqual(seen, { width: 1210, height: 810 });
  });

  // Maximized and at once unmaximized: both sizes can reach the shell before they settle, and the
  // window ends at the size the page was last told. A page that saw the maximized size meanwhile
  // must still be told the size the window came back to.
  test('a window maximized and at once brought back is still reported at its size', async () => {
    await app.driver.executeAsyncScript(`const done = arguments[0];
      window.__backResizes = [];
      window.__orvaneHost.listen('orvane://resize', (e) => window.__backResizes.push(e.payload)).then(() => done());`);
    await app.invoke('shell:window.set_size', { width: 1230, height: 820 });
    const back = { width: 1230, height: 820 };
    const lastResize = () => app.driver.executeScript('return window.__backResizes.at(-1) ?? null');
    const isBack = (size) => size !== null && size.width === back.width && size.height === back.height;
    assert.ok(
      await waitFor(async () => isBack(await lastResize())),
      'the page was told 1230×820',
    );
    const seen = await app.driver.executeAsyncScript(`const done = arguments[0];
      const host = window.__orvaneHost;
      window.__backResizes = [];
      (async () => {
        await host.invoke('shell:window.maximize', {});
        const end = Date.now() + 15000;
        while (Date.now() < end) {
          const size = await host.invoke('shell:window.inner_size', {});
          if (size.width !== ${back.width}) {
            await host.invoke('shell:window.unmaximize', {});
            return size;
          }
        }
        return null;
      })().then(done, (e) => done(String(e)));`);
    assert.ok(seen && seen.width > back.width, `the page saw the maximized size: ${JSON.stringify(seen)}`);
    let last;
    const told = await waitFor(async () => {
      const size = (await app.invoke('shell:window.inner_size', {})).value;
      last = await lastResize();
      return isBack(size) && isBack(last);
    }, { timeoutMs: 15000 });
    assert.ok(told, `the page was told the size the window came back to; its last resize: ${JSON.stringify(last)}`);
  });

  test('listen resolves an unlisten function, deliver reaches listeners until then', async () => {
    const got = await app.driver.executeAsyncScript(`const done = arguments[0];
      const seen = [];
      window.__orvaneHost.listen('probe', (e) => seen.push(e)).then((unlisten) => {
        window.__orvaneHost.deliver('probe', { n: 1 });
        window.__orvaneHost.deliver('other', { n: 2 });
        unlisten();
        window.__orvaneHost.deliver('probe', { n: 3 });
        done({ kind: typeof unlisten, seen });
      });`);
    assert.deepEqual(got, { kind: 'function', seen: [{ event: 'probe', payload: { n: 1 } }] });
  });

  test('the view never leaves the page', async () => {
    const start = await app.driver.getCurrentUrl();
    // The navigation starts from a timer of the page's; one set after it runs after it has asked
    // the shell, and a page call made then is handled after that question.
    await app.driver.executeScript(`window.__navigationAsked = false;
      window.location.href = 'https://example.invalid/elsewhere';
      setTimeout(() => { window.__navigationAsked = true; }, 0);`);
    assert.ok(await waitFor(() => app.driver.executeScript('return window.__navigationAsked')), 'the navigation started');
    assert.equal((await app.invoke('shell:app.version', {})).ok, true);
    assert.equal(await app.driver.getCurrentUrl(), start);
    assert.ok(!(await openedSoFar(app, defaults)).some((u) => u.includes('example.invalid')), 'a script navigation opens nothing');
  });

  test('a link with target _blank opens in the default program and the view stays', async () => {
    const start = await app.driver.getCurrentUrl();
    await app.driver.executeScript(`
      for (const [id, href, target] of [['ext', 'https://example.com/credits', '_blank'],
                                        ['mail', 'mailto:someone@example.com', '_blank'],
                                        ['local', 'file:///etc/hostname', '_blank']]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style = 'position:fixed;top:0;left:0;z-index:99999';
        document.body.appendChild(a);
      }`);
    for (const id of ['ext', 'mail', 'local']) {
      await app.driver.executeScript(`document.getElementById('${id}').click()`);
    }
    const opened = await waitFor(() => defaults.opened().length >= 2 && defaults.opened());
    // A page call reaches the shell after the clicks' own requests, so their openings were
    // started before its opening.
    const barrier = 'https://example.com/after-the-links';
    assert.deepEqual(await app.invoke('shell:opener.open_url', { url: barrier }), { ok: true, value: null });
    assert.ok(await waitFor(() => defaults.opened().includes(barrier)), 'the page call opened its address');
    const all = await openedSoFar(app, defaults);
    assert.deepEqual(all.filter((u) => u !== barrier), ['https://example.com/credits', 'mailto:someone@example.com']);
    assert.equal(all.filter((u) => u === barrier).length, 1);
    assert.ok(opened);
    assert.equal(await app.driver.getCurrentUrl(), start);
  });

  test('the opener takes a scheme in any letter case and still refuses what its grants do not name', async () => {
    const before = defaults.opened().length;
    for (const url of ['HTTPS://example.com/Upper', 'Mailto:someone@example.com', 'hTTp://example.com/mixed']) {
      assert.deepEqual(await app.invoke('shell:opener.open_url', { url }), { ok: true, value: null }, url);
    }
    for (const url of ['FILE:///etc/hostname', 'Ftp://example.com/', 'HTTPS:example']) {
      assert.deepEqual(
        await app.invoke('shell:opener.open_url', { url }),
        { ok: false, error: `Not allowed to open url ${url}`, errorType: 'string' },
        url,
      );
    }
    const opened = await waitFor(() => defaults.opened().length >= before + 3 && defaults.opened().slice(before));
    assert.deepEqual(opened, ['https://example.com/Upper', 'mailto:someone@example.com', 'http://example.com/mixed']);
    // Each call is answered once its opening has started (a refused one starts none).
    assert.equal((await openedSoFar(app, defaults)).length, before + 3);
  });

  test('alert shows a native message box and returns at once; confirm answers the choice', async () => {
    const [main] = app.windowIds();
    const began = Date.now();
    await app.driver.executeScript("window.alert('hello from the page')");
    assert.ok(Date.now() - began < 2000);
    const titles = await waitFor(() => app.windowTitles().length === 2 && app.windowTitles());
    assert.deepEqual(titles, ['Tessaly', 'Tessaly']);
    closeDialog(app, main);
    assert.ok(await waitFor(() => app.windowIds().length === 1));

    await app.driver.executeScript(`window.__confirmAnswer = 'pending';
      window.confirm('go on?').then((v) => { window.__confirmAnswer = v; }, (e) => { window.__confirmAnswer = 'rejected: ' + e; });`);
    assert.ok(await waitFor(() => app.windowIds().length === 2));
    assert.equal(await app.driver.executeScript('return window.__confirmAnswer'), 'pending');
    closeDialog(app, main);
    const choice = await waitFor(async () => {
      const v = await app.driver.executeScript('return window.__confirmAnswer');
      return v !== 'pending' && { v };
    });
    assert.deepEqual(choice, { v: false });
  });
});

// Where the program's one window stands and how large it is, as the window manager reports it.
function windowGeometry(app) {
  const [id] = app.windowIds();
  return spawnSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' }).stdout.replace(/^Window \d+\n/, '');
}

// Escape closes a GTK dialog, which answers "no".
function closeDialog(app, mainWindow) {
  const dialog = app.windowIds().find((id) => id !== mainWindow);
  assert.ok(dialog, 'a dialog is open');
  spawnSync('xdotool', ['windowactivate', '--sync', dialog]);
  // Real key presses (XTEST): GTK ignores the synthetic events of xdotool key --window.
  spawnSync('xdotool', ['key', 'Escape']);
}

test('the page keeps its local storage across restarts, under the data folder', async () => {
  const root = makeTempDir();
  const env = isolatedXdg(root);
  const first = await startProgram({ env });
  await first.driver.executeScript("localStorage.setItem('orvane-e2e.probe', 'kept')");
  await first.close({ keep: true });
  assert.ok(existsSync(join(env.XDG_DATA_HOME, 'com.pelmora.orvane-tool')));
  const second = await startProgram({ env });
  try {
    assert.equal(await second.driver.executeScript("return localStorage.getItem('orvane-e2e.probe')"), 'kept');
  } finally {
    await second.close();
    removeQuietly(root);
  }
});

// A first start has no stored window size, so the page maximizes the window some time after it
// shows: wait for that, then unmaximize, so a later size or position is the test's own.
async function undoFirstStartMaximize(app) {
  const maximized = await waitFor(async () => (await app.invoke('shell:window.is_maximized', {})).value === true);
  assert.ok(maximized, "the page's start-up did not maximize the window");
  assert.deepEqual(await app.invoke('shell:window.unmaximize', {}), { ok: true, value: null });
  const restored = await waitFor(async () => (await app.invoke('shell:window.is_maximized', {})).value === false);
  assert.ok(restored, 'the window stays maximized');
}

// A wrapper that starts the program with some of its standard streams closed, as a launcher
// that runs it with `2>&-` does.
function programWithClosedStreams(dir, redirections) {
  const wrapper = join(dir, 'closed-streams.sh');
  writeFileSync(wrapper, `#!/bin/sh\nexec '${programPath}' "$@" ${redirections}\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

// Resolves the call's answer, or 'no answer' when none comes within `ms`.
function answerWithin(promise, ms) {
  return Promise.race([promise, sleep(ms).then(() => 'no answer')]);
}

test('started with standard streams closed, a log_error line does not reach the window and the window goes on', async () => {
  for (const redirections of ['2>&-', '0<&- 1>&- 2>&-']) {
    const dir = makeTempDir();
    const app = await startProgram({ binary: programWithClosedStreams(dir, redirections) });
    try {
      const closed = [...redirections.matchAll(/(\d)[<>]&-/g)].map((m) => Number(m[1]));
      for (const fd of closed) {
        assert.equal(readlinkSync(`/proc/${app.pid()}/fd/${fd}`), '/dev/null', `${redirections}: descriptor ${fd}`);
      }
      assert.deepEqual(await app.invoke('log_error', { message: 'x'.repeat(64) }), { ok: true, value: null });
      // The window still talks to the display: a resize is carried out and read back.
      await undoFirstStartMaximize(app);
      assert.deepEqual(await app.invoke('shell:window.set_size', { width: 1210, height: 770 }), { ok: true, value: null });
      const size = await waitFor(async () => {
        const answer = await answerWithin(app.invoke('shell:window.inner_size', {}), 5000);
        return answer === 'no answer' || (answer.value?.width === 1210 && answer.value?.height === 770) ? answer : null;
      });
      assert.deepEqual(size, { ok: true, value: { width: 1210, height: 770 } }, redirections);
    } finally {
      await app.close();
      removeQuietly(dir);
    }
  }
});

// The window's state atoms as the window manager holds them (_NET_WM_STATE_FULLSCREEN and the like).
function windowStates(app) {
  const [id] = app.windowIds();
  return spawnSync('xprop', ['-id', id, '_NET_WM_STATE'], { encoding: 'utf8' }).stdout.trim();
}

test("the page's own script cannot close, move, resize or fill the screen with its window", async () => {
  const app = await startProgram();
  try {
    await undoFirstStartMaximize(app);
    // The X server and the window both hold the restored size (the state flag changes first).
    const restored = await waitFor(async () => {
      const size = (await app.invoke('shell:window.inner_size', {})).value;
      return size.width < 1900 && windowGeometry(app).includes(`Geometry: ${size.width}x${size.height}`);
    });
    assert.ok(restored, `the window did not take its restored size: ${windowGeometry(app)}`);
    const before = windowGeometry(app);

    await app.driver.executeScript(`window.moveTo(10, 10); window.moveBy(40, 40);
      window.resizeTo(1150, 750); window.resizeBy(-20, -20);`);
    // The page's requests reach the shell before the page calls made after them.
    await windowChangedAndBack(app);
    assert.deepEqual(windowGeometry(app), before, 'moveTo, moveBy, resizeTo, resizeBy');
    // A child frame's own functions, called on the top window.
    await app.driver.executeScript(`const frame = document.createElement('iframe');
      document.body.appendChild(frame);
      frame.contentWindow.moveTo.call(window, 10, 10);
      frame.contentWindow.resizeTo.call(window, 1150, 750);
      frame.contentWindow.close.call(window);`);
    await windowChangedAndBack(app);
    assert.deepEqual(windowGeometry(app), before, "a child frame's moveTo, resizeTo and close");

    // requestFullscreen needs the user's click: a real one, from another X client.
    await app.driver.executeScript(`const b = document.createElement('button');
      b.id = 'go-fullscreen'; b.textContent = 'full screen';
      b.style = 'position:fixed;top:0;left:0;width:200px;height:80px;z-index:99999';
      window.__fullscreen = 'not asked';
      b.onclick = () => {
        if (!document.documentElement.requestFullscreen) { window.__fullscreen = 'no such call'; return; }
        document.documentElement.requestFullscreen().then(() => { window.__fullscreen = 'granted'; },
          (e) => { window.__fullscreen = 'refused: ' + e; });
      };
      document.body.appendChild(b);`);
    const [id] = app.windowIds();
    spawnSync('xdotool', ['windowactivate', '--sync', id]);
    spawnSync('xdotool', ['mousemove', '--window', id, '100', '40', 'click', '1']);
    const asked = await waitFor(async () => {
      const v = await app.driver.executeScript('return window.__fullscreen');
      return v !== 'not asked' && v;
    });
    await windowChangedAndBack(app);
    assert.notEqual(asked, 'granted');
    assert.ok(asked, 'the click reached the button');
    assert.doesNotMatch(windowStates(app), /FULLSCREEN/);
    assert.deepEqual(windowGeometry(app), before, 'requestFullscreen');

    await app.driver.executeScript('window.close()');
    await windowChangedAndBack(app);
    assert.equal(app.windowIds().length, 1, 'window.close() leaves the window');
    assert.deepEqual(await app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' });

    // The granted operations still change the window.
    await app.invoke('shell:window.set_size', { width: 1230, height: 790 });
    const resized = await waitFor(async () => {
      const size = (await app.invoke('shell:window.inner_size', {})).value;
      return size.width === 1230 && size.height === 790 && size;
    });
    assert.ok(resized, 'set_size still resizes');
  } finally {
    await app.close();
  }
});
