import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { readFileSync } from 'node:fs';
import { PageState } from '../../../ui/src/lib/page_state.svelte';
import { START_VERSION, queryAppVersion, versionLabel } from '../../../ui/src/lib/app_version';

const configuredVersion: string = JSON.parse(
	readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8')
).version;

function deferred<T>() {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}

describe('the header version', () => {
	it('starts at the configured version', () => {
		expect(START_VERSION).toBe(configuredVersion);
		const state = new PageState({ appVersion: () => new Promise(() => {}) });
		expect(state.appVersion).toBe(configuredVersion);
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
	});

	it('takes the answer of the version query', async () => {
		const answer = deferred<string>();
		const state = new PageState({ appVersion: () => answer.promise });
		state.start();
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
		answer.resolve('2.0.1');
		await answer.promise;
		await Promise.resolve();
		flushSync();
		expect(state.appVersion).toBe('2.0.1');
		expect(state.versionLabel).toBe('v2.0.1');
	});

	it('keeps the start value when the query fails', async () => {
		const answer = deferred<string>();
		const state = new PageState({ appVersion: () => answer.promise });
		state.start();
		answer.reject('Command shell:app.version not allowed by ACL');
		await answer.promise.catch(() => {});
		await Promise.resolve();
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
	});

	it('asks only once, however often start is called', () => {
		let asked = 0;
		const state = new PageState({
			appVersion: () => {
				asked++;
				return new Promise(() => {});
			}
		});
		state.start();
		state.start();
		expect(asked).toBe(1);
	});

	it('queryAppVersion applies only a successful answer', async () => {
		const applied: string[] = [];
		await queryAppVersion({ appVersion: async () => '1.2.3' }, (v) => applied.push(v));
		await queryAppVersion({ appVersion: () => Promise.reject('no') }, (v) => applied.push(v));
		expect(applied).toEqual(['1.2.3']);
		expect(versionLabel('1.2.3')).toBe('v1.2.3');
	});
});
