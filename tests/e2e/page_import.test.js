// The page's import in the real window: covers and videos dropped from another X client become
// paired queue rows with their probed size and length, the run log tells each step, and files
// that are already there, or that are no media, are counted and skipped. The program's tools
// folder is filled from a loopback mirror of the machine's own ffmpeg and ffprobe.
//
// ORVANE_SCREENSHOT_DIR, when set, receives a picture of the window with the filled queue, and
// one of the screen while files are dragged over the scrolled queue.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { buildDragSource, dropFiles, holdDrag, mainWindow, moveDrag, releaseDrag, startDragSource, xdotool } from './support/drag.js';
import { startToolMirror } from './support/https_mirror.js';
import { makeTempDir, removeQuietly, startProgram, testBuildPath, waitFor } from './support/program.js';
import { ffmpeg } from './support/ffmpeg.js';

function makeVideo(path, size, seconds) {
  ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25:duration=${seconds}`, '-c:v', 'libx264',
    '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', path]);
}

// The meta line as the page must write it, from ffprobe's own reading of the file.
function probedMeta(path) {
  const out = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
    'stream=width,height:format=duration', '-of', 'json', path], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
  const probe = JSON.parse(out.stdout);
  const [{ width, height }] = probe.streams;
  return `.mp4 · ${width}×${height} · ${Number(probe.format.duration).toFixed(1)}s`;
}

function makeCover(path, colour) {
  ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:size=160x120`, '-frames:v', '1', path]);
}

// What the window shows: every row's texts and every log message.
const READ_PAGE = `
  const text = (root, selector) => root.querySelector(selector)?.textContent.trim() ?? null;
  return {
    rows: [...document.querySelectorAll('.queue-row')].map((row) => ({
      video: text(row, '.name-trigger'),
      meta: text(row, '.meta'),
      output: text(row, '.output-path'),
      image: text(row, '.image-cell .name') ?? text(row, '.image-cell span'),
      status: text(row, '.status'),
      ticked: row.querySelector('.checkbox-cell input')?.checked ?? null,
      markup: row.querySelectorAll('img, script').length,
    })),
    chips: [...document.querySelectorAll('.queue-summary span')].map((chip) => chip.textContent.trim()),
    logs: [...document.querySelectorAll('.log-list .message')].map((message) => message.textContent),
  };`;

describe('importing by a drop on the window', () => {
  let mirror;
  let app;
  let work;
  let clips;
  let binary;
  const sources = [];
  const names = [
    ['Talk 01', '320x240', 1.5, 'Talk 01 封面'],
    ['旅行日记 第2集', '176x144', 2.25, '旅行日记 第2集 封面'],
    ['Cooking Show EP3', '160x120', 1, 'Cooking Show EP3 cover'],
  ];
  let media;

  const readPage = () => app.driver.executeScript(READ_PAGE);
  // The first probe also readies the media tools (a download from the mirror): it may take long.
  const logsAfter = async (count, from) => {
    let seen;
    const page = await waitFor(async () => {
      seen = await readPage();
      return seen.logs.length >= from + count && seen;
    }, { timeoutMs: 180000, intervalMs: 200 });
    assert.ok(page, `the log did not grow: ${JSON.stringify(seen)}`);
    return page;
  };
  const drop = (files) => dropFiles(binary, files, sources);

  before(async () => {
    mirror = await startToolMirror();
    work = realpathSync(makeTempDir('orvane-e2e-page-'));
    clips = join(work, '素材');
    mkdirSync(clips);
    media = [];
    for (const [video, size, seconds, cover] of names) {
      makeVideo(join(clips, `${video}.mp4`), size, seconds);
      makeCover(join(clips, `${cover}.png`), 'orange');
    }
    // covers first, videos in another order: the pairing goes by name, the rows by video order
    media = [
      ...names.map(([, , , cover]) => join(clips, `${cover}.png`)),
      join(clips, `${names[2][0]}.mp4`),
      join(clips, `${names[0][0]}.mp4`),
      join(clips, `${names[1][0]}.mp4`),
    ];
    binary = buildDragSource(work);
    app = await startProgram({ binary: testBuildPath, env: mirror.testBuildEnv });
    const [main] = app.windowIds();
    xdotool('windowmove', '--sync', main, 0, 0);
    // Start-up logs its first line, then the dependency check's answer (the tools come from the
    // mirror first); the drops below begin after both.
    const ready = await waitFor(async () => (await readPage()).logs.includes('依赖检查通过：ffmpeg / ffprobe 可用'),
      { timeoutMs: 180000, intervalMs: 200 });
    assert.ok(ready, 'the dependency check did not pass');
  });
  after(async () => {
    for (const source of sources) source.kill();
    await app?.close();
    mirror?.stop();
    if (work) removeQuietly(work);
  });

  test('three covers and three videos become three paired rows with their probed size and length', async () => {
    const before = await readPage();
    assert.deepEqual(before.rows, []);
    assert.deepEqual(before.logs, ['界面已初始化', '依赖检查通过：ffmpeg / ffprobe 可用']);
    await drop(media);
    const page = await logsAfter(3, before.logs.length);
    assert.deepEqual(page.logs.slice(before.logs.length), [
      '准备导入 6 项路径',
      '导入素材：图片 +3，视频 +3',
      '自动配对完成：可处理 3 项，阻塞 0 项',
    ]);
    assert.deepEqual(page.rows, [
      { video: 'Cooking Show EP3', meta: probedMeta(join(clips, 'Cooking Show EP3.mp4')), output: `→ ${clips}/Cooking Show EP3_covered.mp4`,
        image: 'Cooking Show EP3 cover.png', status: '待处理', ticked: true, markup: 0 },
      { video: 'Talk 01', meta: probedMeta(join(clips, 'Talk 01.mp4')), output: `→ ${clips}/Talk 01_covered.mp4`,
        image: 'Talk 01 封面.png', status: '待处理', ticked: true, markup: 0 },
      { video: '旅行日记 第2集', meta: probedMeta(join(clips, '旅行日记 第2集.mp4')), output: `→ ${clips}/旅行日记 第2集_covered.mp4`,
        image: '旅行日记 第2集 封面.png', status: '待处理', ticked: true, markup: 0 },
    ]);
    assert.deepEqual(page.chips, ['可处理 3', '已选 3', '阻塞 0', '完成 0']);
    if (process.env.ORVANE_SCREENSHOT_DIR) {
      mkdirSync(process.env.ORVANE_SCREENSHOT_DIR, { recursive: true });
      writeFileSync(join(process.env.ORVANE_SCREENSHOT_DIR, 'page_import_queue.png'),
        Buffer.from(await app.driver.takeScreenshot(), 'base64'));
    }
  });

  test('the same files dropped again add nothing and are counted as duplicates', async () => {
    const from = (await readPage()).logs.length;
    await drop(media);
    const page = await logsAfter(3, from);
    assert.deepEqual(page.logs.slice(from), [
      '准备导入 6 项路径',
      '未识别到可导入的图片/视频文件',
      '未导入新文件：6 项重复或不支持',
    ]);
    assert.equal(page.rows.length, 3);
  });

  test('a text file is skipped; a file name that looks like markup shows as text', async () => {
    const notes = join(clips, 'notes.txt');
    writeFileSync(notes, 'not a video\n');
    const markup = join(clips, '<img src=x onerror=alert(1)>.mp4');
    copyFileSync(join(clips, 'Talk 01.mp4'), markup);
    let from = (await readPage()).logs.length;
    await drop([notes]);
    let page = await logsAfter(3, from);
    assert.deepEqual(page.logs.slice(from), [
      '准备导入 1 项路径',
      '未识别到可导入的图片/视频文件',
      '未导入新文件：1 项重复或不支持',
    ]);

    from = page.logs.length;
    await drop([notes, markup]);
    page = await logsAfter(4, from);
    assert.deepEqual(page.logs.slice(from), [
      '准备导入 2 项路径',
      '导入素材：图片 +0，视频 +1',
      '忽略 1 项重复或不支持文件',
      '自动配对完成：可处理 3 项，阻塞 1 项',
    ]);
    const row = page.rows.at(-1);
    assert.deepEqual(row, {
      video: '<img src=x onerror=alert(1)>', meta: probedMeta(markup), output: null,
      image: '未匹配图片', status: '待处理', ticked: null, markup: 0,
    });
    // the first rows kept their ids across the rebuild: the same elements, the same ticks
    assert.deepEqual(page.rows.slice(0, 3).map((r) => r.ticked), [true, true, true]);
  });
  test('files dragged over the scrolled queue: the drop overlay covers the visible list', async () => {
    // Two frames drawn from now: what the page changed before is on the screen.
    const framesDrawn = () => app.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    // twelve more videos make sixteen rows, more than the list shows at once
    const more = Array.from({ length: 12 }, (_, i) => join(clips, `Extra ${String(i + 1).padStart(2, '0')}.mp4`));
    for (const file of more) copyFileSync(join(clips, 'Talk 01.mp4'), file);
    const from = (await readPage()).logs.length;
    await drop(more);
    const filled = await waitFor(async () => {
      const seen = await readPage();
      return seen.rows.length === 16 && seen.logs.length >= from + 3 && seen;
    }, { timeoutMs: 60000, intervalMs: 200 });
    assert.ok(filled, `sixteen rows: ${(await readPage()).rows.length}`);

    await app.invoke('shell:window.unmaximize', {});
    await app.invoke('shell:window.set_size', { width: 1280, height: 820 });
    xdotool('windowmove', '--sync', mainWindow(app.windowIds()).id, 0, 0);
    // The X server holds the new size and the page has laid itself out at it.
    const resized = await waitFor(async () => {
      const frame = mainWindow(app.windowIds());
      const view = await app.driver.executeScript('return [innerWidth, innerHeight]');
      return frame.width === 1280 && frame.height === 820 && view[0] === 1280 && view[1] === 820;
    }, { timeoutMs: 30000 });
    assert.ok(resized, `the window did not take 1280×820: ${JSON.stringify(mainWindow(app.windowIds()))}`);
    await framesDrawn();
    const scrolled = await app.driver.executeScript(`const list = document.querySelector('.queue-list');
      list.scrollTop = list.scrollHeight;
      return { top: list.scrollTop, room: list.scrollHeight - list.clientHeight };`);
    assert.ok(scrolled.top > 100 && scrolled.top === scrolled.room, `the list scrolled to its end: ${JSON.stringify(scrolled)}`);
    await framesDrawn();

    const boxes = () => app.driver.executeScript(`const list = document.querySelector('.queue-list');
      const overlay = list.querySelector('.drag-overlay');
      const r = list.getBoundingClientRect();
      const o = overlay.getBoundingClientRect();
      return {
        // the part of the list that shows rows: inside its border
        list: { left: r.left + list.clientLeft, top: r.top + list.clientTop, width: list.clientWidth, height: list.clientHeight },
        overlay: { left: o.left, top: o.top, width: o.width, height: o.height },
        shown: getComputedStyle(overlay).display !== 'none',
        text: overlay.textContent.trim(),
        scrollTop: list.scrollTop,
      };`);
    const before = await boxes();
    const frame = mainWindow(app.windowIds());
    const [x, y] = [frame.x, frame.y];
    // low in the list: the drag icon's way there passes below the overlay's text
    const over = [x + Math.round(before.list.left + 120), y + Math.round(before.list.top + before.list.height - 40)];

    const source = await startDragSource(binary, [join(clips, 'notes.txt')]);
    sources.push(source);
    const at = await holdDrag(source, [[1700, 200], over]);
    let held;
    try {
      held = await waitFor(async () => {
        const seen = await boxes();
        return seen.shown && seen;
      }, { timeoutMs: 5000 });
      assert.ok(held, 'the overlay shows while files are dragged over the list');
      if (process.env.ORVANE_SCREENSHOT_DIR) {
        mkdirSync(process.env.ORVANE_SCREENSHOT_DIR, { recursive: true });
        // the view repaints where the drag icon passed
        await framesDrawn();
        // the screen itself, as the user sees it during the drag
        const shot = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size',
          `${frame.width}x${frame.height}`, '-i', `${process.env.DISPLAY}+${x},${y}`, '-frames:v', '1',
          join(process.env.ORVANE_SCREENSHOT_DIR, 'page_import_drag_over_scrolled_queue.png')], { encoding: 'utf8' });
        assert.equal(shot.status, 0, shot.stderr);
      }
    } finally {
      // back onto the source, which takes no drop: the drag leaves the window
      await moveDrag(at, [[1700, 250]]);
      await releaseDrag();
      source.kill();
    }
    assert.equal(held.text, '释放以添加素材');
    assert.equal(held.scrollTop, scrolled.top, 'the list kept its scroll');
    for (const side of ['left', 'top', 'width', 'height']) {
      assert.ok(Math.abs(held.overlay[side] - held.list[side]) <= 1,
        `the overlay's ${side} ${held.overlay[side]} is the visible list's ${held.list[side]}: ${JSON.stringify(held)}`);
    }
    const gone = await waitFor(async () => !(await boxes()).shown, { timeoutMs: 5000 });
    assert.ok(gone, 'the overlay goes when the drag leaves');
    assert.equal((await readPage()).rows.length, 16, 'nothing was dropped');
  });
});
