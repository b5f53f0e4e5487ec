import { describe, expect, it, vi } from 'vitest';
import { HostCalls, NO_HOST_TEXT, VERSION_QUERY, rejectionText, type HostBridge, type HostEvent } from '../../../ui/src/lib/host';
import { rejection } from './rejection';

// A stand-in for the bridge the program injects: `deliver` hands {event, payload} to the
// listeners of that event, as the native side does.
function fakeBridge(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
	const listeners = new Map<string, Set<(event: HostEvent) => void>>();
	const calls: Array<[string, Record<string, unknown>]> = [];
	const bridge: HostBridge = {
		invoke(cmd, args) {
			calls.push([cmd, args]);
			return answer(cmd, args);
		},
		async listen(event, handler) {
			const set = listeners.get(event) ?? new Set();
			set.add(handler);
			listeners.set(event, set);
			return () => set.delete(handler);
		},
		deliver(event, payload) {
			for (const handler of listeners.get(event) ?? []) handler({ event, payload });
		}
	};
	return { bridge, calls, listeners };
}

describe('invoke', () => {
	it('passes the command and its arguments and resolves the answer as given', async () => {
		const { bridge, calls } = fakeBridge(async () => ({ ok: true, outputPath: null }));
		const host = new HostCalls(() => bridge);
		await expect(host.invoke('probe_video_cmd', { path: '/a.mp4' })).resolves.toEqual({ ok: true, outputPath: null });
		await expect(host.invoke('log_error')).resolves.toEqual({ ok: true, outputPath: null });
		expect(calls).toEqual([
			['probe_video_cmd', { path: '/a.mp4' }],
			['log_error', {}]
		]);
	});

	it('resolves null answers as null', async () => {
		const { bridge } = fakeBridge(async () => null);
		await expect(new HostCalls(() => bridge).invoke('log_error', { message: 'x' })).resolves.toBeNull();
	});

	it.each([
		['a plain text', 'Command nope not found', 'Command nope not found'],
		['an Error', new Error('invalid args `message` for command `log_error`'), 'invalid args `message` for command `log_error`'],
		['a record', { code: 3 }, '{"code":3}'],
		['undefined', undefined, 'undefined']
	])('rejects with the plain text when the bridge rejects with %s', async (_, reason, text) => {
		const { bridge } = fakeBridge(() => Promise.reject(reason));
		const why = await rejection(new HostCalls(() => bridge).invoke('nope', {}));
		expect(why).toBe(text);
		expect(String(why)).not.toMatch(/^Error: /);
	});

	it('rejects with a plain text when the bridge throws before answering', async () => {
		const bridge = fakeBridge(async () => null).bridge;
		bridge.invoke = () => {
			throw new TypeError('postMessage failed');
		};
		await expect(rejection(new HostCalls(() => bridge).invoke('log_error', {}))).resolves.toBe('postMessage failed');
	});

	it('rejects every call when the page runs outside the program', async () => {
		const calls = new HostCalls(() => undefined);
		await expect(rejection(calls.invoke('log_error', {}))).resolves.toBe(NO_HOST_TEXT);
		await expect(rejection(calls.listen('drop', () => {}))).resolves.toBe(NO_HOST_TEXT);
		await expect(rejection(calls.appVersion())).resolves.toBe(NO_HOST_TEXT);
	});

	it('finds a bridge injected after the library was loaded', async () => {
		const calls = new HostCalls();
		const before = globalThis.__orvaneHost;
		try {
			globalThis.__orvaneHost = undefined;
			await expect(rejection(calls.invoke('log_error', {}))).resolves.toBe(NO_HOST_TEXT);
			globalThis.__orvaneHost = fakeBridge(async () => 'late').bridge;
			await expect(calls.invoke('log_error', {})).resolves.toBe('late');
		} finally {
			globalThis.__orvaneHost = before;
		}
	});
});

describe('listen', () => {
	it('hands delivered payloads of its event only, until unlistened', async () => {
		const { bridge } = fakeBridge(async () => null);
		const seen: unknown[] = [];
		const unlisten = await new HostCalls(() => bridge).listen<{ paths: string[] }>('orvane://drag-drop', (e) =>
			seen.push(e)
		);
		bridge.deliver('orvane://drag-drop', { paths: ['/a.png'] });
		bridge.deliver('orvane://drag-enter', { paths: ['/b.png'] });
		unlisten();
		bridge.deliver('orvane://drag-drop', { paths: ['/c.png'] });
		expect(seen).toEqual([{ event: 'orvane://drag-drop', payload: { paths: ['/a.png'] } }]);
	});

	it('ends the subscription once, however often unlisten is called', async () => {
		const { bridge } = fakeBridge(async () => null);
		const end = vi.fn();
		bridge.listen = async () => end;
		const unlisten = await new HostCalls(() => bridge).listen('drop', () => {});
		unlisten();
		unlisten();
		expect(end).toHaveBeenCalledTimes(1);
	});

	it('keeps delivering after a handler threw', async () => {
		const { bridge } = fakeBridge(async () => null);
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		let count = 0;
		await new HostCalls(() => bridge).listen('drop', () => {
			count++;
			throw new Error('broken handler');
		});
		expect(() => bridge.deliver('drop', {})).not.toThrow();
		bridge.deliver('drop', {});
		expect(count).toBe(2);
		expect(error).toHaveBeenCalledTimes(2);
		error.mockRestore();
	});

	it('rejects with the plain text when the subscription is refused', async () => {
		const { bridge } = fakeBridge(async () => null);
		bridge.listen = () => Promise.reject(new Error('event drop not allowed'));
		await expect(rejection(new HostCalls(() => bridge).listen('drop', () => {}))).resolves.toBe('event drop not allowed');
	});
});

describe('appVersion', () => {
	it('asks the shell with the version query and no arguments', async () => {
		const { bridge, calls } = fakeBridge(async () => '0.1.7');
		await expect(new HostCalls(() => bridge).appVersion()).resolves.toBe('0.1.7');
		expect(calls).toEqual([[VERSION_QUERY, {}]]);
		expect(VERSION_QUERY).toBe('shell:app.version');
	});

	it.each([[null], [7], [''], [{ version: '0.1.7' }]])('rejects an answer that is not a version text: %j', async (answer) => {
		const { bridge } = fakeBridge(async () => answer);
		const why = await rejection(new HostCalls(() => bridge).appVersion());
		expect(typeof why).toBe('string');
	});
});

describe('rejectionText', () => {
	it('never throws, even for values JSON cannot write', () => {
		const cyclic: Record<string, unknown> = {};
		cyclic.self = cyclic;
		expect(rejectionText(cyclic)).toBe('[object Object]');
		expect(rejectionText(10n)).toBe('10');
		expect(rejectionText(null)).toBe('null');
	});
});
