// What the page keeps between runs, in the real window: the settings and the window's size and
// maximized state survive a restart of the program on the same data folder, and a stored size no
// screen can hold never reaches the window as it stands.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Key, By } from 'selenium-webdriver';
import { xdotool } from './support/drag.js';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';
import { startValues } from '../../ui/src/lib/settings_table.js';

const SETTINGS_KEY = 'orvane-tool.settings.v1';
const WINDOW_KEY = 'orvane-tool.window-state.v1';
// The program's configured start size and the virtual screen of run.sh.
const START_SIZE = { width: 1280, height: 820 };
const SCREEN = { width: 1920, height: 1080 };
// How long the window keeper waits after a resize before asking again whether the window is
// maximized (MAXIMIZED_SETTLE_MS of ui/src/lib/window_state.ts).
const KEEPER_SETTLE_MS = 500;

// Watches the window keeper from inside the page: the settle timers it has pending, the
// is_maximized calls of the page's own still unanswered (the test's calls are marked and not
// counted), and the last size the page was told of (at first the window's size then). It sees
// what starts after it is put in.
const WATCH_KEEPER = `
  const done = arguments[0];
  const keeper = window.__keeper = { timers: new Set(), calls: 0, testCall: false, lastResize: null };
  const setTimeout = window.setTimeout;
  const clearTimeout = window.clearTimeout;
  window.setTimeout = function (callback, ms, ...rest) {
    if (ms !== ${KEEPER_SETTLE_MS} || typeof callback !== 'function') return setTimeout.call(this, callback, ms, ...rest);
    const handle = setTimeout.call(this, (...values) => { keeper.timers.delete(handle); callback(...values); }, ms, ...rest);
    keeper.timers.add(handle);
    return handle;
  };
  window.clearTimeout = function (handle) {
    keeper.timers.delete(handle);
    return clearTimeout.call(this, handle);
  };
  // The page's bridge looks the channel's postMessage up at each call.
  const channel = window.webkit.messageHandlers.orvane;
  const post = channel.postMessage;
  channel.postMessage = function (text) {
    const answer = post.call(this, text);
    if (!keeper.testCall && JSON.parse(text).cmd === 'shell:window.is_maximized') {
      keeper.calls += 1;
      Promise.resolve(answer).finally(() => { keeper.calls -= 1; }).catch(() => {});
    }
    return answer;
  };
  window.__orvaneHost.listen('orvane://resize', (e) => { keeper.lastResize = e.payload; });
  window.__orvaneHost.invoke('shell:window.inner_size', {}).then((size) => {
    if (keeper.lastResize === null) keeper.lastResize = size;
    done();
  });`;

// The page's own start values, from the table the page is built from.
const DEFAULT_SETTINGS = startValues();

// Starts the program on the data folders of `root` and waits until the page is shown: its
// start-up (settings load, window restore begun) runs in the same task as its first drawing.
async function startOn(root) {
  const app = await startProgram({ env: isolatedXdg(root) });
  const shown = await waitFor(() =>
    app.driver.executeScript("return !!document.querySelector('.log-panel') && !!document.querySelector('.stage-configure')"),
  );
  assert.ok(shown, 'the page is shown');
  await app.driver.executeAsyncScript(WATCH_KEEPER);
  return app;
}

// Puts `text` into the entry `key` and keeps it there until the program closes: the running
// page's own saves would otherwise replace it.
const plant = (app, key, text) =>
  app.driver.executeScript(
    `const [key, text] = arguments;
    const setItem = Storage.prototype.setItem;
    setItem.call(localStorage, key, text);
    Storage.prototype.setItem = function (k, v) { if (k !== key) setItem.call(this, k, v); };
    return localStorage.getItem(key);`,
    key,
    text,
  );

const stored = (app, key) => app.driver.executeScript('return localStorage.getItem(arguments[0])', key);
const storedRecord = async (app) => JSON.parse((await stored(app, WINDOW_KEY)) ?? 'null');
// A shell call of the test's own, marked so that the keeper's watch does not count it.
const shellValue = async (app, cmd) => JSON.parse(await app.driver.executeAsyncScript(`const [cmd, done] = arguments;
  const keeper = window.__keeper;
  if (keeper) keeper.testCall = true;
  let answer;
  try {
    answer = window.__orvaneHost.invoke(cmd, {});
  } finally {
    if (keeper) keeper.testCall = false;
  }
  answer.then((value) => done(JSON.stringify(value ?? null)), () => done('null'));`, cmd));
const isMaximized = (app) => shellValue(app, 'shell:window.is_maximized');
const innerSize = (app) => shellValue(app, 'shell:window.inner_size');

// Waits until the page has been told of the window's size `size` and the keeper has done with it:
// its settle check ran and was answered.
async function keeperSettled(app, size, what) {
  let keeper;
  const settled = await waitFor(async () => {
    keeper = await app.driver.executeScript(`const k = window.__keeper;
      return { timers: k.timers.size, calls: k.calls, lastResize: k.lastResize };`);
    const told = keeper.lastResize.width === size.width && keeper.lastResize.height === size.height;
    return told && keeper.timers === 0 && keeper.calls === 0;
  }, { timeoutMs: 15000 });
  assert.ok(settled, `${what}: the window keeper did not settle at ${JSON.stringify(size)}: ${JSON.stringify(keeper)}`);
}

// The size of the program's window as the X server holds it.
function xGeometry(app) {
  const [id] = app.windowIds();
  const match = /Geometry: (\d+)x(\d+)/.exec(xdotool('getwindowgeometry', id));
  assert.ok(match, 'the window has a geometry');
  return { width: Number(match[1]), height: Number(match[2]) };
}

function screenSized(size) {
  return size.width > SCREEN.width - 100 && size.height > SCREEN.height - 150;
}

// Waits until the window is maximized and fills the screen, or is not maximized and has `size`
// (or, without one, any size smaller than the screen): the state flag changes before the size
// does. Then it must stay so. Answers what it saw.
async function windowSettlesAt(app, { maximized, size }, what = '') {
  const wanted = JSON.stringify({ maximized, size });
  let seen;
  const reached = await waitFor(
    async () => {
      seen = { maximized: await isMaximized(app), size: await innerSize(app) };
      if (seen.maximized !== maximized) return false;
      if (size) return seen.size.width === size.width && seen.size.height === size.height;
      return screenSized(seen.size) === maximized;
    },
    { timeoutMs: 15000, intervalMs: 100 },
  );
  assert.ok(reached, `${what}: the window never became ${wanted}; last seen ${JSON.stringify(seen)}`);
  // Once the page has the size and the keeper's settle check is done, nothing the page does is
  // left to change the window.
  await keeperSettled(app, seen.size, what);
  const later = { maximized: await isMaximized(app), size: await innerSize(app) };
  assert.deepEqual(later, seen, `${what}: the window stays ${wanted}`);
  return later;
}

// Waits for the stored window record to become `expected` (a function of the record).
async function recordBecomes(app, accept, what) {
  let record;
  const ok = await waitFor(
    async () => {
      record = await storedRecord(app);
      return record !== null && accept(record);
    },
    { timeoutMs: 10000, intervalMs: 100 },
  );
  assert.ok(ok, `the stored window record never became ${what}; it is ${JSON.stringify(record)}`);
  return record;
}

// Keys that replace a short field's text: to its end, erase, type (a modifier chord would stay
// held in this driver).
const retype = (text) => [Key.END, ...Array(12).fill(Key.BACK_SPACE), text];

describe('settings survive a restart', () => {
  let root;
  before(() => {
    root = makeTempDir('orvane-e2e-settings-');
  });
  after(() => removeQuietly(root));

  // The controls this test changes, read as the page shows them.
  const readControls = (app) =>
    app.driver.executeScript(`const label = (text) => [...document.querySelectorAll('.stage-configure label')]
        .find((l) => (l.querySelector('strong, span')?.textContent ?? '').trim() === text);
      const card = (title) => [...document.querySelectorAll('.section-toggle')]
        .find((b) => b.querySelector('h3').textContent.trim() === title);
      return {
        hires: label('启用 HiRes 音频').querySelector('input').checked,
        mode: label('模式').querySelector('select').value,
        coverDuration: label('封面时长（秒）').querySelector('input').value,
        transitionShown: !!label('过渡时长（秒）'),
        filenameCard: card('命名规则').querySelector('span').textContent.trim(),
        suffix: label('文件名后缀')?.querySelector('input').value ?? null,
        logButton: document.querySelector('.log-panel .log-head button').textContent.trim(),
        logCollapsed: document.querySelector('.log-panel').classList.contains('collapsed'),
      };`);

  test('a first start stores the start values once in full', async () => {
    const app = await startOn(root);
    try {
      const text = await waitFor(() => stored(app, SETTINGS_KEY));
      assert.equal(text, JSON.stringify(DEFAULT_SETTINGS));
    } finally {
      await app.close();
    }
  });

  test('switch, select, number field, card, suffix and log panel changed on the page come back', async () => {
    const changed = {
      ...DEFAULT_SETTINGS,
      enableHiresProcessing: true,
      mode: 'hardcut',
      coverDuration: 4.5,
      fileNameSuffix: '_v2',
      sectionCollapsed: { ...DEFAULT_SETTINGS.sectionCollapsed, filename: false },
      isLogCollapsed: true,
    };
    const first = await startOn(root);
    try {
      const { driver } = first;
      const field = (text, tag) =>
        driver.findElement(By.xpath(`//label[normalize-space(span)='${text}']//${tag}`));
      // Real clicks and key presses through the window, as a user makes them.
      await driver.findElement(By.xpath("//label[contains(@class,'toggle-row')][.//strong[normalize-space()='启用 HiRes 音频']]")).click();
      await field('模式', "option[@value='hardcut']").click();
      const duration = await field('封面时长（秒）', 'input');
      await duration.click();
      await duration.sendKeys(...retype('4.5'));
      await driver.findElement(By.xpath("//button[contains(@class,'section-toggle')][normalize-space(h3)='命名规则']")).click();
      const suffix = await waitFor(async () => (await driver.findElements(By.xpath("//label[normalize-space(span)='文件名后缀']//input")))[0]);
      await suffix.click();
      await suffix.sendKeys(...retype('_v2'));
      await driver.findElement(By.css('.log-panel .log-head button')).click();

      // Saved on every change: the entry already holds all of it, byte for byte.
      await waitFor(async () => (await stored(first, SETTINGS_KEY)) === JSON.stringify(changed));
      assert.equal(await stored(first, SETTINGS_KEY), JSON.stringify(changed));
    } finally {
      await first.close();
    }

    const second = await startOn(root);
    try {
      assert.deepEqual(await readControls(second), {
        hires: true,
        mode: 'hardcut',
        coverDuration: '4.5',
        transitionShown: false,
        filenameCard: '收起',
        suffix: '_v2',
        logButton: '展开',
        logCollapsed: true,
      });
      // The start-up rewrites the entry in its normal form, which is the same text: the page's
      // effects have run once it has drawn two frames.
      await second.driver.executeAsyncScript(
        'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
      assert.equal(await stored(second, SETTINGS_KEY), JSON.stringify(changed));
    } finally {
      await second.close();
    }
  });

  test('stored text taken key by key: a card flag that is no boolean is ignored, "__proto__" stays data, bad JSON gives the start values', async () => {
    const planted =
      '{"mode":"hardcut","crf":"20","coverDuration":0,"preset":"  ","outputDirMode":5,' +
      '"sectionCollapsed":{"source":"false","output":false,"advanced":"true","__proto__":true},"unknown":1}';
    let app = await startOn(root);
    try {
      assert.equal(await plant(app, SETTINGS_KEY, planted), planted);
      await app.close();
      app = await startOn(root);
      const cards = () =>
        app.driver.executeScript(`return Object.fromEntries([...document.querySelectorAll('.section-toggle')]
          .map((b) => [b.querySelector('h3').textContent.trim(), b.querySelector('span').textContent.trim()]));`);
      assert.deepEqual(await cards(), {
        处理组合: '收起',
        '封面与 HiRes 参数': '收起',
        编码策略: '展开',
        输出目录: '收起',
        命名规则: '展开',
      });
      assert.equal(await app.driver.executeScript("return document.querySelector('.stage-configure select').value"), 'hardcut');
      // Written back at once in the normal form: only "mode" and the card flags were taken.
      const normal = {
        ...DEFAULT_SETTINGS,
        mode: 'hardcut',
        sectionCollapsed: { source: false, pipeline: false, output: false, filename: true, advanced: true },
      };
      const expected = JSON.stringify(normal).replace('"advanced":true}', '"advanced":true,"__proto__":true}');
      await waitFor(async () => (await stored(app, SETTINGS_KEY)) === expected);
      assert.equal(await stored(app, SETTINGS_KEY), expected);

      assert.equal(await plant(app, SETTINGS_KEY, '{'), '{');
      await app.close();
      app = await startOn(root);
      await waitFor(async () => (await stored(app, SETTINGS_KEY)) !== '{');
      assert.equal(await stored(app, SETTINGS_KEY), JSON.stringify(DEFAULT_SETTINGS));
    } finally {
      await app.close();
    }
  });

  test('a refused save warns on the developer console each time and tells the user once in the run log', async () => {
    const app = await startOn(root);
    try {
      const logButton = By.css('.log-panel .log-head button');
      if ((await app.driver.findElement(logButton).getText()) === '展开') await app.driver.findElement(logButton).click();
      await waitFor(() => app.driver.executeScript("return !!document.querySelector('.log-list')"));
      const before = await stored(app, SETTINGS_KEY);
      // The storage refuses the settings from now on, as a full disk or quota does.
      await app.driver.executeScript(`const key = arguments[0];
        const setItem = Storage.prototype.setItem;
        Storage.prototype.setItem = function (k, v) {
          if (k === key) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
          return setItem.call(this, k, v);
        };
        window.__warnings = [];
        const warn = console.warn;
        console.warn = (...values) => {
          window.__warnings.push(values.map((v) => (v instanceof Error ? v.name : String(v))).join(' '));
          warn.apply(console, values);
        };`, SETTINGS_KEY);
      const hires = By.xpath("//label[contains(@class,'toggle-row')][.//strong[normalize-space()='启用 HiRes 音频']]");
      await app.driver.findElement(hires).click();
      await app.driver.findElement(hires).click();
      const warnings = await waitFor(() =>
        app.driver.executeScript(`const rows = [...document.querySelectorAll('.log-list .message.warn')];
          return rows.length > 0 && rows.map((r) => r.textContent);`),
      );
      assert.deepEqual(warnings, ['设置保存失败，本次更改在重启后不会保留：The quota has been exceeded.']);
      assert.equal(await stored(app, SETTINGS_KEY), before, 'the stored settings are left as they were');
      assert.deepEqual(await app.driver.executeScript('return window.__warnings'), [
        'save settings failed QuotaExceededError',
        'save settings failed QuotaExceededError',
      ]);
    } finally {
      await app.close();
    }
  });
});

describe('the window size and maximized state survive a restart', () => {
  let root;
  before(() => {
    root = makeTempDir('orvane-e2e-window-');
  });
  after(() => removeQuietly(root));

  test('first start maximized; a window resized by the window manager comes back at its size, without drift', async () => {
    const first = await startOn(root);
    try {
      await windowSettlesAt(first, { maximized: true }, 'a first start');
      await first.invoke('shell:window.unmaximize', {});
      await windowSettlesAt(first, { maximized: false }, 'unmaximized');
      // A resize the page did not ask for: the X client request a user's drag ends in.
      xdotool('windowsize', first.windowIds()[0], 1400, 900);
      await windowSettlesAt(first, { maximized: false, size: { width: 1400, height: 900 } }, 'resized');
      await recordBecomes(first, (r) => r.width === 1400 && r.height === 900 && r.maximized === false, '1400×900');
      assert.equal(await stored(first, WINDOW_KEY), '{"width":1400,"height":900,"maximized":false}');
    } finally {
      await first.close();
    }

    // Twice: the size the page sets is the size it records, so nothing creeps from start to start.
    for (const run of [2, 3]) {
      const app = await startOn(root);
      try {
        await windowSettlesAt(app, { maximized: false, size: { width: 1400, height: 900 } }, `run ${run}`);
        assert.deepEqual(xGeometry(app), { width: 1400, height: 900 }, `run ${run}: the X window`);
        assert.equal(await stored(app, WINDOW_KEY), '{"width":1400,"height":900,"maximized":false}', `run ${run}`);
      } finally {
        await app.close();
      }
    }
  });

  test('a maximized window comes back maximized, and not as a screen-sized normal window', async () => {
    const first = await startOn(root);
    try {
      await windowSettlesAt(first, { maximized: false, size: { width: 1400, height: 900 } }, 'restored');
      await first.invoke('shell:window.maximize', {});
      const { size } = await windowSettlesAt(first, { maximized: true }, 'maximized');
      // Whatever order the size and state changes reached the page in, the flag it keeps is true
      // once the keeper's settle check has run.
      await keeperSettled(first, size, 'maximized');
      assert.deepEqual(await storedRecord(first), { ...size, maximized: true });
    } finally {
      await first.close();
    }

    const second = await startOn(root);
    try {
      const { size } = await windowSettlesAt(second, { maximized: true }, 'the next start');
      assert.deepEqual(await storedRecord(second), { ...size, maximized: true });
      // Restored by the user, it takes a normal size, not the screen's.
      await second.invoke('shell:window.unmaximize', {});
      const normal = await windowSettlesAt(second, { maximized: false }, 'unmaximized');
      assert.deepEqual(normal.size, START_SIZE);
      await recordBecomes(second, (r) => r.maximized === false, 'unmaximized');
      assert.deepEqual(await storedRecord(second), { ...START_SIZE, maximized: false });
    } finally {
      await second.close();
    }
  });
});

describe('a stored window record is checked before it reaches the window', () => {
  let root;
  before(() => {
    root = makeTempDir('orvane-e2e-window-bad-');
  });
  after(() => removeQuietly(root));

  // Each stored text, then what the next start makes of it; a maximize never follows a maximize,
  // so a record the running page replaced could not pass for the planted one.
  const cases = [
    ['fractions rounded, halves upward', '{"width":1500.6,"height":900.5,"maximized":false}', { width: 1501, height: 901 }],
    ['a width of 1e308', '{"width":1e308,"height":900,"maximized":false}', 'maximized'],
    ['fractions below one pixel: the least size', '{"width":0.2,"height":0.4,"maximized":false}', { width: 1100, height: 700 }],
    ['a width of 0', '{"width":0,"height":800,"maximized":false}', 'maximized'],
    ['too narrow: widened to the ratio', '{"width":1200,"height":1000,"maximized":false}', { width: 1350, height: 1000 }],
    ['a negative size', '{"width":-1500,"height":-900,"maximized":false}', 'maximized'],
    ['just below the least size', '{"width":1099.4,"height":699.4,"maximized":false}', { width: 1100, height: 700 }],
    ['a height of 1e308', '{"width":1400,"height":1e308,"maximized":false}', 'maximized'],
    ['exactly the ratio', '{"width":1350,"height":1000,"maximized":false}', { width: 1350, height: 1000 }],
    ['a size larger than any screen', '{"width":40000,"height":30000,"maximized":false}', 'maximized'],
  ];

  test('sizes no screen can hold maximize the window; fractions and small sizes take the rule', async () => {
    let app = await startOn(root);
    try {
      for (const [name, text, expected] of cases) {
        assert.equal(await plant(app, WINDOW_KEY, text), text);
        await app.close();
        app = await startOn(root);
        if (expected === 'maximized') {
          await windowSettlesAt(app, { maximized: true }, name);
        } else {
          await windowSettlesAt(app, { maximized: false, size: expected }, name);
          assert.deepEqual(xGeometry(app), expected, `${name}: the X window`);
        }
      }
    } finally {
      await app.close();
    }
  });
});
