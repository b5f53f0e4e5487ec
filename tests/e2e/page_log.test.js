// A failing tool's report and the run log in the real window: an FFmpeg that writes 100 MB to
// standard error before it fails gives a short answer, and the window answers other calls all
// the while; the log keeps its newest entry in view as the window narrows and its long lines
// wrap onto more rows. The tools folder is filled by hand (no download): the machine's ffprobe
// and, as ffmpeg, a script that reports a version above any real one, so that the tool choice
// takes it, and leaves the cover's decode check to the machine's ffmpeg.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeTempDir, removeQuietly, startProgram, waitFor } from './support/program.js';
import { onPath } from './support/https_mirror.js';
import { ffmpeg } from './support/ffmpeg.js';

describe("a failing tool's report and the run log", () => {
  let app;
  let work;
  let data;
  let started;  // made by the script when it starts writing its flood
  let clip;
  let cover;

  const page = (script, ...args) => app.driver.executeScript(script, ...args);
  // Resolves once the page has drawn twice more: what a change of size sets off has run by then.
  const drawn = () => app.driver.executeAsyncScript(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  const logList = () => page(`const l = document.querySelector('.log-list');
    return { top: l.scrollTop, height: l.scrollHeight, client: l.clientHeight, width: l.clientWidth };`);
  const atEnd = (l) => l.height - l.top - l.client <= 1;

  // Sets the window's inner size and waits until the page's viewport has taken it (the start-up
  // may still be maximizing the window at first).
  async function setWindow(width, height) {
    const reached = await waitFor(async () => {
      await app.invoke('shell:window.unmaximize', {});
      await app.invoke('shell:window.set_size', { width, height });
      await drawn();
      const size = await page('return [innerWidth, innerHeight]');
      return size[0] === width && size[1] === height;
    }, { timeoutMs: 15000, intervalMs: 300 });
    assert.ok(reached, `the window never became ${width}×${height}`);
    await drawn();
  }

  before(async () => {
    work = realpathSync(makeTempDir('orvane-e2e-log-'));
    data = makeTempDir('orvane-e2e-data-');
    clip = join(work, 'clip.mp4');
    cover = join(work, 'clip.png');
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=3', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-pix_fmt', 'yuv420p', clip]);
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=orange:size=160x120', '-frames:v', '1', cover]);
    const folder = join(data, 'com.pelmora.orvane-tool', 'ffmpeg-deps');
    mkdirSync(folder, { recursive: true });
    copyFileSync(onPath('ffprobe'), join(folder, 'ffprobe'));
    started = join(work, 'flood-started');
    writeFileSync(join(folder, 'ffmpeg'), `#!/bin/sh
if [ "$1" = "-version" ]; then echo 'ffmpeg version 99.0.0 Copyright (c) the stand-in'; exit 0; fi
# The cover's decode check before the render ("-f null -"), by the real ffmpeg.
for last; do :; done
if [ "$last" = "-" ]; then exec '${onPath('ffmpeg')}' "$@"; fi
: > '${started}'
head -c 104857600 /dev/zero | tr '\\0' 'x' >&2
echo >&2
echo 'Conversion failed!' >&2
exit 1
`);
    chmodSync(join(folder, 'ffmpeg'), 0o755);
    writeFileSync(join(folder, '.ffmpeg-static-release'), 'b6.1.1\n');
    app = await startProgram({ env: { XDG_DATA_HOME: data } });
    await waitFor(() => page('return !!document.querySelector(".app-shell .log-panel")'));
  });
  after(async () => {
    await app?.close();
    if (work) removeQuietly(work);
    if (data) removeQuietly(data);
  });

  test('100 MB on standard error give a short answer, and the window answers meanwhile', async () => {
    // Started in the page, so that this session's calls go on while it runs.
    await page(`window.__floodAnswer = null;
      window.__orvaneHost.invoke('render_video_cmd', arguments[0]).then(
        (value) => (window.__floodAnswer = JSON.stringify(value)),
        (error) => (window.__floodAnswer = JSON.stringify({ rejected: String(error) })));`, {
      imagePath: cover, videoPath: clip, outputPath: join(work, 'out.mp4'), mode: 'crossfade', coverDuration: 1,
      transitionDuration: 0.5, imageFitMode: 'blur', renderStrategy: 'full_reencode', audioStrategy: 'aac',
      preset: 'ultrafast', crf: 30,
    });
    assert.ok(await waitFor(() => existsSync(started), { timeoutMs: 60000 }), 'the stand-in ffmpeg never ran');
    // Every call while the flood is read, its answer sent and taken by the page, and once after.
    let answer = null;
    let calls = 0;
    const slowest = { ms: 0 };
    const deadline = Date.now() + 120000;
    while (Date.now() < deadline) {
      const asked = Date.now();
      const echoed = await app.invoke('log_error', { message: `still answering ${calls}` });
      const took = Date.now() - asked;
      assert.equal(echoed.ok, true, JSON.stringify(echoed));
      slowest.ms = Math.max(slowest.ms, took);
      calls += 1;
      if (answer !== null) break;
      answer = await page('return window.__floodAnswer');
    }
    assert.ok(answer !== null, 'the render never answered');
    assert.ok(slowest.ms < 1000, `a call took ${slowest.ms} ms while the flood was handled (${calls} calls)`);
    const record = JSON.parse(answer);
    assert.equal(record.success, false, answer.slice(0, 300));
    assert.ok(record.message.length < 16 * 1024, `the message holds ${record.message.length} characters`);
    assert.ok(record.message.startsWith('FFmpeg execution failed: '), record.message.slice(0, 200));
    assert.ok(record.message.endsWith('Conversion failed!\n'), record.message.slice(-200));
  });

  test('the log keeps its newest entry in view as the window narrows, and a reader\'s place when scrolled up', async () => {
    // Files that are no video: each gives a warning that names its long path.
    const paths = [];
    for (let i = 0; i < 10; i++) {
      const path = join(work, `第${i}段 a clip whose long name wraps onto more rows when the log is narrow ${'x'.repeat(60)}.mp4`);
      writeFileSync(path, 'not a video');
      paths.push(path);
    }
    await setWindow(1920, 1080);
    await page("window.__orvaneHost.deliver('orvane://drag-drop', { paths: arguments[0] })", paths);
    const warned = () => page(`return [...document.querySelectorAll('.log-list .message.warn')]
      .filter((m) => m.textContent.startsWith('视频探测失败：')).length`);
    assert.ok(await waitFor(async () => (await warned()) === paths.length, { timeoutMs: 60000 }), 'the probes never all failed');
    const wide = await waitFor(async () => { const l = await logList(); return atEnd(l) && l; });
    assert.ok(wide, 'the log did not follow its new entries');
    assert.ok(wide.height > wide.client, `the log must scroll for this test: ${JSON.stringify(wide)}`);

    await setWindow(1100, 700);
    const narrow = await waitFor(async () => { const l = await logList(); return l.width < wide.width && atEnd(l) && l; },
      { timeoutMs: 5000 });
    assert.ok(narrow, `the newest entry left the view: ${JSON.stringify(await logList())}`);
    assert.ok(narrow.height > wide.height, `the lines did not wrap: ${wide.height} → ${narrow.height}`);

    // Scrolled back up, the reader keeps the place as the window widens and narrows again.
    await page("document.querySelector('.log-list').scrollTop = 0");
    await drawn();
    for (const [width, height] of [[1920, 1080], [1100, 700]]) {
      await setWindow(width, height);
      assert.equal((await logList()).top, 0, `at ${width}×${height}`);
    }
    // Back at the end, it follows the end again.
    await page("const l = document.querySelector('.log-list'); l.scrollTop = l.scrollHeight");
    await drawn();
    await setWindow(1920, 1080);
    await setWindow(1100, 700);
    const again = await waitFor(async () => { const l = await logList(); return atEnd(l) && l; }, { timeoutMs: 5000 });
    assert.ok(again, `the newest entry left the view: ${JSON.stringify(await logList())}`);
  });
});
