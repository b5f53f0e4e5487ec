// Stand-ins for what the page state is handed: the program's commands (answering at once, never,
// or from a test's own overrides), the web view's storage, timers and a quiet console.
import { PageState, type PageCommands, type PageDeps } from '../../../ui/src/lib/page_state.svelte';
import type { DropPayload } from '../../../ui/src/lib/commands';
import type { Unlisten } from '../../../ui/src/lib/host';
import type { TextStorage } from '../../../ui/src/lib/settings_store';
import type { Timers } from '../../../ui/src/lib/window_state';

const never = <T>() => new Promise<T>(() => {});

export interface ShellHandlers {
	drop?: (payload: DropPayload) => void;
	enter?: () => void;
	leave?: () => void;
	resize?: (size: { width: number; height: number }) => void;
}

// Commands that answer at once (probe, dialog, subscriptions) or never (version, tool check,
// folder authorization, window calls), recording the order of the calls.
export function fakeCommands(calls: string[] = [], overrides: Partial<PageCommands> = {}) {
	const handlers: ShellHandlers = {};
	const unlistened: string[] = [];
	const subscription = (name: string) => async (): Promise<Unlisten> => () => unlistened.push(name);
	const commands: PageCommands = {
		appVersion: () => {
			calls.push('appVersion');
			return never();
		},
		probeVideo: async () => ({ success: true, metadata: { width: 640, height: 360, fps: 25, duration: 2.25 }, error: null }),
		openDialog: async () => null,
		onDragDrop: (handler) => {
			calls.push('onDragDrop');
			handlers.drop = handler;
			return subscription('drop')();
		},
		onDragEnter: (handler) => {
			calls.push('onDragEnter');
			handlers.enter = handler;
			return subscription('enter')();
		},
		onDragLeave: (handler) => {
			calls.push('onDragLeave');
			handlers.leave = handler;
			return subscription('leave')();
		},
		checkDependencies: () => {
			calls.push('checkDependencies');
			return never();
		},
		renderVideo: () => Promise.reject('renderVideo not scripted'),
		renderHiresAudio: () => Promise.reject('renderHiresAudio not scripted'),
		openOutputPreview: () => Promise.reject('openOutputPreview not scripted'),
		revealFileInFolder: () => Promise.reject('revealFileInFolder not scripted'),
		openUrl: () => Promise.reject('openUrl not scripted'),
		getOutputAuthorization: () => {
			calls.push('getOutputAuthorization');
			return never();
		},
		authorizeOutputDirectory: () => Promise.reject('authorizeOutputDirectory not scripted'),
		maximizeWindow: () => {
			calls.push('maximizeWindow');
			return never();
		},
		unmaximizeWindow: () => never(),
		setWindowSize: () => never(),
		isWindowMaximized: () => never(),
		onWindowResize: (handler) => {
			calls.push('onWindowResize');
			handlers.resize = handler;
			return subscription('resize')();
		},
		...overrides
	};
	return { commands, handlers, unlistened };
}

export interface MemoryStorage extends TextStorage {
	readonly items: Map<string, string>;
	// every text written, in order
	readonly writes: [string, string][];
	// falsy: writes go through; true: each throws the web view's quota error; anything else is
	// thrown as it is
	failWrites: unknown;
}

export function memoryStorage(initial: Record<string, string> = {}): MemoryStorage {
	const items = new Map(Object.entries(initial));
	const storage: MemoryStorage = {
		items,
		writes: [],
		failWrites: false,
		getItem: (key) => items.get(key) ?? null,
		setItem(key, value) {
			if (storage.failWrites === true) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
			if (storage.failWrites) throw storage.failWrites;
			storage.writes.push([key, value]);
			items.set(key, value);
		}
	};
	return storage;
}

// Timers that fire only when the test says so. fire() runs those pending now (not the ones they
// start) and answers their delays; count() tells how many are pending.
export function manualTimers(): Timers & { fire(): number[]; count(): number } {
	const pending = new Map<number, { callback: () => void; ms: number }>();
	let next = 1;
	return {
		setTimeout: (callback, ms) => {
			pending.set(next, { callback, ms });
			return next++;
		},
		clearTimeout: (handle) => {
			pending.delete(handle as number);
		},
		fire() {
			const due = [...pending.values()];
			pending.clear();
			for (const timer of due) timer.callback();
			return due.map((timer) => timer.ms);
		},
		count: () => pending.size
	};
}

export const quietConsole = { error: () => {}, warn: () => {} };

// A clock standing still: 2025-03-20 08:00 UTC, and 09:05:03 on the local calendar.
export const fixedClock = { now: () => Date.UTC(2025, 2, 20, 8), date: () => new Date(2025, 2, 20, 9, 5, 3) };

// A page state over the stand-ins; a test's own deps replace them.
export function makePage(deps: Partial<PageDeps> = {}): PageState {
	return new PageState({
		commands: fakeCommands().commands,
		storage: memoryStorage(),
		timers: manualTimers(),
		console: quietConsole,
		openWindow: () => null,
		...deps
	});
}
