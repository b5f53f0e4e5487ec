// "check_dependencies" and "probe_video_cmd" answered in the real window, with the program's
// downloads served by a loopback HTTPS mirror holding gzip copies of the machine's ffmpeg and
// ffprobe. The window tests' program, whose digest table names those files, installs them; the
// real program, which accepts only the build's pinned digests, refuses them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { makeTempDir, removeQuietly, startProgram, testBuildPath } from './support/program.js';
import { onPath, startToolMirror, toolPath } from './support/https_mirror.js';

const prepared = '已准备内置 ffmpeg/ffprobe（b6.1.1，linux-x64）';
const local = '已使用本地内置依赖';
// Release b6.1.1's published digest of ffmpeg-linux-x64.gz, which the build pins.
const pinnedFfmpeg = 'bfe8a8fc511530457b528c48d77b5737527b504a3797a9bc4866aeca69c2dffa';

const startWithMirror = (mirror) => startProgram({ binary: testBuildPath, env: mirror.testBuildEnv });

// The dependency check's record when the tools cannot be made ready.
function dependencyFailure(failure) {
  return {
    ffmpeg_available: false,
    ffprobe_available: false,
    message: `依赖准备失败：${failure}。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。`,
  };
}

describe('the dependency and probe commands', () => {
  let mirror;
  let media;
  before(async () => {
    mirror = await startToolMirror();
    media = makeTempDir('orvane-e2e-media-');
  });
  after(() => {
    mirror?.stop();
  });

  describe('with a mirror that serves the tools', () => {
    let app;
    before(async () => {
      app = await startWithMirror(mirror);
    });
    after(async () => {
      await app?.close();
    });

    test('check_dependencies downloads both tools once, then finds them ready', async () => {
      // Equal versions: the copy on PATH wins the tool choice.
      const paths = `(ffmpeg: ${onPath('ffmpeg')}, ffprobe: ${onPath('ffprobe')})`;
      const first = await app.invoke('check_dependencies', {});
      assert.equal(first.ok, true, first.error);
      // The page may have checked already when it loaded; then the folder is ready here.
      assert.ok(
        [`${prepared} ${paths}`, `${local} ${paths}`].includes(first.value.message),
        `message was: ${first.value.message}`,
      );
      assert.deepEqual(Object.keys(first.value), ['ffmpeg_available', 'ffprobe_available', 'message']);
      assert.equal(first.value.ffmpeg_available, true);
      assert.equal(first.value.ffprobe_available, true);
      assert.deepEqual(mirror.requests(), [toolPath('ffmpeg'), toolPath('ffprobe')]);
      const marker = join(app.env.XDG_DATA_HOME, 'com.pelmora.orvane-tool', 'ffmpeg-deps', '.ffmpeg-static-release');
      assert.equal(readFileSync(marker, 'utf8'), 'b6.1.1\n');

      const second = await app.invoke('check_dependencies', {});
      assert.deepEqual(second, {
        ok: true,
        value: { ffmpeg_available: true, ffprobe_available: true, message: `${local} ${paths}` },
      });
      assert.equal(mirror.requests().length, 2);
    });

    test('probe_video_cmd answers the size, frame rate and duration', async () => {
      const clip = join(media, 'clip 片段.mp4');
      const made = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-y', '-f', 'lavfi', '-i',
        'testsrc2=size=64x48:rate=25:duration=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', clip]);
      assert.equal(made.status, 0, String(made.stderr));
      const duration = Number(JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration',
        '-of', 'json', clip], { encoding: 'utf8' }).stdout).format.duration);
      const answer = await app.invoke('probe_video_cmd', { videoPath: clip });
      assert.deepEqual(answer, {
        ok: true,
        value: { success: true, metadata: { width: 64, height: 48, fps: 25, duration }, error: null },
      });
    });

    test('probe_video_cmd of a missing file answers the engine text', async () => {
      const missing = join(media, 'missing.mp4');
      const answer = await app.invoke('probe_video_cmd', { videoPath: missing });
      assert.deepEqual(answer, {
        ok: true,
        value: { success: false, metadata: null, error: `Input file not found: ${missing}` },
      });
    });

    test('probe_video_cmd without a text videoPath is rejected', async () => {
      const missingKey = await app.invoke('probe_video_cmd', {});
      assert.deepEqual(missingKey, {
        ok: false,
        errorType: 'string',
        error: 'invalid args `videoPath` for command `probe_video_cmd`: command probe_video_cmd missing required key videoPath',
      });
      const number = await app.invoke('probe_video_cmd', { videoPath: 5 });
      assert.equal(number.ok, false);
      assert.ok(number.error.startsWith('invalid args `videoPath` for command `probe_video_cmd`: '), number.error);
    });
  });

  describe('the real program with a mirror serving other files than the pinned ones', () => {
    let app;
    before(async () => {
      app = await startProgram({ env: mirror.programEnv });
    });
    after(async () => {
      await app?.close();
    });

    test('refuses the download with the pinned digest and installs no tool', async () => {
      const earlier = mirror.requests().length;
      const url = `${mirror.base}/b6.1.1/ffmpeg-linux-x64.gz`;
      const failure = `校验下载内容失败 ${url}: SHA-256 为 ${mirror.digests.ffmpeg}，应为 ${pinnedFfmpeg}`;
      assert.deepEqual(await app.invoke('check_dependencies', {}), { ok: true, value: dependencyFailure(failure) });
      // Only ffmpeg was fetched (the page's own check at start may have fetched it once more).
      assert.ok(mirror.requests().slice(earlier).every((path) => path === toolPath('ffmpeg')), mirror.requests().join());
      const folder = join(app.env.XDG_DATA_HOME, 'com.pelmora.orvane-tool', 'ffmpeg-deps');
      assert.deepEqual(readdirSync(folder).filter((name) => name !== '.provisioning.lock'), []);
      assert.equal(existsSync(join(folder, 'ffmpeg')), false);
    });
  });

  describe('with a mirror that has no tools', () => {
    let app;
    before(async () => {
      mirror.setRoute(toolPath('ffmpeg'), { status: 404 });
      app = await startWithMirror(mirror);
    });
    after(async () => {
      mirror.setRoute(toolPath('ffmpeg'), null);
      await app?.close();
    });

    test('both commands fold the download failure into their records', async () => {
      const url = `${mirror.base}/b6.1.1/ffmpeg-linux-x64.gz`;
      const failure = `下载失败 ${url}: HTTP 404 Not Found`;
      assert.deepEqual(await app.invoke('check_dependencies', {}), { ok: true, value: dependencyFailure(failure) });
      assert.deepEqual(await app.invoke('probe_video_cmd', { videoPath: join(media, 'missing.mp4') }), {
        ok: true,
        value: { success: false, metadata: null, error: `依赖不可用: ${failure}` },
      });
    });
  });

  // The README's way to work offline: the machine's own tools and the release marker, by hand.
  describe('with the tools folder filled by hand and no download possible', () => {
    let app;
    let data;
    let earlier;
    before(async () => {
      data = makeTempDir('orvane-e2e-data-');
      const folder = join(data, 'com.pelmora.orvane-tool', 'ffmpeg-deps');
      mkdirSync(folder, { recursive: true });
      for (const tool of ['ffmpeg', 'ffprobe']) copyFileSync(onPath(tool), join(folder, tool));
      writeFileSync(join(folder, '.ffmpeg-static-release'), 'b6.1.1\n');
      mirror.setRoute(toolPath('ffmpeg'), { status: 404 });
      mirror.setRoute(toolPath('ffprobe'), { status: 404 });
      earlier = mirror.requests().length;
      app = await startProgram({ binary: testBuildPath, env: { ...mirror.testBuildEnv, XDG_DATA_HOME: data } });
    });
    after(async () => {
      mirror.setRoute(toolPath('ffmpeg'), null);
      mirror.setRoute(toolPath('ffprobe'), null);
      await app?.close();
      removeQuietly(data);
    });

    test('check_dependencies finds the folder complete and downloads nothing', async () => {
      const paths = `(ffmpeg: ${onPath('ffmpeg')}, ffprobe: ${onPath('ffprobe')})`;
      assert.deepEqual(await app.invoke('check_dependencies', {}), {
        ok: true,
        value: { ffmpeg_available: true, ffprobe_available: true, message: `${local} ${paths}` },
      });
      // Nor did the page's own check at start.
      assert.deepEqual(mirror.requests().slice(earlier), []);
    });
  });
});
