// A loopback HTTPS mirror for the real program's downloads: a CA and a certificate for 127.0.0.1
// made now with the openssl command, and tests/support/https_mirror.py serving a folder. The
// server ends with stop() (or by itself once this process has gone).
//
//   const mirror = await startMirror();
//   mirror.publish('/binaries/ffmpeg-static/b6.1.1/ffmpeg-linux-x64.gz', bytes);
//   mirror.setRoute(path, { status: 404 });  mirror.requests();  mirror.stop();
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
  accessSync,
  constants,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  renameSync,
  rmSync,
  statSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { sleep } from './program.js';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

function openssl(args) {
  const result = spawnSync('openssl', args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`openssl ${args[0]} failed: ${result.stderr}`);
}

export async function startMirror() {
  const dir = mkdtempSync(join(tmpdir(), 'orvane-mirror-'));
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(['req', '-x509', ...ec, '-keyout', join(dir, 'ca.key'), '-out', join(dir, 'ca.pem'), '-days', '2',
    '-subj', '/CN=Orvane Test CA', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  openssl(['req', ...ec, '-keyout', join(dir, 'server.key'), '-out', join(dir, 'server.csr'), '-subj', '/CN=127.0.0.1']);
  writeFileSync(join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl(['x509', '-req', '-in', join(dir, 'server.csr'), '-CA', join(dir, 'ca.pem'), '-CAkey', join(dir, 'ca.key'),
    '-CAcreateserial', '-out', join(dir, 'server.pem'), '-days', '2', '-extfile', join(dir, 'server.ext')]);
  const root = join(dir, 'root');
  mkdirSync(root);
  const log = join(dir, 'log');
  writeFileSync(log, '');
  const server = spawn('python3', [join(repo, 'tests/support/https_mirror.py'), '--root', root,
    '--cert', join(dir, 'server.pem'), '--key', join(dir, 'server.key'), '--port-file', join(dir, 'port'), '--log', log],
    { stdio: 'ignore' });
  const end = Date.now() + 20000;
  while (!existsSync(join(dir, 'port'))) {
    if (server.exitCode !== null || Date.now() > end) throw new Error('the test mirror did not start');
    await sleep(20);
  }
  const port = Number(readFileSync(join(dir, 'port'), 'utf8'));
  const routes = {};
  return {
    caFile: join(dir, 'ca.pem'),
    base: `https://127.0.0.1:${port}/binaries/ffmpeg-static`,
    publish(urlPath, bytes) {
      const file = join(root, urlPath);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, bytes);
    },
    setRoute(urlPath, behaviour) {
      if (behaviour === null) delete routes[urlPath];
      else routes[urlPath] = behaviour;
      writeFileSync(join(root, 'routes.json.tmp'), JSON.stringify(routes));
      renameSync(join(root, 'routes.json.tmp'), join(root, 'routes.json'));
    },
    requests() {
      return readFileSync(log, 'utf8').split('\n').filter(Boolean);
    },
    stop() {
      server.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Where the program looks for a tool of the pinned release on its mirror.
export const toolPath = (tool) => `/binaries/ffmpeg-static/b6.1.1/${tool}-linux-x64.gz`;

// The first executable `name` along PATH, as the tool choice finds it.
export function onPath(name) {
  for (const folder of (process.env.PATH || '').split(':')) {
    if (!folder.startsWith('/')) continue;
    const candidate = join(folder, name);
    try {
      if (statSync(candidate).isFile()) {
        accessSync(candidate, constants.X_OK);
        return candidate;
      }
    } catch {
      // not here
    }
  }
  throw new Error(`${name} is not on PATH`);
}

// A mirror serving gzip copies of the machine's ffmpeg and ffprobe (the first on PATH). The real
// program accepts only the build's pinned digests, which these files do not have: `programEnv`
// hands the mirror and its CA to a program, and `testBuildEnv` adds the served files' digests
// for the window tests' program (testBuildPath), whose digest table comes from that variable.
export async function startToolMirror() {
  const mirror = await startMirror();
  const digests = {};
  for (const tool of ['ffmpeg', 'ffprobe']) {
    const gz = gzipSync(readFileSync(onPath(tool)));
    mirror.publish(toolPath(tool), gz);
    digests[tool] = createHash('sha256').update(gz).digest('hex');
  }
  mirror.digests = digests;
  mirror.programEnv = { ORVANE_FFMPEG_MIRROR: mirror.base, ORVANE_CA_FILE: mirror.caFile };
  mirror.testBuildEnv = {
    ...mirror.programEnv,
    ORVANE_TEST_TOOL_DIGESTS: `ffmpeg=${digests.ffmpeg},ffprobe=${digests.ffprobe}`,
  };
  return mirror;
}
