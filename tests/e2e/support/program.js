// Starts the real program under WebKitWebDriver and gives the tests a session on its window,
// the program's captured output and a way to call the page bridge.
//
//   const app = await startProgram({ env: { XDG_CONFIG_HOME: dir } });
//   const answer = await app.invoke('log_error', { message: 'x' });  // {ok:true,value} | {ok:false,error}
//   app.stderr();  // everything the program wrote to standard error so far
//   await app.close();
//
// The display comes from run.sh (Xvfb + openbox); ORVANE_BINARY names the program.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach } from 'node:test';
import { Builder, Capabilities } from 'selenium-webdriver';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const programPath = process.env.ORVANE_BINARY || join(repo, 'out/build/bin/orvane-tool');
// The window tests' program beside it: the same program with a digest table that the tests' own
// mirror names (ORVANE_TEST_TOOL_DIGESTS) in place of the build's pinned digests.
export const testBuildPath = process.env.ORVANE_TEST_BINARY || `${programPath}-test`;
export const applicationName = 'orvane-tool';

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// The programs of the running test file that have not been closed yet.
const openPrograms = new Set();

// After a failed test, what each open program wrote and whether it and its web process still
// run: a window that stopped answering says why only there.
afterEach((t) => {
  if (t.passed) return;
  for (const app of openPrograms) {
    const pid = app.pid();
    const lines = app.stderr().trimEnd().split('\n').slice(-40).join('\n');
    console.log(`after "${t.name}": the program ${pid ? `runs (pid ${pid}, children ${processTree(pid).join(' ') || 'none'})` : 'has ended'}; its last output:\n${lines}`);
  }
});

// The sanitizer run's program does the same work several times slower: it sets
// ORVANE_E2E_SLOWDOWN (a factor, at least 1) and the waits for a whole batch's work are that
// many times longer. What each wait asserts is the same.
export const slowdown = Math.max(1, Number(process.env.ORVANE_E2E_SLOWDOWN) || 1);
export function slowBound(ms) {
  return ms * slowdown;
}

// Polls `probe` until it gives a truthy value or `timeoutMs` passes; returns the last value.
export async function waitFor(probe, { timeoutMs = 10000, intervalMs = 50 } = {}) {
  const end = Date.now() + timeoutMs;
  let value;
  for (;;) {
    value = await probe();
    if (value || Date.now() > end) return value;
    await sleep(intervalMs);
  }
}

function freePort() {
  return new Promise((res, rej) => {
    const server = createServer();
    server.unref();
    server.on('error', rej);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => res(port));
    });
  });
}

// Removes a test folder; a helper process still writing a cache into it must not fail a test.
// The program's helper processes may still write into its folders for a moment after the window
// closed; a removal that only retries the emptied folder never ends then, so each try starts over.
export function removeQuietly(dir) {
  for (let attempt = 0; attempt < 30; attempt++) {
    try {
      rmSync(dir, { recursive: true, force: true });
      return;
    } catch {
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
    }
  }
  // left in the temporary folder
}

// A folder that is removed when the program closes (unless `keep`).
export function makeTempDir(prefix = 'orvane-e2e-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

// Fresh XDG folders under `root`, so that no test sees another's store, tools or page storage.
export function isolatedXdg(root) {
  return {
    HOME: root,
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
  };
}

// True while `pid` runs (a zombie that its parent has not reaped yet has ended).
function processRuns(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// "pid:name" of every process below `pid`.
function processTree(pid) {
  return childPids(pid).flatMap((child) => {
    let name = '?';
    try {
      name = readFileSync(`/proc/${child}/comm`, 'utf8').trim();
    } catch {
      // gone meanwhile
    }
    return [`${child}:${name}`, ...processTree(child)];
  });
}

// Resolves what `promise` gives, or `fallback` once `ms` have passed.
function within(ms, promise, fallback) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((r) => (timer = setTimeout(() => r(fallback), ms))),
  ]);
}

function killTree(pid) {
  for (const child of childPids(pid)) killTree(child);
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // already gone
  }
}

function childPids(pid) {
  const out = [];
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) {
      const text = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
      if (text) out.push(...text.split(/\s+/).map(Number));
    }
  } catch {
    // the process has gone
  }
  return out;
}

/**
 * Starts WebKitWebDriver and, through it, the program with `--automation`.
 * options.env: extra environment for the program (merged over fresh XDG folders unless
 *   options.isolate is false); options.args: more program arguments; options.binary: another
 *   build of the program (testBuildPath), or a wrapper that ends by exec-ing one;
 *   options.startTimeoutMs: how long the program may take to show its page.
 */
// How long the program and its driver may take to come up: on a loaded machine (a load of 40 and
// more on 8 cores) a window has taken well over a minute, so the bound is generous; a start that
// fails in the driver is tried once more, since a session lost while starting is not the program's fault.
const defaultStartTimeoutMs = 180000;

export async function startProgram(options = {}) {
  try {
    return await startProgramOnce(options);
  } catch (e) {
    if (!e.sessionFailed) throw e;
    console.log(`the program's window session did not start; starting the program once more. The first try said: ${e.message}`);
    return startProgramOnce(options);
  }
}

async function startProgramOnce({ env = {}, args = [], isolate = true, binary = programPath, startTimeoutMs = defaultStartTimeoutMs } = {}) {
  const root = makeTempDir();
  const port = await freePort();
  // WebKit paints the page with Skia on the processor, not on GL: the virtual displays have no
  // GPU, and GL there is Mesa's llvmpipe, in which the web process's painting threads crashed
  // (segfaults in swrast_dri.so and libLLVM) and the page was loaded again mid-test.
  const programEnv = { ...process.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', ...(isolate ? isolatedXdg(root) : {}), ...env };
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: programEnv,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  driverProcess.stdout.on('data', (d) => (stdout += d));
  driverProcess.stderr.on('data', (d) => (stderr += d));
  const exited = new Promise((r) => driverProcess.on('exit', r));

  const url = `http://127.0.0.1:${port}`;
  const ready = await waitFor(async () => {
    try {
      const res = await fetch(`${url}/status`);
      return res.ok;
    } catch {
      return false;
    }
  }, { timeoutMs: startTimeoutMs });
  if (!ready) {
    killTree(driverProcess.pid);
    removeQuietly(root);
    throw Object.assign(new Error(`WebKitWebDriver did not start within ${startTimeoutMs} ms: ${stderr}`), { sessionFailed: true });
  }

  // A program that hangs while starting fails its test instead of holding the whole run.
  let startTimedOut = false;
  const startGuard = setTimeout(() => {
    startTimedOut = true;
    for (const pid of childPids(driverProcess.pid)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    driverProcess.kill('SIGKILL');
  }, startTimeoutMs);

  const caps = new Capabilities();
  caps.set('browserName', applicationName);
  caps.set('webkitgtk:browserOptions', { binary, args: ['--automation', ...args] });
  let driver;
  try {
    driver = await new Builder().usingServer(url).withCapabilities(caps).build();
    // A navigation the program refuses would otherwise hold driver.get() for five minutes. On a
    // loaded machine (every test part at once, and more) a reload of the page has taken over five
    // seconds and a render call over a minute.
    await driver.manage().setTimeouts({ pageLoad: slowBound(60000), script: slowBound(180000) });
    const shown = await waitFor(() =>
      driver.executeScript("return document.readyState === 'complete' && !!window.__orvaneHost"),
      { timeoutMs: startTimeoutMs },
    );
    if (!shown) throw new Error(`the page did not come up within ${startTimeoutMs} ms`);
  } catch (e) {
    clearTimeout(startGuard);
    await within(15000, driver?.quit().catch(() => {}) ?? Promise.resolve(), null);
    killTree(driverProcess.pid);
    removeQuietly(root);
    if (startTimedOut) throw new Error(`the program did not start within ${startTimeoutMs} ms\n${stderr}`);
    throw Object.assign(new Error(`no session on the program: ${e.message}\n${stderr}`), { sessionFailed: true });
  } finally {
    clearTimeout(startGuard);
  }

  const app = {
    driver,
    root,
    env: programEnv,
    stdout: () => stdout,
    stderr: () => stderr,
    // The program's process id (WebKitWebDriver's child that runs the program).
    pid() {
      return childPids(driverProcess.pid).find((p) => {
        try {
          // A wrapper given as `binary` has exec'd the program by now.
          const command = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0];
          return command === binary || command === programPath || command === testBuildPath;
        } catch {
          return false;
        }
      });
    },
    // The command lines (words joined by spaces) of the processes still running below the program.
    processesBelow() {
      const pid = app.pid();
      if (!pid) return [];
      return processTree(pid).map((entry) => Number(entry.split(':')[0])).filter(processRuns).map((child) => {
        try {
          return readFileSync(`/proc/${child}/cmdline`, 'utf8').split('\0').join(' ').trim();
        } catch {
          return '';
        }
      });
    },
    // Calls the bridge as the page does; resolves {ok, value} or {ok:false, error, errorType}.
    // The answer comes back as JSON text: WebDriver's own transport of objects reorders keys.
    async invoke(command, commandArgs) {
      const text = await driver.executeAsyncScript(
        `const [cmd, args, done] = arguments;
         window.__orvaneHost.invoke(cmd, args).then(
           (value) => done(JSON.stringify({ ok: true, value: value === undefined ? null : value })),
           (error) => done(JSON.stringify({ ok: false, error: typeof error === 'string' ? error : String(error), errorType: typeof error })));`,
        command,
        commandArgs,
      );
      return JSON.parse(text);
    },
    // X window ids of the program's visible top-level windows.
    windowIds() {
      const pid = app.pid();
      if (!pid) return [];
      return spawnSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
        .stdout.split('\n')
        .filter(Boolean);
    },
    // Titles of those windows, as the window manager sees them.
    windowTitles() {
      return app.windowIds()
        .map((id) => spawnSync('xdotool', ['getwindowname', id], { encoding: 'utf8' }).stdout.trim())
        .filter(Boolean);
    },
    // Each step is bounded: a program or driver that stopped answering is killed, never waited
    // on for good.
    async close({ keep = false } = {}) {
      openPrograms.delete(app);
      const pid = app.pid();
      await within(15000, driver.quit().catch(() => {}), null);
      // Ending the session closes the window, which ends the program; its web processes follow.
      if (pid && !(await waitFor(() => !processRuns(pid), { timeoutMs: 10000 }))) killTree(pid);
      driverProcess.kill();
      if ((await within(5000, exited, 'running')) === 'running') {
        killTree(driverProcess.pid);
        await exited;
      }
      if (!keep) removeQuietly(root);
    },
  };
  openPrograms.add(app);
  return app;
}

// Runs the program directly (no WebDriver), waits for it to end and gives status and output.
export function runProgramDirectly({ env = {}, args = [], timeoutMs = 20000 } = {}) {
  const result = spawnSync(programPath, args, { env, encoding: 'utf8', timeout: timeoutMs });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}
