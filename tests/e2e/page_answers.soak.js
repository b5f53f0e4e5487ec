// Many page calls answered one after another, with pauses longer than WebKit's idle release of
// its own JavaScript context between the rounds: every answer arrives and the program stays up.
// Not part of the window tests. With JSC's collector running all the time (JSC_collectContinuously),
// a reply whose value WebKit copies in the wrong JavaScript machine ends the program within a
// few rounds:
//   JSC_collectContinuously=true bash tests/e2e/run.sh ./page_answers.soak.js
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { sleep, startProgram } from './support/program.js';

const ROUNDS = Number(process.env.ORVANE_SOAK_ROUNDS) || 6;
const CALLS = Number(process.env.ORVANE_SOAK_CALLS) || 2000;
// Long answers fill the program's JavaScript heap sooner, so that its collector runs every round.
const NAME_LENGTH = Number(process.env.ORVANE_SOAK_NAME_LENGTH) || 30000;
// WebKit drops its context after ten idle seconds.
const PAUSE_MS = 11000;

let app;
before(async () => {
  // A start that a very busy machine let time out (no session) is made once more.
  app = await startProgram().catch((e) => {
    console.log(`the window did not start (${e.message.split('\n')[0]}), once more`);
    return startProgram();
  });
});
after(async () => {
  await app?.close();
});

test(`${ROUNDS} rounds of ${CALLS} answered calls, ${PAUSE_MS / 1000} s apart: every call answered, the program up`, async () => {
  for (let round = 1; round <= ROUNDS; round++) {
    let answered;
    try {
      answered = await app.driver.executeAsyncScript(`const [calls, nameLength, done] = arguments;
        const host = window.__orvaneHost;
        (async () => {
          let ok = 0;
          for (let i = 0; i < calls; i++) {
            // An unknown command's answer names it: a long name makes a long answer.
            const name = 'no such command ' + i + ' ' + 'x'.repeat(nameLength);
            const [version, missing] = await Promise.all([
              host.invoke('shell:app.version', {}),
              host.invoke(name, {}).then(() => 'answered', (e) => e),
            ]);
            if (version === '0.1.7' && missing === 'Command ' + name + ' not found') ok++;
          }
          return ok;
        })().then(done, (e) => done('failed: ' + e));`, CALLS, NAME_LENGTH);
    } catch (e) {
      answered = `no answer: ${e.message}`;
    }
    assert.equal(answered, CALLS, `round ${round}: the program ${app.pid() ? 'runs' : 'has ended'}; ${app.stderr().trimEnd().split('\n').slice(-20).join('\n')}`);
    console.log(`round ${round}: ${CALLS} pairs answered`);
    await sleep(PAUSE_MS);
  }
  assert.deepEqual(await app.invoke('shell:app.version', {}), { ok: true, value: '0.1.7' });
});
