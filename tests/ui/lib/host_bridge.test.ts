// The call library against the bridge script the program really injects (the script file the
// build embeds), with the web view's message channel replaced: keeps the two sides agreed.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { HostCalls, type HostBridge } from '../../../ui/src/lib/host';
import { rejection } from './rejection';

const injected = readFileSync(new URL('../../../src/platform/gui/page_scripts/host_bridge.js', import.meta.url), 'utf8');

type Message = { cmd: string; args: Record<string, unknown> };

// A page window whose channel answers each posted message with `reply`.
function injectBridge(reply: (message: Message) => Promise<unknown>) {
	const sent: Message[] = [];
	const page: Record<string, unknown> = {
		webkit: {
			messageHandlers: {
				orvane: {
					postMessage(text: string) {
						const message = JSON.parse(text) as Message;
						sent.push(message);
						return reply(message);
					}
				}
			}
		}
	};
	new Function('window', injected!)(page);
	const bridge = page.__orvaneHost as HostBridge;
	return { bridge, sent, calls: new HostCalls(() => bridge) };
}

describe('the injected bridge', () => {
	it('is found in the program', () => {
		expect(injected, 'the bridge script src/platform/gui/page_scripts/host_bridge.js').toBeTruthy();
	});

	it('answers the version query with the version text', async () => {
		const { calls, sent } = injectBridge(async (m) =>
			m.cmd === 'shell:app.version' ? { ok: true, value: '0.1.7' } : { ok: false, error: `Command ${m.cmd} not found` }
		);
		await expect(calls.appVersion()).resolves.toBe('0.1.7');
		expect(sent).toEqual([{ cmd: 'shell:app.version', args: {} }]);
	});

	it('resolves command answers and rejects with the plain texts', async () => {
		const { calls } = injectBridge(async (m) => {
			if (m.cmd === 'log_error') {
				if (typeof m.args.message === 'string') return { ok: true, value: null };
				return { ok: false, error: 'invalid args `message` for command `log_error`: expected a string' };
			}
			if (m.cmd === 'broken') throw new Error('the reply failed');
			return { ok: false, error: `Command ${m.cmd} not found` };
		});
		await expect(calls.invoke('log_error', { message: 'x' })).resolves.toBeNull();
		await expect(rejection(calls.invoke('nope', {}))).resolves.toBe('Command nope not found');
		const why = await rejection(calls.invoke('log_error', { message: 5 }));
		expect(why).toMatch(/^invalid args `message` for command `log_error`/);
		await expect(rejection(calls.invoke('broken', {}))).resolves.toBe('the reply failed');
	});

	it('hands delivered events to listeners until they unlisten', async () => {
		const { bridge, calls } = injectBridge(async () => ({ ok: true, value: null }));
		const seen: unknown[] = [];
		const unlisten = await calls.listen('orvane://drag-drop', (e) => seen.push(e));
		bridge.deliver('orvane://drag-drop', { paths: ['/a.mp4'] });
		bridge.deliver('orvane://resize', { width: 1, height: 2 });
		unlisten();
		bridge.deliver('orvane://drag-drop', { paths: ['/b.mp4'] });
		expect(seen).toEqual([{ event: 'orvane://drag-drop', payload: { paths: ['/a.mp4'] } }]);
	});
});
