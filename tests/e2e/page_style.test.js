// The page's look in the real window: the header's one breakpoint at 1280px, the fixed settings
// column and its switches, the run log's height bounds (collapsed, it still shows how many entries
// it holds), and a page that never scrolls as a whole at the window's least size.
//
// With ORVANE_SCREENSHOT_DIR set, the last test also saves screenshots of the window at
// 1280×820, 1100×700 and 1920×1080 (empty queue, filled queue, collapsed log) into that folder.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeTempDir, removeQuietly, startProgram, testBuildPath, waitFor } from './support/program.js';
import { startToolMirror } from './support/https_mirror.js';
import { ffmpeg } from './support/ffmpeg.js';

const LONG_NAME = 'a very long clip name that cannot fit its cell 一个放不进单元格的很长的视频名字';

describe("the page's look in the real window", () => {
  let mirror;
  let app;
  let work;
  const clips = [];
  const covers = [];
  const shortPair = [];

  // Sets the window's inner size and waits until the page's viewport has taken it (the start-up
  // may still be maximizing the window when this is first called: then it is asked again).
  async function setWindow(width, height) {
    const reached = await waitFor(
      async () => {
        await app.invoke('shell:window.unmaximize', {});
        await app.invoke('shell:window.set_size', { width, height });
        return waitFor(async () => {
          const size = await app.driver.executeScript('return [innerWidth, innerHeight]');
          return size[0] === width && size[1] === height;
        }, { timeoutMs: 3000 });
      },
      { timeoutMs: 30000, intervalMs: 300 },
    );
    assert.ok(reached, `the window never became ${width}×${height}`);
    // the columns' fade-in and a row's fade-in have ended
    const still = await waitFor(() => page(`return document.getAnimations().every((a) => a.playState !== 'running')`),
      { timeoutMs: 10000 });
    assert.ok(still, 'the page still animates');
  }

  const page = (script, ...args) => app.driver.executeScript(script, ...args);
  const drop = (paths) => page("window.__orvaneHost.deliver('orvane://drag-drop', { paths: arguments[0] })", paths);
  const logCount = () => page('return document.querySelectorAll(".log-list > li:not(.empty-log)").length');

  before(async () => {
    mirror = await startToolMirror();
    work = realpathSync(makeTempDir('orvane-e2e-style-'));
    const makeClip = (name, seconds) => {
      const clip = join(work, `${name}.mp4`);
      ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=160x120:rate=25:duration=${seconds}`, '-c:v', 'libx264',
        '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25', clip]);
      return clip;
    };
    const makeCover = (name) => {
      const cover = join(work, `${name}.png`);
      ffmpeg(['-f', 'lavfi', '-i', 'color=c=orange:size=160x120', '-frames:v', '1', cover]);
      return cover;
    };
    for (const name of ['春日 花园 旅行 第一集', 'city night walk', LONG_NAME]) clips.push(makeClip(name, 5));
    for (const name of ['春日 花园 旅行 第一集', 'city night walk cover']) covers.push(makeCover(name));
    // shorter than the cover it would open with: its render fails
    shortPair.push(makeClip('short take', 1), makeCover('short take'));
    // the tests' build of the program takes the mirror's copies of the tools
    app = await startProgram({ binary: testBuildPath, env: mirror.testBuildEnv });
    await waitFor(() => page('return !!document.querySelector(".app-shell .log-panel")'));
  });
  after(async () => {
    await app?.close();
    mirror?.stop();
    if (work) removeQuietly(work);
  });

  test('the header tightens at 1280px wide and keeps its full spacing at 1281px', async () => {
    const cases = [
      { width: 1281, padding: '16px 20px', gap: '16px', actionsGap: '8px' },
      { width: 1280, padding: '14px 16px', gap: '12px', actionsGap: '6px' },
      { width: 1281, padding: '16px 20px', gap: '16px', actionsGap: '8px' },
    ];
    for (const { width, ...expected } of cases) {
      await setWindow(width, 820);
      const seen = await page(`const top = getComputedStyle(document.querySelector('.topbar'));
        const actions = getComputedStyle(document.querySelector('.header-actions'));
        return { padding: top.padding, gap: top.columnGap, actionsGap: actions.columnGap };`);
      assert.deepEqual(seen, expected, `at ${width}px`);
    }
  });

  test('the settings column is 320px wide and each switch is 44×26 with its knob centred, off and on', async () => {
    for (const width of [1280, 1920]) {
      await setWindow(width, 820);
      const column = await page("return document.querySelector('.stage-configure').getBoundingClientRect().width");
      assert.equal(column, 320, `settings column at ${width}px`);
    }
    // The switch's box, its knob's place, and its colours, read for one switch in one state.
    const readSwitch = (index) =>
      page(`const input = document.querySelectorAll('.toggle-input')[arguments[0]];
        const box = input.getBoundingClientRect();
        const style = getComputedStyle(input);
        const knob = getComputedStyle(input, '::before');
        const knobTop = parseFloat(style.borderTopWidth) + parseFloat(knob.top);
        return { width: box.width, height: box.height, checked: input.checked,
          knobCentre: knobTop + parseFloat(knob.height) / 2, knobWidth: knob.width,
          knobShift: knob.transform, track: style.backgroundColor, border: style.borderTopColor };`, index);
    const switches = await page("return document.querySelectorAll('.toggle-input').length");
    assert.ok(switches >= 2, 'the two switches of the first card are shown');
    const off = { track: 'rgb(232, 238, 246)', border: 'rgb(199, 214, 231)', knobShift: 'none' };
    const on = { track: 'rgb(15, 118, 110)', border: 'rgb(15, 118, 110)', knobShift: 'matrix(1, 0, 0, 1, 18, 0)' };
    // The HiRes switch (second) starts off: flip it on, then off again.
    const states = [{ checked: false, ...off }, { checked: true, ...on }, { checked: false, ...off }];
    for (const [step, expected] of states.entries()) {
      if (step > 0) await page("document.querySelectorAll('.toggle-input')[1].click()");
      const seen = await waitFor(async () => {
        const s = await readSwitch(1);
        return s.checked === expected.checked && s.knobShift === expected.knobShift && s;
      });
      assert.ok(seen, `the switch never showed checked=${expected.checked}: ${JSON.stringify(await readSwitch(1))}`);
      const { width, height, knobCentre, knobWidth, checked, track, border, knobShift } = seen;
      assert.deepEqual(
        { width, height, knobCentre, knobWidth, checked, track, border, knobShift },
        { width: 44, height: 26, knobCentre: 13, knobWidth: '20px', ...expected },
      );
    }
  });

  test('with every card collapsed the five card headers stack at the top of the column, 8px apart', async () => {
    await setWindow(1280, 820);
    // click every card whose state word is `word`; answers the titles of those cards
    const toggleAll = (word) =>
      page(`const found = [...document.querySelectorAll('.section-toggle')].filter(
          (b) => b.querySelector('span').textContent.trim() === arguments[0]);
        found.forEach((b) => b.click());
        return found.map((b) => b.querySelector('h3').textContent.trim());`, word);
    const opened = await toggleAll('收起');
    assert.ok(opened.length > 0, 'some card starts open');
    assert.ok(await waitFor(async () => (await page("return document.querySelectorAll('.section-body').length")) === 0));
    const seen = await page(`const grid = document.querySelector('.config-grid').getBoundingClientRect();
      const cards = [...document.querySelectorAll('.settings-card')].map((c) => c.getBoundingClientRect());
      return { count: cards.length, firstOffset: cards[0].top - grid.top,
        gaps: cards.slice(1).map((c, i) => c.top - cards[i].bottom),
        heights: [...new Set(cards.map((c) => c.height))] };`);
    assert.deepEqual(
      { count: seen.count, firstOffset: seen.firstOffset, gaps: seen.gaps, sameHeight: seen.heights.length },
      { count: 5, firstOffset: 0, gaps: [8, 8, 8, 8], sameHeight: 1 },
    );
    // open again the cards that were open
    await page(`for (const b of document.querySelectorAll('.section-toggle')) {
        if (arguments[0].includes(b.querySelector('h3').textContent.trim())) b.click();
      }`, opened);
    assert.ok(await waitFor(async () =>
      (await page("return document.querySelectorAll('.section-body').length")) === opened.length));
  });

  test('at the least window size 1100×700 the page never scrolls; its own scroll areas do', async () => {
    await drop([...clips, ...covers]);
    await waitFor(async () => (await page("return document.querySelectorAll('.queue-row').length")) === clips.length);
    await setWindow(1100, 700);
    const seen = await page(`const root = document.documentElement;
      window.scrollTo(10000, 10000);
      const shell = document.querySelector('.app-shell').getBoundingClientRect();
      // Every element that scrolls content it cannot show, by its class.
      const scrolling = [];
      for (const el of document.querySelectorAll('body *')) {
        const style = getComputedStyle(el);
        const scrollsY = /auto|scroll/.test(style.overflowY) && el.scrollHeight > el.clientHeight;
        const scrollsX = /auto|scroll/.test(style.overflowX) && el.scrollWidth > el.clientWidth;
        if (scrollsX || scrollsY) scrolling.push(el.classList[0]);
      }
      const grid = document.querySelector('.config-grid');
      grid.scrollTop = 10000;
      return { scrollX, scrollY, pageHeight: root.scrollHeight, pageWidth: root.scrollWidth,
        bodyHeight: document.body.scrollHeight,
        shell: [shell.left, shell.top, shell.width, shell.height],
        settingsScrolled: grid.scrollTop > 0, scrolling: [...new Set(scrolling)].sort() };`);
    assert.equal(seen.scrollX, 0);
    assert.equal(seen.scrollY, 0);
    assert.equal(seen.pageHeight, 700);
    assert.equal(seen.pageWidth, 1100);
    assert.equal(seen.bodyHeight, 700);
    assert.deepEqual(seen.shell, [0, 0, 1100, 700], 'the page fills the window exactly');
    assert.ok(seen.settingsScrolled, 'the settings column scrolls when its cards are taller than it');
    const allowed = ['config-grid', 'log-list', 'queue-list', 'queue-toolbar', 'toolbar-groups'];
    for (const name of seen.scrolling) assert.ok(allowed.includes(name), `"${name}" scrolls`);
    await page("document.querySelector('.config-grid').scrollTop = 0");
  });

  test('a long file name is cut with an ellipsis on its one line', async () => {
    await setWindow(1100, 700);
    const rows = await page(`return [...document.querySelectorAll('.queue-row')].map((row) => {
        const name = row.querySelector('.name');
        return { text: name.textContent, cut: name.scrollWidth > name.clientWidth,
          ellipsis: getComputedStyle(name).textOverflow, nameHeight: name.getBoundingClientRect().height };
      });`);
    const long = rows.find((r) => r.text === LONG_NAME);
    // one line of text with Chinese in it, for the height to compare with
    const short = rows.find((r) => r.text === '春日 花园 旅行 第一集');
    assert.ok(long && short, JSON.stringify(rows));
    assert.equal(long.cut, true);
    assert.equal(long.ellipsis, 'ellipsis');
    assert.equal(long.nameHeight, short.nameHeight, 'the long name stays on one line');
  });

  test('the run log grows up to 240px and scrolls inside; collapsed it is 56px and shows its count', async () => {
    await setWindow(1280, 820);
    const panel = () => page(`const p = document.querySelector('.log-panel');
      const box = p.getBoundingClientRect();
      const list = p.querySelector('.log-list');
      const tip = p.querySelector('.log-collapsed-tip');
      const tipBox = tip && tip.getBoundingClientRect();
      return { height: box.height, collapsed: p.classList.contains('collapsed'),
        listScrolls: !!list && list.scrollHeight > list.clientHeight,
        tip: tip ? tip.textContent : null,
        tipInside: !!tip && tipBox.top >= box.top && tipBox.bottom <= box.bottom && tipBox.width > 0
          && tipBox.right <= box.right && tip.scrollWidth <= tip.clientWidth };`);
    // "清空" empties the queue and the log; the files then come back with the first drop below
    await page("[...document.querySelectorAll('.toolbar-groups .btn-tiny')].find((b) => b.textContent.trim() === '清空').click()");
    assert.ok(await waitFor(async () => (await logCount()) <= 1));
    const few = await panel();
    assert.equal(few.collapsed, false);
    assert.ok(few.height >= 56 && few.height < 240, `with a few entries: ${few.height}`);
    // Each drop of files already in the queue adds its lines to the log.
    await drop([...clips, ...covers]);
    await waitFor(async () => (await page("return document.querySelectorAll('.queue-row').length")) === clips.length);
    for (let count = await logCount(); count < 14;) {
      await drop(clips.slice(0, 1));
      const more = await waitFor(async () => {
        const now = await logCount();
        return now > count && now;
      });
      assert.ok(more, 'a drop adds its lines to the log');
      count = more;
    }
    const many = await waitFor(async () => {
      const p = await panel();
      return p.height === 240 && p;
    });
    assert.ok(many, 'the panel stops at 240px');
    assert.equal(many.listScrolls, true, 'the list scrolls inside the panel');

    const count = await logCount();
    await page("[...document.querySelectorAll('.log-tags .btn-tiny')].find((b) => b.textContent.trim() === '收起').click()");
    const folded = await waitFor(async () => {
      const p = await panel();
      return p.collapsed && p;
    });
    assert.equal(folded.height, 56);
    assert.equal(folded.tip, `日志已收起，当前共 ${count} 条。`);
    assert.equal(folded.tipInside, true, 'the count note lies whole inside the collapsed panel');

    // the collapsed panel also holds at its minimum size
    await setWindow(1100, 700);
    assert.deepEqual(
      { height: (await panel()).height, inside: (await panel()).tipInside },
      { height: 56, inside: true },
    );
    await page("[...document.querySelectorAll('.log-tags .btn-tiny')].find((b) => b.textContent.trim() === '展开').click()");
    assert.ok(await waitFor(async () => !(await panel()).collapsed));
  });

  test('after a batch, a done row is faded as a whole and a failed row keeps full opacity on a faint red', async () => {
    await drop(shortPair);
    const rowCount = clips.length + 1;
    await waitFor(async () => (await page("return document.querySelectorAll('.queue-row').length")) === rowCount);
    const start = () => page(`const b = document.querySelector('.topbar .btn.primary');
      if (b.disabled) return false;
      b.click();
      return true;`);
    assert.ok(await waitFor(start, { timeoutMs: 30000 }), 'the start button became usable');
    const rows = () => page(`return [...document.querySelectorAll('.queue-row')].map((row) => {
        const status = row.querySelector('.status');
        const style = getComputedStyle(row);
        return { name: row.querySelector('.name').textContent, state: status.classList[1],
          statusColour: getComputedStyle(status).color, opacity: style.opacity, background: style.backgroundColor,
          preview: !!row.querySelector('.btn-tiny.preview') };
      });`);
    const finished = await waitFor(async () => {
      const r = await rows();
      return r.filter((x) => x.state === 'done').length === 2 && r.some((x) => x.state === 'error') && r;
    }, { timeoutMs: 120000, intervalMs: 250 });
    assert.ok(finished, `the batch ended with two done rows and a failed one: ${JSON.stringify(await rows())}`);
    const byName = Object.fromEntries(finished.map((r) => [r.name, r]));
    const looks = (r) => ({ state: r.state, statusColour: r.statusColour, opacity: r.opacity, background: r.background });
    const done = { state: 'done', statusColour: 'rgb(21, 128, 61)', opacity: '0.72', background: 'rgba(0, 0, 0, 0)' };
    assert.deepEqual(looks(byName['春日 花园 旅行 第一集']), done);
    assert.deepEqual(looks(byName['city night walk']), done);
    assert.deepEqual(looks(byName['short take']), {
      state: 'error', statusColour: 'rgb(185, 28, 28)', opacity: '1', background: 'rgba(220, 38, 38, 0.05)',
    });
    assert.equal(byName['city night walk'].preview, true, 'a done row offers its preview');
  });

  const shotDir = process.env.ORVANE_SCREENSHOT_DIR;
  test('screenshots of the window', { skip: !shotDir && 'ORVANE_SCREENSHOT_DIR is not set' }, async () => {
    mkdirSync(shotDir, { recursive: true });
    const sizes = [[1280, 820], [1100, 700], [1920, 1080]];
    const shoot = async (name) => {
      for (const [w, h] of sizes) {
        await setWindow(w, h);
        writeFileSync(join(shotDir, `${name}-${w}x${h}.png`), await app.driver.takeScreenshot(), 'base64');
      }
    };
    const click = (caption) =>
      page(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]).click()`, caption);
    // the queue as the earlier tests left it
    await shoot('queue');
    await click('收起');
    await shoot('log-collapsed');
    await click('展开');
    await click('清空');
    await waitFor(async () => (await page("return document.querySelectorAll('.queue-row').length")) === 0);
    await shoot('queue-empty');
  });
});
