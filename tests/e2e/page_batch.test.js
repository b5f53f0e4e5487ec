// The whole main road in the real window, against the real native side: covers and videos
// dropped from another X client, a display name edited, a custom output folder chosen in the
// folder dialog, a batch by smart copy with a crossfade, then again with HiRes on, and a row whose
// video was removed from disk after the import failing with the native message while the run goes
// on. Every output is decoded and must open with its cover. The row buttons reach a stand-in
// default application and file manager. Controls are checked as only a live page shows them: an
// emptied number field holds null, the quality takes whole numbers, a select keeps a stored value
// none of its options offers.
//
// Then, in a fresh window with the default settings, a phone's portrait clip (stored landscape,
// shown upright by its display rotation) is rendered and plays upright.
//
// The program's tools folder is filled from a loopback mirror of the machine's ffmpeg and ffprobe.
// ORVANE_SCREENSHOT_DIR, when set, receives a picture of the window after the run with a failed row
// and a decoded picture of the phone clip's output.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { buildDragSource, dropFiles, xdotool } from './support/drag.js';
import { startToolMirror } from './support/https_mirror.js';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, testBuildPath, waitFor } from './support/program.js';
import { buildPing, focusedWindows, handledBy, waitForFocus } from './support/x_ping.js';
import { standInDesktop } from './support/stand_in_desktop.js';
import { ffmpeg } from './support/ffmpeg.js';

const SETTINGS_KEY = 'orvane-tool.settings.v1';

// A clip with a test picture and a tone (44.1 kHz, so the HiRes track is resampled).
function makeVideo(path) {
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=5', '-f', 'lavfi', '-i',
    'sine=frequency=440:sample_rate=44100:duration=5', '-c:v', 'libx264', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-shortest', path]);
}

function makeCover(path, rgb) {
  const colour = `0x${rgb.map((c) => c.toString(16).padStart(2, '0')).join('')}`;
  ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:size=160x120`, '-frames:v', '1', path]);
}

// Decodes the whole file; answers ffmpeg's complaints (empty for a clean file).
function decodeErrors(file) {
  const run = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-i', file, '-f', 'null', '-'],
    { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return run.stderr.trim();
}

// The mean colour of the picture at `seconds`.
function meanColourAt(file, seconds) {
  const run = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-ss', String(seconds), '-i', file,
    '-frames:v', '1', '-vf', 'scale=16:12', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 20 });
  assert.equal(run.status, 0, String(run.stderr));
  const pixels = run.stdout;
  assert.equal(pixels.length, 16 * 12 * 3);
  const sum = [0, 0, 0];
  for (let i = 0; i < pixels.length; i++) sum[i % 3] += pixels[i];
  return sum.map((s) => Math.round(s / (16 * 12)));
}

function assertOpensWithCover(file, rgb) {
  const seen = meanColourAt(file, 0.2);
  const off = Math.max(...seen.map((c, i) => Math.abs(c - rgb[i])));
  assert.ok(off <= 12, `${file} opens with ${seen}, not the cover's ${rgb}`);
}

function streams(file) {
  const out = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name', '-of', 'json', file],
    { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
  return JSON.parse(out.stdout).streams.map((s) => `${s.codec_type} ${s.codec_name}`);
}

// What the window shows: the rows, the log with each entry's level, the header.
const READ_PAGE = `
  const text = (root, selector) => root.querySelector(selector)?.textContent.trim() ?? null;
  const level = (message) => message.classList.contains('err') ? 'error' : message.classList.contains('warn') ? 'warn' : 'info';
  return {
    rows: [...document.querySelectorAll('.queue-row')].map((row) => ({
      video: text(row, '.name-trigger'),
      meta: text(row, '.meta'),
      output: text(row, '.output-path'),
      status: text(row, '.status'),
      error: row.querySelector('.status')?.getAttribute('title') ?? null,
      ticked: row.querySelector('.checkbox-cell input')?.checked ?? null,
      preview: !!row.querySelector('.btn-tiny.preview'),
    })),
    logs: [...document.querySelectorAll('.log-list .message')].map((m) => ({ level: level(m), message: m.textContent })),
    start: (() => {
      // Nothing until the header is drawn (the first read may come before it).
      const b = document.querySelector('.topbar .btn.primary');
      return b && { caption: b.textContent.trim(), disabled: b.disabled, title: b.getAttribute('title') };
    })(),
  };`;

describe('the batch in the real window', () => {
  let mirror;
  let app;
  let work;
  let clips;
  let outDir;
  let binary;
  let ping;
  let desktop;
  const sources = [];
  // video, cover, cover colour; the rows stand in this order
  const pairs = [
    ['Talk 01', 'Talk 01 封面', [230, 120, 20]],
    ['旅行日记 第2集', '旅行日记 第2集 封面', [20, 130, 120]],
    ['Cooking Show EP3', 'Cooking Show EP3 cover', [120, 30, 140]],
  ];
  const videoPath = (i) => join(clips, `${pairs[i][0]}.mp4`);
  const coverPath = (i) => join(clips, `${pairs[i][1]}.png`);

  const page = (script, ...args) => app.driver.executeScript(script, ...args);
  const readPage = () => page(READ_PAGE);
  const storedSettings = async () => JSON.parse(await page(`return localStorage.getItem('${SETTINGS_KEY}')`));
  const messages = async () => (await readPage()).logs.map((entry) => entry.message);

  async function waitForLog(predicate, what, timeoutMs = 180000) {
    let seen;
    const found = await waitFor(async () => {
      seen = await readPage();
      return seen.logs.some(predicate) && seen;
    }, { timeoutMs, intervalMs: 200 });
    assert.ok(found, `${what} never came: ${JSON.stringify(seen?.logs.slice(-8))}`);
    return found;
  }
  // The count of summary lines so far; a run's own summary is the next one.
  const summaries = async () => (await messages()).filter((m) => m.startsWith('完成: ')).length;
  async function runBatch() {
    const before = await summaries();
    const from = (await messages()).length;
    const button = await app.driver.findElement(By.css('.topbar .btn.primary'));
    assert.equal(await button.isEnabled(), true, 'the start button is usable');
    await button.click();
    const started = await waitFor(async () => (await messages()).slice(from).some((m) => m.startsWith('开始批处理')),
      { timeoutMs: 10000 });
    assert.ok(started, `the run did not start: ${JSON.stringify((await messages()).slice(from))}`);
    const done = await waitFor(async () => (await summaries()) > before && (await readPage()), { timeoutMs: 240000, intervalMs: 250 });
    assert.ok(done, `the run did not end: ${JSON.stringify((await readPage()).logs.slice(-6))}`);
    assert.deepEqual(done.start, { caption: '开始处理', disabled: done.start.disabled, title: done.start.title });
    // the run's own lines
    const lines = done.logs.slice(from);
    return { ...done, lines, summary: lines.filter((e) => e.message.startsWith('完成: ')).at(-1) };
  }

  const byCss = (css) => app.driver.findElement(By.css(css));
  const button = (caption, within = '') =>
    app.driver.findElement(By.xpath(`${within}//button[normalize-space()='${caption}']`));
  const card = (title) => `//section[contains(@class,'settings-card')][.//h3[normalize-space()='${title}']]`;
  async function openCard(title) {
    const toggle = await app.driver.findElement(By.xpath(`${card(title)}//button[contains(@class,'section-toggle')]`));
    if ((await toggle.getText()).includes('展开')) await toggle.click();
  }
  const field = (title, label) => app.driver.findElement(By.xpath(`${card(title)}//label[span[normalize-space()='${label}']]//input`));
  const select = (title, label) => app.driver.findElement(By.xpath(`${card(title)}//label[span[normalize-space()='${label}']]//select`));
  async function choose(title, label, value) {
    await (await select(title, label)).findElement(By.css(`option[value="${value}"]`)).click();
  }
  // Empties a field by keys, as the user does, then types `text`.
  async function retype(element, text) {
    await element.click();
    await element.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    if (text !== '') await element.sendKeys(text);
  }

  const drop = (files) => dropFiles(binary, files, sources);

  before(async () => {
    mirror = await startToolMirror();
    work = realpathSync(makeTempDir('orvane-e2e-batch-'));
    clips = join(work, '素材 clips');
    // typed into the folder dialog below, so plain keys only
    outDir = join(work, 'out & final');
    mkdirSync(clips);
    mkdirSync(outDir);
    pairs.forEach(([, , rgb], i) => {
      makeVideo(videoPath(i));
      makeCover(coverPath(i), rgb);
    });
    binary = buildDragSource(work);
    ping = buildPing(work);
    const xdg = isolatedXdg(join(work, 'home'));
    desktop = standInDesktop(xdg, work);
    app = await startProgram({ binary: testBuildPath, env: { ...xdg, ...mirror.testBuildEnv, ...desktop.env } });
    await waitFor(async () => (await messages()).includes('界面已初始化'));
  });
  after(async () => {
    for (const source of sources) source.kill();
    await app?.close();
    mirror?.stop();
    if (work) removeQuietly(work);
  });

  test('a stored preset none of the options offers stays chosen, shown and stored', async () => {
    // stored as an earlier run may have left it; the page takes it at its next start
    await page(`localStorage.setItem('${SETTINGS_KEY}', arguments[0])`, JSON.stringify({
      renderStrategy: 'full_reencode', preset: 'veryfast',
      sectionCollapsed: { source: false, pipeline: false, advanced: false, output: true, filename: true },
    }));
    await app.driver.navigate().refresh();
    await waitFor(async () => (await page('return !!window.__orvaneHost && !!document.querySelector(".log-list")')));
    await waitForLog((e) => e.message === '界面已初始化', 'the start after the reload');
    const preset = await select('编码策略', '编码预设');
    assert.equal(await preset.getAttribute('value'), 'veryfast');
    assert.deepEqual(await page(`return [...arguments[0].options].map((o) => o.value)`, preset),
      ['fast', 'medium', 'slow', 'veryfast']);
    // a later save, after another change, still holds it
    await openCard('命名规则');
    await waitFor(async () => (await storedSettings()).sectionCollapsed.filename === false);
    assert.equal((await storedSettings()).preset, 'veryfast');
  });

  test('an emptied number field holds null; the quality field takes whole numbers only', async () => {
    const duration = await field('封面与 HiRes 参数', '封面时长（秒）');
    await retype(duration, '');
    assert.ok(await waitFor(async () => (await storedSettings()).coverDuration === null), 'the emptied field is stored as null');
    await retype(duration, '3');
    assert.ok(await waitFor(async () => (await storedSettings()).coverDuration === 3));

    const crf = await field('编码策略', 'CRF 质量');
    for (const [typed, whole] of [['23.5', 24], ['30', 30]]) {
      await retype(crf, typed);
      assert.ok(await waitFor(async () => (await storedSettings()).crf === whole), `typed ${typed}: ${(await storedSettings()).crf}`);
      assert.equal(await crf.getAttribute('value'), String(whole), `typed ${typed}, the field shows the whole number sent`);
    }
    // back to the strategy of the runs below
    await choose('编码策略', '视频处理策略', 'smart_copy');
    assert.ok(await waitFor(async () => (await storedSettings()).renderStrategy === 'smart_copy'));
    assert.equal((await app.driver.findElements(By.xpath(`${card('编码策略')}//label[span[normalize-space()='CRF 质量']]`))).length, 0);
  });

  test('dropped covers and videos become paired rows; a display name is kept on leaving the field and on Enter, refused when empty, dropped with Escape', async () => {
    await drop([...pairs.map((_, i) => coverPath(i)), ...pairs.map((_, i) => videoPath(i))]);
    const filled = await waitFor(async () => {
      const seen = await readPage();
      return seen.rows.length === 3 && seen.rows.every((r) => r.meta.includes('×')) && seen;
    }, { timeoutMs: 180000, intervalMs: 200 });
    assert.ok(filled, `the rows never filled: ${JSON.stringify(await readPage())}`);
    assert.deepEqual(filled.rows.map((r) => [r.video, r.status, r.ticked]), [
      ['Talk 01', '待处理', true], ['旅行日记 第2集', '待处理', true], ['Cooking Show EP3', '待处理', true],
    ]);

    // Enter and Escape come from the keyboard, through X, into the window's focused field, as a
    // user presses them.
    const press = (key) => {
      const [main] = app.windowIds();
      xdotool('windowactivate', '--sync', main);
      xdotool('key', '--clearmodifiers', key);
    };
    const name = async () => (await app.driver.findElements(By.css('.queue-row')))[0];
    const field = () => waitFor(async () => (await (await name()).findElements(By.css('.rename-input')))[0]);
    // When the page last saw a mouse button pressed, by its own clock.
    await page(`window.__lastPressAt = performance.now();
      document.addEventListener('mousedown', () => { window.__lastPressAt = performance.now(); }, true);`);
    const edit = async () => {
      let input;
      // A busy machine can space the two clicks past the double-click time; a user then clicks
      // twice again.
      for (let attempt = 0; attempt < 2 && !input; attempt++) {
        // apart from the clicks before, or the two clicks count as the third and fourth of a series:
        // the page's last press is older than any double-click time
        assert.ok(await waitFor(() => page('return performance.now() - window.__lastPressAt > 1000'), { timeoutMs: 30000 }));
        await app.driver.actions().doubleClick(await (await name()).findElement(By.css('.name-trigger'))).perform();
        input = await field();
      }
      assert.ok(input, 'a double-click opens the name field');
      return input;
    };
    // leaving the field keeps the name
    let input = await edit();
    assert.equal(await input.getAttribute('value'), 'Talk 01');
    await retype(input, '临时名');
    await (await byCss('.workspace-head h2')).click();
    await waitForLog((e) => e.message === '已更新显示名：Talk 01 -> 临时名', 'the rename on leaving', 5000);
    // Enter keeps it
    input = await edit();
    assert.equal(await input.getAttribute('value'), '临时名');
    await retype(input, '开场 Intro');
    press('Return');
    await waitForLog((e) => e.message === '已更新显示名：Talk 01 -> 开场 Intro', 'the rename line', 5000);
    // an empty name is refused and the field stays; Escape then drops the edit
    input = await edit();
    await retype(input, '');
    press('Return');
    await waitForLog((e) => e.level === 'warn' && e.message === '重命名失败：名称为空', 'the refusal', 5000);
    assert.equal((await (await name()).findElements(By.css('.rename-input'))).length, 1, 'the field stays open');
    await retype(input, 'thrown away');
    press('Escape');
    const seen = await waitFor(async () => {
      const p = await readPage();
      return p.rows[0].video === '开场 Intro' && p;
    }, { timeoutMs: 5000 });
    assert.ok(seen, 'Escape leaves the committed name');
    assert.equal((await (await name()).findElements(By.css('.rename-input'))).length, 0);
    // a display name renames no output
    assert.equal(seen.rows[0].output, `→ ${join(clips, 'Talk 01_covered.mp4')}`);
  });

  test("the cover picker swaps two rows' covers and a second choice swaps them back", async () => {
    const images = async () => (await page(`return [...document.querySelectorAll('.queue-row')].map(
      (row) => row.querySelector('.image-cell .name')?.textContent.trim() ?? null)`));
    const before = await images();
    assert.deepEqual(before, ['Talk 01 封面.png', '旅行日记 第2集 封面.png', 'Cooking Show EP3 cover.png']);
    for (const expected of [
      ['旅行日记 第2集 封面.png', 'Talk 01 封面.png', 'Cooking Show EP3 cover.png'],
      before,
    ]) {
      const row = (await app.driver.findElements(By.css('.queue-row')))[0];
      await (await row.findElement(By.css('.image-file-btn'))).click();
      const list = await waitFor(async () => (await row.findElements(By.css('.image-picker .picker-select')))[0]);
      assert.ok(list, 'a click on the image opens the picker in its place');
      const labels = await page(`return [...arguments[0].options].map((o) => o.textContent)`, list);
      assert.equal(labels[0], '空（不选）');
      assert.equal(labels[1], `当前：${expected[1].replace(/\.png$/, '')}（.png）`);
      await (await list.findElement(By.css(`option[value="${join(clips, expected[0])}"]`))).click();
      const shown = await waitFor(async () => {
        const now = await images();
        return JSON.stringify(now) === JSON.stringify(expected) && now;
      }, { timeoutMs: 5000 });
      assert.ok(shown, `after the choice: ${JSON.stringify(await images())}`);
      assert.equal((await app.driver.findElements(By.css('.image-picker'))).length, 0, 'the choice closes the picker');
    }
    const rows = (await readPage()).rows;
    assert.deepEqual(rows.map((r) => [r.status, r.ticked]), [['待处理', true], ['待处理', true], ['待处理', true]]);
  });

  test('the header box ticks all and none, and with no processable row a click leaves it unticked', async () => {
    const head = () => byCss('.queue-head input[type=checkbox]');
    const ticks = async () => (await readPage()).rows.map((r) => r.ticked);
    const headTicked = async () => (await head()).isSelected();
    assert.equal(await headTicked(), true);
    await (await head()).click();
    assert.ok(await waitFor(async () => JSON.stringify(await ticks()) === '[false,false,false]'));
    assert.equal(await headTicked(), false);
    await (await head()).click();
    assert.ok(await waitFor(async () => JSON.stringify(await ticks()) === '[true,true,true]'));
    assert.equal(await headTicked(), true);

    // both treatments off: no row can be ticked, and the box must not look ticked after a click
    const switches = await app.driver.findElements(By.css('.toggle-input'));
    await switches[0].click();
    assert.ok(await waitFor(async () => JSON.stringify(await ticks()) === '[null,null,null]'));
    await (await head()).click();
    // A frame drawn after the click: the page's answer to the click (its effects run before the
    // next frame) is shown by then.
    await app.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    assert.equal(await headTicked(), false);
    assert.equal((await readPage()).start.title, '请先在队列中勾选可处理任务');
    // the cover switch back on re-evaluates the rows: ticked and pending again
    await (await app.driver.findElements(By.css('.toggle-input')))[0].click();
    assert.ok(await waitFor(async () => JSON.stringify(await ticks()) === '[true,true,true]'));
    assert.equal(await headTicked(), true);
  });

  test('a custom folder chosen in the folder dialog is authorized and every output goes there', async () => {
    await openCard('输出目录');
    await choose('输出目录', '输出目录', 'custom');
    const placeholder = await waitFor(async () => {
      const shown = await app.driver.findElements(By.css('.path-picker input'));
      return shown[0] && shown[0].getAttribute('placeholder');
    });
    assert.equal(placeholder, '请选择输出目录并授权');
    // The program may have more windows than its main one (GTK maps a tiny one of its own).
    const shown = app.windowIds();
    await (await button('浏览')).click();
    // the window that was not shown before and that the window manager gives the keyboard (GTK
    // may map other windows of its own meanwhile)
    const dialog = await waitFor(() => {
      const focused = focusedWindows();
      return app.windowIds().find((id) => !shown.includes(id) && focused.includes(Number(id)));
    }, { timeoutMs: 30000 });
    assert.ok(dialog, 'the folder dialog opened');
    xdotool('windowactivate', '--sync', dialog);
    await waitForFocus(dialog);
    handledBy(ping, dialog);
    // Without a folder held the chooser opens on its recent files, where a typed location is not
    // taken: go to the home folder first. Each key once the dialog has handled the keys before.
    xdotool('key', 'alt+Home');
    handledBy(ping, dialog);
    // a typed "/" opens the location field with it, needing no modifier key
    xdotool('type', '--delay', '5', `${outDir}/`);
    handledBy(ping, dialog);
    xdotool('key', 'Return');
    // In folder mode Return on a typed folder enters it; a second accept chooses it. An accept
    // hides the dialog while it handles the Return, so a dialog still shown once it has handled
    // the Return has entered the folder.
    if (handledBy(ping, dialog) === 'handled' && app.windowIds().includes(dialog)) xdotool('key', 'Return');
    const seen = await waitForLog((e) => e.message === `输出目录已授权：${outDir}`, 'the authorization', 60000);
    assert.equal(await (await byCss('.path-picker input')).getAttribute('value'), outDir);
    assert.deepEqual(seen.rows.map((r) => r.output), [
      `→ ${join(outDir, 'Talk 01_covered.mp4')}`,
      `→ ${join(outDir, '旅行日记 第2集_covered.mp4')}`,
      `→ ${join(outDir, 'Cooking Show EP3_covered.mp4')}`,
    ]);
    assert.deepEqual(await storedSettings().then((s) => [s.outputDirMode, s.outputDirectory]), ['custom', outDir]);
  });

  test('a batch by smart copy with a crossfade renders every row; each output decodes and opens with its cover', async () => {
    const settings = await storedSettings();
    assert.deepEqual([settings.renderStrategy, settings.mode, settings.enableHiresProcessing], ['smart_copy', 'crossfade', false]);
    const run = await runBatch();
    assert.deepEqual(run.summary, { level: 'info', message: '完成: 3 成功, 0 失败' }, JSON.stringify(run.lines));
    assert.deepEqual(run.lines.map((e) => e.message), [
      '开始批处理（仅封面），共 3 项',
      '完成：Talk 01 封面 -> 开场 Intro',
      '完成：旅行日记 第2集 封面 -> 旅行日记 第2集',
      '完成：Cooking Show EP3 cover -> Cooking Show EP3',
      '完成: 3 成功, 0 失败',
    ]);
    assert.deepEqual(run.rows.map((r) => [r.status, r.ticked, r.preview]), [
      ['完成', false, true], ['完成', false, true], ['完成', false, true],
    ]);
    assert.deepEqual(readdirSync(outDir).sort(), pairs.map(([video]) => `${video}_covered.mp4`).sort());
    pairs.forEach(([video, , rgb]) => {
      const output = join(outDir, `${video}_covered.mp4`);
      assert.equal(decodeErrors(output), '', output);
      assertOpensWithCover(output, rgb);
    });
  });

  test('a done row previews its output in the default application and shows it in its folder', async () => {
    const output = join(outDir, 'Talk 01_covered.mp4');
    const row = `(//div[contains(@class,'queue-row')])[1]`;
    desktop.forget();
    await (await button('预览', row)).click();
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), [output]);
    await waitForLog((e) => e.message === `打开预览：${output}`, 'the preview line', 10000);
    desktop.forget();
    await (await button('打开', row)).click();
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), [outDir]);
    await waitForLog((e) => e.message === `已定位文件：${output}`, 'the reveal line', 10000);
  });

  test('with HiRes also on every row ends as a Matroska file with a FLAC track that opens with its cover', async () => {
    await (await app.driver.findElements(By.css('.toggle-input')))[1].click();
    const pending = await waitFor(async () => {
      const p = await readPage();
      return p.rows.every((r) => r.status === '待处理' && r.ticked && r.output?.endsWith('.mkv')) && p;
    }, { timeoutMs: 5000 });
    assert.ok(pending, `switching HiRes on re-evaluates every row: ${JSON.stringify((await readPage()).rows)}`);
    const run = await runBatch();
    assert.deepEqual(run.summary, { level: 'info', message: '完成: 3 成功, 0 失败' });
    assert.deepEqual(run.lines.map((e) => e.message), [
      '开始批处理（封面 + HiRes），共 3 项',
      '完成：Talk 01 封面 -> 开场 Intro（封面+HiRes）',
      '完成：旅行日记 第2集 封面 -> 旅行日记 第2集（封面+HiRes）',
      '完成：Cooking Show EP3 cover -> Cooking Show EP3（封面+HiRes）',
      '完成: 3 成功, 0 失败',
    ]);
    pairs.forEach(([video, , rgb]) => {
      const output = join(outDir, `${video}_covered.mkv`);
      assert.deepEqual(streams(output), ['video h264', 'audio flac'], output);
      assert.equal(decodeErrors(output), '', output);
      assertOpensWithCover(output, rgb);
    });
    assert.deepEqual(run.rows.map((r) => r.output), pairs.map(([video]) => `→ ${join(outDir, `${video}_covered.mkv`)}`));
  });

  test('a row whose video left the disk fails with the native message and the run goes on', async () => {
    rmSync(videoPath(1));
    await (await button('全选')).click();
    const run = await runBatch();
    assert.deepEqual(run.rows.map((r) => r.status), ['完成', '失败', '完成']);
    const failed = run.rows[1];
    // the native side's own answer for this row, asked directly
    const answer = await app.invoke('render_video_cmd', {
      imagePath: coverPath(1), videoPath: videoPath(1), outputPath: join(outDir, '旅行日记 第2集_covered.mkv'),
      mode: 'crossfade', coverDuration: 3, transitionDuration: 0.6, imageFitMode: 'cover',
      renderStrategy: 'smart_copy', audioStrategy: 'copy', preset: 'veryfast', crf: 30,
    });
    assert.equal(answer.ok, true);
    assert.equal(answer.value.success, false);
    assert.equal(failed.error, answer.value.message);
    assert.ok(failed.error.length > 0);
    assert.equal(failed.ticked, true, 'a failed row stays ticked for the next run');
    assert.deepEqual(run.summary, { level: 'warn', message: '完成: 2 成功, 1 失败' });
    // the row failed with the native text and the next row ran after it
    assert.deepEqual(run.lines.map((e) => [e.level, e.message]), [
      ['info', '开始批处理（封面 + HiRes），共 3 项'],
      ['info', '完成：Talk 01 封面 -> 开场 Intro（封面+HiRes）'],
      ['error', `失败：旅行日记 第2集 封面 -> 旅行日记 第2集 (${answer.value.message})`],
      ['info', '完成：Cooking Show EP3 cover -> Cooking Show EP3（封面+HiRes）'],
      ['warn', '完成: 2 成功, 1 失败'],
    ]);
    assert.equal(existsSync(videoPath(1)), false);

    if (process.env.ORVANE_SCREENSHOT_DIR) {
      mkdirSync(process.env.ORVANE_SCREENSHOT_DIR, { recursive: true });
      writeFileSync(join(process.env.ORVANE_SCREENSHOT_DIR, 'page_batch_failed_row.png'),
        Buffer.from(await app.driver.takeScreenshot(), 'base64'));
    }
  });

  test('finished rows re-run with a changed suffix write the new names; every earlier output stays byte for byte', async () => {
    const digest = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');
    const earlier = readdirSync(outDir).sort();
    const before = new Map(earlier.map((name) => [name, digest(join(outDir, name))]));
    assert.deepEqual(earlier, pairs.flatMap(([video]) => [`${video}_covered.mkv`, `${video}_covered.mp4`]).sort());

    await openCard('命名规则');
    await retype(await field('命名规则', '文件名后缀'), '_B2');
    const renamed = await waitFor(async () => {
      const p = await readPage();
      return p.rows.every((r, i) => r.output === `→ ${join(outDir, `${pairs[i][0]}_B2.mkv`)}`) && p;
    }, { timeoutMs: 5000 });
    assert.ok(renamed, `the finished rows take the new name: ${JSON.stringify((await readPage()).rows)}`);
    assert.deepEqual(renamed.rows.map((r) => r.status), ['完成', '失败', '完成']);

    await (await button('全选')).click();
    const run = await runBatch();
    assert.deepEqual(run.rows.map((r) => r.status), ['完成', '失败', '完成']);
    assert.deepEqual(run.summary, { level: 'warn', message: '完成: 2 成功, 1 失败' });
    for (const i of [0, 2]) {
      const output = join(outDir, `${pairs[i][0]}_B2.mkv`);
      assert.deepEqual(streams(output), ['video h264', 'audio flac'], output);
      assertOpensWithCover(output, pairs[i][2]);
    }
    assert.deepEqual(readdirSync(outDir).sort(), [...earlier, `${pairs[0][0]}_B2.mkv`, `${pairs[2][0]}_B2.mkv`].sort());
    for (const [name, sum] of before) assert.equal(digest(join(outDir, name)), sum, `${name} was rewritten`);

    // the source folder again: the finished rows follow it too
    await openCard('输出目录');
    await choose('输出目录', '输出目录', 'source');
    const moved = await waitFor(async () => {
      const p = await readPage();
      return p.rows.every((r, i) => r.output === `→ ${join(clips, `${pairs[i][0]}_B2.mkv`)}`) && p;
    }, { timeoutMs: 5000 });
    assert.ok(moved, `the rows follow the folder choice: ${JSON.stringify((await readPage()).rows)}`);
  });
});

// The major version of the ffmpeg that makes the fixtures (and that the mirror serves).
function ffmpegMajor() {
  const run = spawnSync('ffmpeg', ['-version'], { encoding: 'utf8' });
  return Number(/version n?(\d+)/.exec(run.stdout)?.[1] ?? 0);
}

// A phone's portrait clip: the upright picture `upright` (180x320) stored turned a quarter
// clockwise (320x180) under a display rotation of 90 degrees, with its sound.
function makePhoneClip(upright, path) {
  const stored = `${path}.stored.mp4`;
  ffmpeg(['-i', upright, '-vf', 'transpose=clock', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25',
    '-c:a', 'copy', stored]);
  // FFmpeg 5's mov muxer writes the "rotate" tag as the display matrix; from 7 on it is an input option.
  if (ffmpegMajor() >= 7) ffmpeg(['-display_rotation', '90', '-i', stored, '-c', 'copy', path]);
  else ffmpeg(['-i', stored, '-c', 'copy', '-metadata:s:v:0', 'rotate=90', path]);
  rmSync(stored);
}

// One picture as a player shows it (rotation applied), as PNG bytes.
function pictureAt(file, seconds) {
  const run = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-ss', String(seconds), '-i', file,
    '-frames:v', '1', '-f', 'image2pipe', '-c:v', 'png', '-'], { maxBuffer: 16 << 20 });
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout;
}

// Picture number `index` of `file` as a player shows it (rotation applied), as RGB bytes.
function rgbPicture(file, index) {
  const run = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-i', file, '-vf',
    `select=eq(n\\,${index})`, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 16 << 20 });
  assert.equal(run.status, 0, String(run.stderr));
  return run.stdout;
}

// The PSNR (RGB, dB) of picture `index` of `file` against picture `other` of `reference`.
function psnrOfPicture(file, reference, index, other = index) {
  const a = rgbPicture(file, index);
  const b = rgbPicture(reference, other);
  assert.equal(a.length, b.length, 'the pictures differ in size');
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  const mse = sum / a.length;
  return mse === 0 ? Infinity : 10 * Math.log10((255 * 255) / mse);
}

// The size of a picture as a player shows it: "width,height".
function displaySize(file) {
  const shown = spawnSync('ffprobe', ['-v', 'error', '-f', 'image2pipe', '-show_entries', 'stream=width,height',
    '-of', 'csv=p=0', '-'], { input: pictureAt(file, 0), encoding: 'utf8' });
  assert.equal(shown.status, 0, shown.stderr);
  return shown.stdout.trim();
}

describe('a phone clip with the default settings in the real window', () => {
  let mirror;
  let app;
  let work;
  let binary;
  const sources = [];

  before(async () => {
    mirror = await startToolMirror();
    work = realpathSync(makeTempDir('orvane-e2e-phone-'));
    binary = buildDragSource(work);
    const xdg = isolatedXdg(join(work, 'home'));
    app = await startProgram({ binary: testBuildPath, env: { ...xdg, ...mirror.testBuildEnv } });
    await waitFor(async () => (await app.driver.executeScript(
      'return [...document.querySelectorAll(".log-list .message")].some((m) => m.textContent === "界面已初始化")')));
  });
  after(async () => {
    for (const source of sources) source.kill();
    await app?.close();
    mirror?.stop();
    if (work) removeQuietly(work);
  });

  test('a portrait clip stored landscape with a display rotation is rendered upright, its tail copied', async () => {
    const upright = join(work, 'upright.mp4');
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=180x320:rate=25:duration=6', '-f', 'lavfi', '-i',
      'sine=frequency=440:sample_rate=48000:duration=6', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25',
      '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', upright]);
    const video = join(work, '竖屏 手机.mp4');
    makePhoneClip(upright, video);
    const cover = join(work, '竖屏 手机 封面.jpg');
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=0xe67814:size=360x640', '-frames:v', '1', cover]);

    await dropFiles(binary, [video, cover], sources);
    const readRows = () => app.driver.executeScript(
      'return [...document.querySelectorAll(".queue-row")].map((row) => ({ video: row.querySelector(".name-trigger")?.textContent.trim(), meta: row.querySelector(".meta")?.textContent.trim() ?? "" }))');
    const rows = await waitFor(async () => {
      const shown = await readRows();
      return shown.length === 1 && shown[0].meta.includes('×') && shown;
    }, { timeoutMs: 180000, intervalMs: 200 });
    assert.ok(rows, `the pair was not imported: ${JSON.stringify(await readRows())}`);
    // The page shows the size a player shows.
    assert.ok(rows[0].meta.includes('180×320'), rows[0].meta);
    const start = await app.driver.findElement(By.css('.topbar .btn.primary'));
    await start.click();
    const summary = await waitFor(async () => app.driver.executeScript(
      'return [...document.querySelectorAll(".log-list .message")].map((m) => m.textContent).find((m) => m.startsWith("完成: "))'),
    { timeoutMs: 240000, intervalMs: 250 });
    const log = await app.driver.executeScript(
      'return [...document.querySelectorAll(".log-list .message")].map((m) => m.textContent)');
    assert.equal(summary, '完成: 1 成功, 0 失败', JSON.stringify(log));

    const output = join(work, '竖屏 手机_covered.mp4');
    assert.equal(decodeErrors(output), '', output);
    if (process.env.ORVANE_SCREENSHOT_DIR) {
      mkdirSync(process.env.ORVANE_SCREENSHOT_DIR, { recursive: true });
      writeFileSync(join(process.env.ORVANE_SCREENSHOT_DIR, 'page_batch_phone_clip_frame.png'), pictureAt(output, 4.5));
      writeFileSync(join(process.env.ORVANE_SCREENSHOT_DIR, 'page_batch_phone_clip_cover.png'), pictureAt(output, 0.2));
    }
    // Shown upright: portrait, opening with the cover, and past the opening the source's own
    // picture as the upright original shows it.
    assert.equal(displaySize(output), '180,320');
    assertOpensWithCover(output, [230, 120, 20]);
    // The opening holds whole frames up to the key frame, so picture 112 of the output is the
    // original's 112th or a neighbour.
    const psnr = Math.max(...[111, 112, 113].map((n) => psnrOfPicture(output, upright, 112, n)));
    assert.ok(psnr >= 30, `picture 112, past the opening, is not an upright original's (${psnr} dB)`);
  });
});
