// Runs ffmpeg quietly to make a test's media files, failing the test with ffmpeg's own complaint.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

export function ffmpeg(args) {
  const made = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-v', 'error', '-y', ...args]);
  assert.equal(made.status, 0, String(made.stderr));
}
