// A batch driven through the real window from a fresh home: tiny clips and covers made now,
// dropped from another X client, the tools folder filled from a loopback mirror of the machine's
// ffmpeg and ffprobe, and what the page shows read back.
//
//   const run = await startBatchWindow({ rows: 6, seconds: 4 });
//   await run.drop();  await run.start();  run.outputs();  await run.close();
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { buildDragSource, dropFiles } from './drag.js';
import { ffmpeg } from './ffmpeg.js';
import { startToolMirror } from './https_mirror.js';
import { isolatedXdg, makeTempDir, removeQuietly, slowBound, startProgram, testBuildPath, waitFor } from './program.js';

// The rows, the log with each entry's level, the progress text.
const READ_PAGE = `
  const text = (root, selector) => root.querySelector(selector)?.textContent.trim() ?? null;
  const level = (m) => m.classList.contains('err') ? 'error' : m.classList.contains('warn') ? 'warn' : 'info';
  return {
    address: location.href,
    rows: [...document.querySelectorAll('.queue-row')].map((row) => ({
      video: text(row, '.name-trigger'),
      status: text(row, '.status'),
    })),
    logs: [...document.querySelectorAll('.log-list .message')].map((m) => ({ level: level(m), message: m.textContent })),
  };`;

// `beforeStart(work, xdg)` prepares the fresh home (its stores, folders beside the clips) before
// the program first reads it.
export async function startBatchWindow({ rows, seconds = 2, env = {}, beforeStart = () => {} }) {
  const mirror = await startToolMirror();
  const work = realpathSync(makeTempDir('orvane-e2e-batch-'));
  const clips = join(work, 'clips');
  mkdirSync(clips);
  // One clip and one cover, copied under each row's names.
  const clip = join(work, 'clip.mp4');
  const cover = join(work, 'cover.png');
  ffmpeg(['-f', 'lavfi', '-i', `testsrc2=size=160x120:rate=25:duration=${seconds}`, '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`, '-c:v', 'libx264', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-shortest', clip]);
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=0xe07814:size=160x120', '-frames:v', '1', cover]);
  const files = [];
  for (let i = 1; i <= rows; i++) {
    const name = `片段 ${String(i).padStart(3, '0')}`;
    copyFileSync(clip, join(clips, `${name}.mp4`));
    copyFileSync(cover, join(clips, `${name}.png`));
    files.push(join(clips, `${name}.mp4`), join(clips, `${name}.png`));
  }
  const binary = buildDragSource(work);
  const sources = [];
  const xdg = isolatedXdg(join(work, 'home'));
  beforeStart(work, xdg);
  const app = await startProgram({ binary: testBuildPath, env: { ...xdg, ...mirror.testBuildEnv, ...env } });

  // A read while the page is gone (its web process ended) gives null.
  const readPage = async () => {
    try {
      return await app.driver.executeScript(READ_PAGE);
    } catch {
      return null;
    }
  };
  const messages = async () => (await readPage())?.logs.map((entry) => entry.message) ?? [];
  const run = {
    app,
    clips,
    readPage,
    messages,
    async waitForLog(predicate, what, timeoutMs = 60000) {
      let seen;
      const found = await waitFor(async () => {
        seen = await readPage();
        return seen && seen.logs.some(predicate) && seen;
      }, { timeoutMs: slowBound(timeoutMs), intervalMs: 200 });
      assert.ok(found, `${what} never came: ${JSON.stringify(seen?.logs.slice(-8))}`);
      return found;
    },
    async drop() {
      await run.waitForLog((e) => e.message === '界面已初始化', 'the page');
      await run.dropAll();
      const shown = await waitFor(async () => (await readPage())?.rows.length === rows, { timeoutMs: slowBound(60000) });
      assert.ok(shown, `the drop did not make ${rows} rows: ${(await readPage())?.rows.length}`);
    },
    // Drops every clip and cover onto the window, without waiting for what the page makes of them.
    async dropAll() {
      await dropFiles(binary, files, sources);
    },
    // Switches HiRes on as the user does.
    async switchHiresOn() {
      await (await app.driver.findElements(By.css('.toggle-input')))[1].click();
    },
    // Clicks start once the button is usable (the tools are in place) and the run has begun.
    async start() {
      const startButton = async () => app.driver.findElement(By.css('.topbar .btn.primary'));
      assert.ok(await waitFor(async () => (await startButton()).isEnabled(), { timeoutMs: slowBound(120000) }), 'start is usable');
      const from = (await messages()).length;
      await (await startButton()).click();
      await run.waitForLog((e) => e.message.startsWith('开始批处理'), 'the start of the run', 10000);
      return from;
    },
    // The outputs written so far beside the clips (or into `folder`).
    outputs(folder = clips) {
      return readdirSync(folder).filter((name) => /_covered\.(mp4|mkv)$/.test(name)).sort();
    },
    async close() {
      for (const source of sources) source.kill();
      await app.close();
      mirror.stop();
      removeQuietly(work);
    },
  };
  return run;
}
