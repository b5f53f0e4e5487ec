// Output folders and renders in the real window: a folder is authorized, a cover video is
// rendered into it by both strategies, a render into a folder that is neither the video's nor
// authorized is refused without writing anything, and a HiRes pass rewrites a result in place.
// The finished file is then opened with, and shown through, a stand-in default application.
// The program's downloads come from a loopback HTTPS mirror serving gzip copies of the machine's
// ffmpeg and ffprobe (the window tests' program, whose digest table names them); the fixtures are
// made now with the machine's ffmpeg (the first on PATH).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  realpathSync,
} from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { isolatedXdg, makeTempDir, removeQuietly, startProgram, testBuildPath, waitFor } from './support/program.js';
import { startToolMirror } from './support/https_mirror.js';
import { standInDesktop } from './support/stand_in_desktop.js';

const unauthorized = '输出目录授权失败: 输出目录未授权。请在设置中通过“浏览”重新选择该目录。';

function ffmpeg(args) {
  const made = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-y', ...args]);
  assert.equal(made.status, 0, String(made.stderr));
}

function probe(file) {
  const out = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height',
    '-of', 'json', file], { encoding: 'utf8' });
  assert.equal(out.status, 0, out.stderr);
  return JSON.parse(out.stdout).streams.map((s) =>
    s.codec_type === 'video' ? `video ${s.codec_name} ${s.width}x${s.height}` : `${s.codec_type} ${s.codec_name}`);
}

describe('output-folder authorization and the render commands', () => {
  let mirror;
  let app;
  let work;
  let desktop;
  let clips;     // the source video's folder
  let clips2;    // a sibling whose name only starts like it: not inside it, never authorized
  let outDir;    // the folder the user authorizes
  let clip;
  let cover;

  // The answer's value as JSON text, so that key order counts in every comparison.
  async function call(command, args) {
    const answer = await app.invoke(command, args);
    assert.equal(answer.ok, true, `${command} was rejected: ${answer.error}`);
    return JSON.stringify(answer.value);
  }

  function renderArgs(outputPath, changes = {}) {
    return {
      imagePath: cover, videoPath: clip, outputPath, mode: 'crossfade', coverDuration: 1, transitionDuration: 0.5,
      imageFitMode: 'blur', renderStrategy: 'full_reencode', audioStrategy: 'aac', preset: 'ultrafast', crf: 30,
      ...changes,
    };
  }

  before(async () => {
    mirror = await startToolMirror();

    work = realpathSync(makeTempDir('orvane-e2e-render-'));
    clips = join(work, 'clips');
    clips2 = join(work, 'clips2');
    outDir = join(work, 'out & 成片');
    for (const dir of [clips, clips2, outDir]) mkdirSync(dir);
    clip = join(clips, 'clip a.mp4');
    cover = join(clips, 'cover.png');
    ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=3', '-f', 'lavfi', '-i',
      'sine=frequency=440:sample_rate=48000:duration=3', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-pix_fmt', 'yuv420p', '-g', '25', '-c:a', 'aac', '-shortest', clip]);
    ffmpeg(['-f', 'lavfi', '-i', 'color=c=orange:size=160x120', '-frames:v', '1', cover]);

    const xdg = isolatedXdg(join(work, 'home'));
    desktop = standInDesktop(xdg, work);
    app = await startProgram({
      binary: testBuildPath,
      env: {
        ...xdg,
        ...mirror.testBuildEnv,
        ...desktop.env,
      },
    });
  });
  after(async () => {
    await app?.close();
    mirror?.stop();
    if (work) removeQuietly(work);
  });

  test('authorize_output_directory_cmd stores the folder and get_output_authorization_cmd lists it', async () => {
    assert.equal(await call('authorize_output_directory_cmd', { path: `  ${outDir}/ ` }),
      JSON.stringify({ success: true, message: '目录已授权并持久化', authorized_path: outDir }));
    assert.equal(await call('get_output_authorization_cmd', {}),
      JSON.stringify({ success: true, message: 'ok', authorized_directories: [outDir], last_selected_directory: outDir }));
    const store = join(app.env.XDG_CONFIG_HOME, 'com.pelmora.orvane-tool', 'output_authorization.json');
    assert.equal(readFileSync(store, 'utf8'),
      `{\n  "authorized_directories": [\n    ${JSON.stringify(outDir)}\n  ],\n  "last_selected_directory": ${JSON.stringify(outDir)}\n}`);
  });

  test('render_video_cmd renders into the authorized folder by full re-encode and by smart copy', async () => {
    const cases = [
      { name: 'cover full.mp4', changes: {} },
      { name: 'cover smart.mkv', changes: { mode: 'hardcut', renderStrategy: 'smart_copy', audioStrategy: 'copy' } },
    ];
    for (const { name, changes } of cases) {
      const output = join(outDir, name);
      assert.equal(await call('render_video_cmd', renderArgs(output, changes)),
        JSON.stringify({ success: true, message: '渲染成功', output_path: output }), name);
      assert.deepEqual(probe(output), ['video h264 160x120', 'audio aac'], name);
    }
    assert.deepEqual(readdirSync(outDir).sort(), ['cover full.mp4', 'cover smart.mkv']);
  });

  test('render_video_cmd into a folder neither beside the video nor authorized is refused and writes nothing', async () => {
    for (const output of [join(clips2, 'cover.mp4'), join(work, 'cover.mp4')]) {
      assert.equal(await call('render_video_cmd', renderArgs(output)),
        JSON.stringify({ success: false, message: unauthorized, output_path: null }), output);
    }
    assert.deepEqual(readdirSync(clips2), []);
    assert.ok(!existsSync(join(work, 'cover.mp4')));
    // The refusal leaves the store as it was.
    assert.equal(await call('get_output_authorization_cmd', {}),
      JSON.stringify({ success: true, message: 'ok', authorized_directories: [outDir], last_selected_directory: outDir }));
  });

  test('render_hires_audio_cmd rewrites the Matroska result in place with a FLAC track', async () => {
    const video = join(outDir, 'cover smart.mkv');
    // In place, only the video's own folder is checked: an outputPath elsewhere does not matter.
    assert.equal(await call('render_hires_audio_cmd',
      { videoPath: video, outputPath: join(clips2, 'unused.mkv'), overwriteOriginal: true, forceUpsample: false }),
    JSON.stringify({ success: true, message: 'HiRes 音频替换成功', output_path: video }));
    assert.deepEqual(probe(video), ['video h264 160x120', 'audio flac']);
    const rate = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=sample_rate',
      '-of', 'csv=p=0', video], { encoding: 'utf8' }).stdout.trim();
    assert.ok(Number(rate) >= 48000, `sample rate ${rate}`);
    // No temporary sibling is left behind, and nothing was written to the unauthorized folder.
    assert.deepEqual(readdirSync(outDir).sort(), ['cover full.mp4', 'cover smart.mkv']);
    assert.deepEqual(readdirSync(clips2), []);
  });

  test('render_hires_audio_cmd beside the source into an unauthorized folder is refused', async () => {
    const video = join(outDir, 'cover full.mp4');
    const before = readFileSync(video);
    assert.equal(await call('render_hires_audio_cmd',
      { videoPath: video, outputPath: join(clips2, 'hires.mkv'), overwriteOriginal: false, forceUpsample: true }),
    JSON.stringify({ success: false, message: unauthorized, output_path: null }));
    assert.deepEqual(readdirSync(clips2), []);
    assert.ok(readFileSync(video).equals(before));
  });

  test('open_output_preview_cmd and reveal_file_in_folder_cmd hand the file and its folder to the default application', async () => {
    const video = join(outDir, 'cover full.mp4');
    desktop.forget();
    assert.equal(await call('open_output_preview_cmd', { path: video }), JSON.stringify({ success: true, message: 'ok' }));
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), [video]);
    desktop.forget();
    assert.equal(await call('reveal_file_in_folder_cmd', { path: video }), JSON.stringify({ success: true, message: 'ok' }));
    assert.deepEqual(await waitFor(() => desktop.launched().length >= 1 && desktop.launched()), [outDir]);
  });
});
