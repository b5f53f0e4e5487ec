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

	it('reads the envelope the shell answers with as the text of the reply\'s rejection', async () => {
		const { calls } = injectBridge(async (m) => {
			// As WebKit rejects a reply sent as plain text: an Error whose message is the text.
			if (m.cmd === 'shell:app.version') throw new Error('{"ok":true,"value":"0.1.7"}');
			if (m.cmd === 'log_error') throw new Error('{"ok":true,"value":{"b":1,"a":[null,"x"]}}');
			if (m.cmd === 'nope') throw new Error('{"ok":false,"error":"Command nope not found"}');
			if (m.cmd === 'not json') throw new Error('{"ok":');
			throw new Error('{"neither":1}');
		});
		await expect(calls.appVersion()).resolves.toBe('0.1.7');
		expect(JSON.stringify(await calls.invoke('log_error', {}))).toBe('{"b":1,"a":[null,"x"]}');
		await expect(rejection(calls.invoke('nope', {}))).resolves.toBe('Command nope not found');
		// A rejection that carries no envelope is WebKit's own: its text is the reason.
		await expect(rejection(calls.invoke('not json', {}))).resolves.toBe('{"ok":');
		await expect(rejection(calls.invoke('other', {}))).resolves.toBe('{"neither":1}');
	});

	describe('the bound on a call\'s size', () => {
		const bound = 256 * 1024;
		const overhead = JSON.stringify({ cmd: 'log_error', args: { message: '' } }).length;
		// The largest row the page renders: three paths of 4096 bytes, each byte one that JSON
		// writes longest (a control character, six characters).
		const longPath = '/' + '\u0001'.repeat(4095);
		const longestRow = {
			imagePath: longPath,
			videoPath: longPath,
			outputPath: longPath,
			mode: 'cover',
			coverDuration: 3,
			transitionDuration: 0.5,
			imageFitMode: 'contain',
			renderStrategy: 'smart',
			audioStrategy: 'copy',
			preset: 'medium',
			crf: 18
		};
		const cases: [string, string, Record<string, unknown>, boolean][] = [
			['the longest render row', 'render_video_cmd', longestRow, true],
			['a call of exactly the bound', 'log_error', { message: 'x'.repeat(bound - overhead) }, true],
			['one character over', 'log_error', { message: 'x'.repeat(bound - overhead + 1) }, false],
			['4 MB', 'log_error', { message: 'x'.repeat(4 * 1024 * 1024) }, false],
			// Measured in UTF-16 units of the text as sent, escapes included.
			['escapes that take it over', 'log_error', { message: '"'.repeat((bound - overhead) / 2 + 1) }, false]
		];
		it.each(cases)('%s', async (_name, cmd, args, sent) => {
			const { calls, sent: posted } = injectBridge(async () => ({ ok: true, value: null }));
			const length = JSON.stringify({ cmd, args }).length;
			if (sent) {
				await expect(calls.invoke(cmd, args)).resolves.toBeNull();
				expect(posted).toHaveLength(1);
			} else {
				await expect(rejection(calls.invoke(cmd, args))).resolves.toBe(
					`page call ${cmd} too large: ${length} characters, at most ${bound}`
				);
				expect(posted).toHaveLength(0);
			}
		});

		it('refuses a call over it before any call sent earlier is answered, and the next call goes', async () => {
			let answer: () => void = () => {};
			const held = new Promise<void>((resolve) => (answer = resolve));
			const { calls, sent } = injectBridge(async (m) => {
				if (m.cmd === 'slow') await held;
				return { ok: true, value: m.cmd };
			});
			const order: string[] = [];
			const slow = calls.invoke('slow', {}).then(() => order.push('slow answered'));
			const big = rejection(calls.invoke('log_error', { message: 'x'.repeat(bound) })).then(() => order.push('big refused'));
			await big;
			answer();
			await slow;
			await expect(calls.invoke('after', {})).resolves.toBe('after');
			expect(order).toEqual(['big refused', 'slow answered']);
			expect(sent.map((m) => m.cmd)).toEqual(['slow', 'after']);
		});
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
