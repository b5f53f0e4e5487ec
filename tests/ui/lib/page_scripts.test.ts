// The scripts the shell injects besides the bridge, run as the very files the build embeds,
// against a stand-in window: the window guard, alert and confirm, and links that open outside.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';

const script = (name: string) =>
	readFileSync(new URL(`../../../src/platform/gui/page_scripts/${name}.js`, import.meta.url), 'utf8');

type Call = { cmd: string; args: Record<string, unknown> };

describe('the window guard', () => {
	const guarded = ['close', 'moveTo', 'moveBy', 'resizeTo', 'resizeBy'];

	it('leaves the window functions doing nothing, for good', () => {
		const calls: string[] = [];
		const page: Record<string, unknown> = {};
		for (const name of guarded) page[name] = () => calls.push(name);
		new Function('window', script('window_guard'))(page);
		for (const name of guarded) {
			(page[name] as () => void)();
			expect(Object.getOwnPropertyDescriptor(page, name)).toMatchObject({ writable: false, configurable: false });
			expect(() => {
				page[name] = () => calls.push(`${name} again`);
			}).toThrow(TypeError);
		}
		expect(calls).toEqual([]);
	});
});

describe('alert and confirm', () => {
	function withDialogs(answer: (call: Call) => Promise<unknown>) {
		const calls: Call[] = [];
		const errors: unknown[] = [];
		const page: Record<string, unknown> = {
			__orvaneHost: {
				invoke(cmd: string, args: Record<string, unknown>) {
					calls.push({ cmd, args });
					return answer({ cmd, args });
				}
			}
		};
		new Function('window', 'console', script('alert_confirm'))(page, { error: (e: unknown) => errors.push(e) });
		return {
			alert: page.alert as (message?: unknown) => unknown,
			confirm: page.confirm as (message?: unknown) => Promise<boolean>,
			calls,
			errors
		};
	}

	it('sends the message as text: alert returns at once, confirm with the choice', async () => {
		const { alert, confirm, calls } = withDialogs(async (c) => c.cmd === 'shell:dialog.confirm');
		expect(alert('saved')).toBeUndefined();
		expect(alert()).toBeUndefined();
		await expect(confirm(5)).resolves.toBe(true);
		expect(calls).toEqual([
			{ cmd: 'shell:dialog.message', args: { message: 'saved' } },
			{ cmd: 'shell:dialog.message', args: { message: '' } },
			{ cmd: 'shell:dialog.confirm', args: { message: '5' } }
		]);
	});

	it('reports a failed alert on the console instead of throwing', async () => {
		const { alert, errors } = withDialogs(() => Promise.reject('no window'));
		expect(() => alert('x')).not.toThrow();
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(errors).toEqual(['no window']);
	});
});

describe('links that ask for a new window', () => {
	class StandInElement {
		constructor(
			readonly href: string,
			readonly target: string
		) {}
		closest() {
			return this;
		}
	}

	function clickOn(link: unknown, event: Record<string, unknown> = {}) {
		const calls: Call[] = [];
		let onClick: ((event: unknown) => void) | undefined;
		const page = {
			location: { href: 'orvane://localhost/' },
			addEventListener: (type: string, handler: (event: unknown) => void) => {
				if (type === 'click') onClick = handler;
			},
			__orvaneHost: {
				invoke(cmd: string, args: Record<string, unknown>) {
					calls.push({ cmd, args });
					return Promise.resolve(null);
				}
			}
		};
		new Function('window', 'Element', 'console', script('open_links'))(page, StandInElement, console);
		let prevented = false;
		onClick!({
			button: 0,
			target: link,
			preventDefault: () => (prevented = true),
			...event
		});
		return { calls, prevented };
	}

	it('opens web, mail and phone addresses outside the view and only those', () => {
		const cases: { name: string; link: unknown; event?: Record<string, unknown>; opened: string | null }[] = [
			{ name: '_blank https', link: new StandInElement('https://example.com/a', '_blank'), opened: 'https://example.com/a' },
			{ name: 'ctrl click http', link: new StandInElement('http://example.com/', ''), event: { ctrlKey: true }, opened: 'http://example.com/' },
			{ name: 'shift click mailto', link: new StandInElement('mailto:a@b.c', ''), event: { shiftKey: true }, opened: 'mailto:a@b.c' },
			{ name: '_blank tel', link: new StandInElement('tel:+100', '_blank'), opened: 'tel:+100' },
			{ name: 'plain click', link: new StandInElement('https://example.com/', ''), opened: null },
			{ name: 'own page', link: new StandInElement('page.html', '_blank'), opened: null },
			{ name: 'file address', link: new StandInElement('file:///etc/passwd', '_blank'), opened: null },
			{ name: 'middle button', link: new StandInElement('https://example.com/', '_blank'), event: { button: 1 }, opened: null },
			{ name: 'meta', link: new StandInElement('https://example.com/', '_blank'), event: { metaKey: true }, opened: null },
			{ name: 'alt', link: new StandInElement('https://example.com/', '_blank'), event: { altKey: true }, opened: null },
			{ name: 'handled by the page', link: new StandInElement('https://example.com/', '_blank'), event: { defaultPrevented: true }, opened: null },
			{ name: 'not an element', link: { href: 'https://example.com/', target: '_blank' }, opened: null }
		];
		for (const c of cases) {
			const { calls, prevented } = clickOn(c.link, c.event);
			expect(calls, c.name).toEqual(c.opened ? [{ cmd: 'shell:opener.open_url', args: { url: c.opened } }] : []);
			expect(prevented, c.name).toBe(c.opened !== null);
		}
	});
});
