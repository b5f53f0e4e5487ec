import { describe, expect, it } from 'vitest';
import {
	MAXIMIZED_SETTLE_MS,
	WINDOW_STATE_STORAGE_KEY,
	WindowStateKeeper,
	readWindowState,
	restoredSize,
	writeWindowState,
	type WindowShell
} from '../../../ui/src/lib/window_state';
import type { PhysicalSize } from '../../../ui/src/lib/commands';
import { deferred, settle } from './scripted_bridge';
import { manualTimers as sharedManualTimers, memoryStorage as sharedMemoryStorage } from './page_state_fakes';

// A storage holding `text` as the stored window state; stored() reads that entry back.
function memoryStorage(text?: string) {
	const storage = sharedMemoryStorage(text === undefined ? {} : { [WINDOW_STATE_STORAGE_KEY]: text });
	return Object.assign(storage, {
		stored: () => {
			const value = storage.items.get(WINDOW_STATE_STORAGE_KEY);
			return value === undefined ? undefined : JSON.parse(value);
		}
	});
}

// Manual timers whose every timer must have waited the maximized settle time.
function manualTimers() {
	const timers = sharedManualTimers();
	return Object.assign(timers, {
		fireAll: () => {
			for (const ms of timers.fire()) expect(ms).toBe(MAXIMIZED_SETTLE_MS);
		}
	});
}

// A shell whose calls the test answers one by one, or at once when told to.
function scriptedShell(options: { autoAnswer?: boolean } = {}) {
	const calls: string[] = [];
	const maximizedAnswers: Array<ReturnType<typeof deferred<boolean>>> = [];
	const sizeAnswers: Array<ReturnType<typeof deferred<void>>> = [];
	let handler: ((size: PhysicalSize) => void) | null = null;
	let unlistened = 0;
	const fail = new Set<string>();
	const answer = async (name: string) => {
		if (fail.has(name)) throw `${name} refused`;
	};
	const shell: WindowShell = {
		maximizeWindow: async () => {
			calls.push('maximize');
			await answer('maximize');
		},
		unmaximizeWindow: async () => {
			calls.push('unmaximize');
			await answer('unmaximize');
		},
		setWindowSize: async (size) => {
			calls.push(`setSize ${size.width}x${size.height}`);
			await answer('setSize');
			if (!options.autoAnswer) {
				const d = deferred<void>();
				sizeAnswers.push(d);
				await d.promise;
			}
		},
		isWindowMaximized: () => {
			calls.push('isMaximized');
			const d = deferred<boolean>();
			maximizedAnswers.push(d);
			return d.promise;
		},
		onWindowResize: async (h) => {
			calls.push('subscribe');
			await answer('subscribe');
			handler = h;
			return () => {
				unlistened += 1;
			};
		}
	};
	return {
		shell,
		calls,
		fail,
		maximizedAnswers,
		sizeAnswers,
		emit: (size: PhysicalSize) => handler?.(size),
		get subscribed() {
			return handler !== null;
		},
		get unlistened() {
			return unlistened;
		}
	};
}

describe('reading and writing the record', () => {
	it.each([
		['a valid record', '{"width":1500,"height":900,"maximized":false}', { width: 1500, height: 900, maximized: false }],
		['further keys are ignored', '{"maximized":true,"width":1,"height":2,"x":5}', { width: 1, height: 2, maximized: true }],
		['width 0', '{"width":0,"height":800,"maximized":false}', null],
		['a negative height', '{"width":1500,"height":-800,"maximized":false}', null],
		['no maximized', '{"width":1500,"height":800}', null],
		['maximized as text', '{"width":1500,"height":800,"maximized":"false"}', null],
		['a size as text', '{"width":"1500","height":800,"maximized":false}', null],
		['a size too large to read', '{"width":1e400,"height":800,"maximized":false}', null],
		['not JSON', '{', null],
		['a list', '[1500,800,false]', null],
		['null', 'null', null],
		['empty', '', null]
	])('%s', (_name, text, expected) => {
		expect(readWindowState(memoryStorage(text))).toEqual(expected);
	});

	it('nothing stored and an unreadable storage read as none', () => {
		expect(readWindowState(memoryStorage())).toBeNull();
		expect(readWindowState({ getItem: () => { throw new Error('refused'); }, setItem: () => {} })).toBeNull();
	});

	it('writes compact JSON in key order and ignores a refused write', () => {
		const storage = memoryStorage();
		writeWindowState(storage, { maximized: true, height: 1080, width: 1920 } as never);
		expect(storage.getItem(WINDOW_STATE_STORAGE_KEY)).toBe('{"width":1920,"height":1080,"maximized":true}');
		expect(() => writeWindowState({ getItem: () => null, setItem: () => { throw new Error('full'); } }, { width: 1, height: 1, maximized: false })).not.toThrow();
	});
});

describe('restore', () => {
	// stored text, then the calls made to the shell (subscription last)
	it.each([
		['1000×600', '{"width":1000,"height":600,"maximized":false}', ['unmaximize', 'setSize 1100x700']],
		['1200×1000', '{"width":1200,"height":1000,"maximized":false}', ['unmaximize', 'setSize 1350x1000']],
		['1350×1000, exactly the ratio', '{"width":1350,"height":1000,"maximized":false}', ['unmaximize', 'setSize 1350x1000']],
		['1300×1300', '{"width":1300,"height":1300,"maximized":false}', ['unmaximize', 'setSize 1756x1300']],
		['1500×700.4', '{"width":1500,"height":700.4,"maximized":false}', ['unmaximize', 'setSize 1500x700']],
		['halves upward', '{"width":1600.5,"height":900.5,"maximized":false}', ['unmaximize', 'setSize 1601x901']],
		['width 0', '{"width":0,"height":800,"maximized":false}', ['maximize']],
		['no maximized key', '{"width":1500,"height":800}', ['maximize']],
		['maximized', '{"width":1500,"height":800,"maximized":true}', ['maximize']],
		['nothing valid', '{', ['maximize']],
		// Sizes no screen can hold never reach the size call.
		['1e308 wide', '{"width":1e308,"height":800,"maximized":false}', ['maximize']],
		['1e308 high', '{"width":1500,"height":1e308,"maximized":false}', ['maximize']],
		['negative', '{"width":-1500,"height":-800,"maximized":false}', ['maximize']],
		['40000 wide', '{"width":40000,"height":800,"maximized":false}', ['maximize']],
		['a height whose ratio width no screen holds', '{"width":1500,"height":30000,"maximized":false}', ['maximize']],
		['the largest side', '{"width":32767,"height":24271,"maximized":false}', ['unmaximize', 'setSize 32767x24271']],
		['tiny fractions', '{"width":0.2,"height":0.4,"maximized":false}', ['unmaximize', 'setSize 1100x700']]
	])('stored %s', async (_name, text, expectedCalls) => {
		const fake = scriptedShell({ autoAnswer: true });
		const keeper = new WindowStateKeeper({ shell: fake.shell, storage: memoryStorage(text), timers: manualTimers() });
		const unlisten = await keeper.restore();
		expect(fake.calls).toEqual([...expectedCalls, 'subscribe']);
		expect(unlisten).toBeTypeOf('function');
		expect(keeper.isApplyingWindowSize).toBe(false);
	});

	it('nothing stored: maximized', async () => {
		const fake = scriptedShell({ autoAnswer: true });
		await new WindowStateKeeper({ shell: fake.shell, storage: memoryStorage(), timers: manualTimers() }).restore();
		expect(fake.calls).toEqual(['maximize', 'subscribe']);
	});

	it('sets the size only after unmaximizing, with the gate up until both are done', async () => {
		const fake = scriptedShell();
		const keeper = new WindowStateKeeper({
			shell: fake.shell,
			storage: memoryStorage('{"width":1500,"height":900,"maximized":false}'),
			timers: manualTimers()
		});
		const restoring = keeper.restore();
		expect(keeper.isApplyingWindowSize).toBe(true);
		await settle();
		expect(fake.calls).toEqual(['unmaximize', 'setSize 1500x900']);
		expect(keeper.isApplyingWindowSize).toBe(true);
		fake.sizeAnswers[0].resolve();
		await restoring;
		expect(keeper.isApplyingWindowSize).toBe(false);
		expect(fake.calls.at(-1)).toBe('subscribe');
	});

	it.each([
		['maximize', '{"width":1500,"height":900,"maximized":true}', ['maximize']],
		['unmaximize', '{"width":1500,"height":900,"maximized":false}', ['unmaximize']],
		['setSize', '{"width":1500,"height":900,"maximized":false}', ['unmaximize', 'setSize 1500x900']],
		['subscribe', '{"width":1500,"height":900,"maximized":false}', ['unmaximize', 'setSize 1500x900', 'subscribe']]
	])('a refused %s ends the restore silently, with nothing followed', async (failing, text, expectedCalls) => {
		const fake = scriptedShell({ autoAnswer: true });
		fake.fail.add(failing);
		const keeper = new WindowStateKeeper({ shell: fake.shell, storage: memoryStorage(text), timers: manualTimers() });
		await expect(keeper.restore()).resolves.toBeNull();
		expect(fake.calls).toEqual(expectedCalls);
		expect(fake.subscribed).toBe(false);
		expect(keeper.isApplyingWindowSize).toBe(false);
	});

	it('the size a restore sets is the size recorded from the event that follows it', async () => {
		const fake = scriptedShell({ autoAnswer: true });
		const storage = memoryStorage('{"width":1500.4,"height":899.6,"maximized":false}');
		const keeper = new WindowStateKeeper({ shell: fake.shell, storage, timers: manualTimers() });
		await keeper.restore();
		// The shell reports the size it was given.
		fake.emit({ width: 1500, height: 900 });
		await settle();
		fake.maximizedAnswers[0].resolve(false);
		await settle();
		expect(storage.stored()).toEqual({ width: 1500, height: 900, maximized: false });
		// The next start asks for that same size again.
		expect(restoredSize(readWindowState(storage))).toEqual({ width: 1500, height: 900 });
	});
});

describe('resize handler', () => {
	async function running(storageText?: string) {
		const fake = scriptedShell();
		const storage = memoryStorage(storageText);
		const timers = manualTimers();
		const keeper = new WindowStateKeeper({ shell: fake.shell, storage, timers });
		const unlisten = await keeper.restore(); // nothing stored: maximize, then subscribe
		fake.calls.length = 0;
		return { fake, storage, timers, keeper, unlisten: unlisten! };
	}

	it('records a size that holds the ratio with the maximized answer', async () => {
		const { fake, storage } = await running();
		fake.emit({ width: 1920, height: 1080 });
		await settle();
		expect(fake.calls).toEqual(['isMaximized']);
		fake.maximizedAnswers[0].resolve(true);
		await settle();
		expect(storage.stored()).toEqual({ width: 1920, height: 1080, maximized: true });
	});

	it('a failed maximized query records false', async () => {
		const { fake, storage } = await running();
		fake.emit({ width: 1500, height: 900 });
		await settle();
		fake.maximizedAnswers[0].reject('refused');
		await settle();
		expect(storage.stored()).toEqual({ width: 1500, height: 900, maximized: false });
	});

	it.each([
		['a minimized window', { width: 1920, height: 0 }],
		['no payload', undefined],
		['a size that is no number', { width: '1920', height: null }],
		['a negative width', { width: -5, height: 800 }]
	])('ignores %s', async (_name, payload) => {
		const { fake, storage } = await running();
		fake.emit(payload as unknown as PhysicalSize);
		await settle();
		expect(fake.calls).toEqual([]);
		expect(storage.writes.length).toBe(0);
	});

	it('corrects a window narrower than the ratio without recording it', async () => {
		const { fake, storage, keeper } = await running();
		fake.emit({ width: 1100, height: 815 });
		await settle();
		expect(fake.calls).toEqual(['setSize 1101x815']);
		expect(keeper.isApplyingWindowSize).toBe(true);
		// The shell's own event for the correction arrives while it is applied: ignored.
		fake.emit({ width: 1101, height: 815 });
		await settle();
		expect(fake.calls).toEqual(['setSize 1101x815']);
		fake.sizeAnswers[0].resolve();
		await settle();
		expect(keeper.isApplyingWindowSize).toBe(false);
		expect(storage.writes.length).toBe(0);
		// One that comes after is recorded.
		fake.emit({ width: 1101, height: 815 });
		await settle();
		fake.maximizedAnswers[0].resolve(false);
		await settle();
		expect(storage.stored()).toEqual({ width: 1101, height: 815, maximized: false });
	});

	it('a refused correction lowers the gate and records nothing', async () => {
		const { fake, storage, keeper } = await running();
		fake.fail.add('setSize');
		fake.emit({ width: 800, height: 700 });
		await settle();
		// 700 × 1.35 lies just above 945 in 64-bit floating point.
		expect(fake.calls).toEqual(['setSize 946x700']);
		expect(keeper.isApplyingWindowSize).toBe(false);
		expect(storage.writes.length).toBe(0);
	});

	it('two overlapping answers in reverse order: the later event decides', async () => {
		const { fake, storage } = await running();
		// The user restores the window, then maximizes it before the first answer came back.
		fake.emit({ width: 1500, height: 900 });
		await settle();
		fake.emit({ width: 1920, height: 1080 });
		await settle();
		expect(fake.calls).toEqual(['isMaximized', 'isMaximized']);
		fake.maximizedAnswers[1].resolve(true);
		await settle();
		fake.maximizedAnswers[0].resolve(false);
		await settle();
		expect(storage.stored()).toEqual({ width: 1920, height: 1080, maximized: true });
		expect(storage.writes.length).toBe(1);
	});

	it('two overlapping answers in order: the later event decides too', async () => {
		const { fake, storage } = await running();
		fake.emit({ width: 1920, height: 1080 });
		fake.emit({ width: 1500, height: 900 });
		await settle();
		fake.maximizedAnswers[0].resolve(true);
		await settle();
		fake.maximizedAnswers[1].resolve(false);
		await settle();
		expect(storage.stored()).toEqual({ width: 1500, height: 900, maximized: false });
	});

	it.each([
		['a maximize whose state change comes after its resize', { width: 1920, height: 1080 }, false, true],
		['an unmaximize whose state change comes after its resize', { width: 1500, height: 900 }, true, false]
	])('%s is recorded with the settled flag', async (_name, size, firstAnswer, settledAnswer) => {
		const { fake, storage, timers } = await running();
		fake.emit(size);
		await settle();
		fake.maximizedAnswers[0].resolve(firstAnswer);
		await settle();
		expect(storage.stored()).toEqual({ ...size, maximized: firstAnswer });
		timers.fireAll();
		await settle();
		expect(fake.calls).toEqual(['isMaximized', 'isMaximized']);
		fake.maximizedAnswers[1].resolve(settledAnswer);
		await settle();
		expect(storage.stored()).toEqual({ ...size, maximized: settledAnswer });
	});

	it('a settled flag that agrees writes nothing more', async () => {
		const { fake, storage, timers } = await running();
		fake.emit({ width: 1920, height: 1080 });
		await settle();
		fake.maximizedAnswers[0].resolve(true);
		await settle();
		timers.fireAll();
		await settle();
		fake.maximizedAnswers[1].resolve(true);
		await settle();
		expect(storage.writes.length).toBe(1);
	});

	it('a newer resize cancels the settle check of the one before', async () => {
		const { fake, storage, timers } = await running();
		fake.emit({ width: 1920, height: 1080 });
		await settle();
		fake.maximizedAnswers[0].resolve(false);
		await settle();
		expect(timers.count()).toBe(1);
		fake.emit({ width: 1500, height: 900 });
		await settle();
		expect(timers.count()).toBe(0);
		fake.maximizedAnswers[1].resolve(false);
		await settle();
		// A settle answer for an event overtaken while it was asked is dropped.
		timers.fireAll();
		await settle();
		fake.emit({ width: 1600, height: 1000 });
		await settle();
		fake.maximizedAnswers[2].resolve(true);
		await settle();
		expect(storage.stored()).toEqual({ width: 1500, height: 900, maximized: false });
		fake.maximizedAnswers[3].resolve(false);
		await settle();
		expect(storage.stored()).toEqual({ width: 1600, height: 1000, maximized: false });
	});

	it('ending the subscription ends the settle check too', async () => {
		const { fake, timers, unlisten } = await running();
		fake.emit({ width: 1920, height: 1080 });
		await settle();
		fake.maximizedAnswers[0].resolve(true);
		await settle();
		expect(timers.count()).toBe(1);
		unlisten();
		expect(timers.count()).toBe(0);
		expect(fake.unlistened).toBe(1);
	});

	it('events during the restore itself are ignored', async () => {
		const fake = scriptedShell();
		const storage = memoryStorage('{"width":1500,"height":900,"maximized":false}');
		const keeper = new WindowStateKeeper({ shell: fake.shell, storage, timers: manualTimers() });
		const restoring = keeper.restore();
		await settle();
		await keeper.handleResize({ width: 1280, height: 820 });
		expect(fake.calls).toEqual(['unmaximize', 'setSize 1500x900']);
		fake.sizeAnswers[0].resolve();
		await restoring;
		expect(storage.writes.length).toBe(0);
	});
});
