// The window's size and maximized state across runs: restored at start-up, recorded after every
// resize, and the window held at a least width-to-height ratio.
import type { PhysicalSize, ShellCommands } from './commands';
import type { Unlisten } from './host';
import type { TextStorage } from './settings_store';

export const WINDOW_STATE_STORAGE_KEY = 'orvane-tool.window-state.v1';

export const MIN_ASPECT_RATIO = 1.35;
export const MIN_RESTORED_WIDTH = 1100;
export const MIN_RESTORED_HEIGHT = 700;
// No display server keeps a window side above this (X11 sizes and positions are 16-bit signed).
export const MAX_WINDOW_SIDE = 32767;
// After a resize is recorded, the maximized flag is asked again once the window has settled: the
// state change may reach the shell after the size change, so the first answer can be stale.
export const MAXIMIZED_SETTLE_MS = 500;

export interface WindowState {
	width: number;
	height: number;
	maximized: boolean;
}

export type WindowShell = Pick<
	ShellCommands,
	'maximizeWindow' | 'unmaximizeWindow' | 'setWindowSize' | 'isWindowMaximized' | 'onWindowResize'
>;

export interface Timers {
	setTimeout(callback: () => void, ms: number): unknown;
	clearTimeout(handle: unknown): void;
}

export const browserTimers: Timers = {
	setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
	clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>)
};

function isSide(value: unknown): value is number {
	return typeof value === 'number' && Number.isFinite(value) && value > 0;
}

// None when nothing valid is stored; never throws.
export function readWindowState(storage: TextStorage): WindowState | null {
	try {
		const text = storage.getItem(WINDOW_STATE_STORAGE_KEY);
		if (text === null || text === '') return null;
		const value: unknown = JSON.parse(text);
		if (typeof value !== 'object' || value === null) return null;
		const { width, height, maximized } = value as Record<string, unknown>;
		if (typeof maximized !== 'boolean' || !isSide(width) || !isSide(height)) return null;
		return { width, height, maximized };
	} catch {
		return null;
	}
}

// Failures are ignored: the next resize writes again.
export function writeWindowState(storage: TextStorage, state: WindowState): void {
	try {
		storage.setItem(
			WINDOW_STATE_STORAGE_KEY,
			JSON.stringify({ width: state.width, height: state.height, maximized: state.maximized })
		);
	} catch {
		// storage full or refused
	}
}

// The least whole width that holds the ratio at this height.
export function ratioWidth(height: number): number {
	return Math.ceil(height * MIN_ASPECT_RATIO);
}

// The size a stored record restores, or none when the window is to be maximized: no record, a
// maximized one, or a size no screen can hold.
export function restoredSize(state: WindowState | null): PhysicalSize | null {
	if (!state || state.maximized) return null;
	const height = Math.max(MIN_RESTORED_HEIGHT, Math.round(state.height));
	let width = Math.max(MIN_RESTORED_WIDTH, Math.round(state.width));
	if (width / height < MIN_ASPECT_RATIO) width = ratioWidth(height);
	if (width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE) return null;
	return { width, height };
}

export interface WindowStateDeps {
	shell: WindowShell;
	storage: TextStorage;
	timers: Timers;
}

export class WindowStateKeeper {
	readonly #shell: WindowShell;
	readonly #storage: TextStorage;
	readonly #timers: Timers;
	// Page-made resizes under way; a count, so one ending early does not open the gate for another.
	#applying = 0;
	// Number of the latest handled resize event; an answer for an older one is stale.
	#latestEvent = 0;
	#settleTimer: unknown = null;

	constructor(deps: WindowStateDeps) {
		this.#shell = deps.shell;
		this.#storage = deps.storage;
		this.#timers = deps.timers;
	}

	// True while the page itself is resizing the window: resize events are then ignored.
	get isApplyingWindowSize(): boolean {
		return this.#applying > 0;
	}

	// Maximize, or bring back the stored size; then follow resizes. Resolves the operation that
	// ends the subscription, or none when a shell call failed (nothing is recorded in that run).
	async restore(): Promise<Unlisten | null> {
		const size = restoredSize(readWindowState(this.#storage));
		try {
			if (size === null) {
				await this.#shell.maximizeWindow();
			} else {
				await this.#applySize(async () => {
					await this.#shell.unmaximizeWindow();
					await this.#shell.setWindowSize(size);
				});
			}
			const unlisten = await this.#shell.onWindowResize((event) => void this.handleResize(event));
			return () => {
				this.#cancelSettle();
				unlisten();
			};
		} catch {
			return null;
		}
	}

	async handleResize(event: PhysicalSize): Promise<void> {
		if (this.isApplyingWindowSize) return;
		const { width, height } = event ?? ({} as PhysicalSize);
		// A minimized window reports height 0; a payload without a usable size says nothing.
		if (!isSide(height) || !Number.isFinite(width) || width < 0) return;
		const eventNumber = ++this.#latestEvent;
		this.#cancelSettle();
		if (width / height < MIN_ASPECT_RATIO) {
			try {
				await this.#applySize(() => this.#shell.setWindowSize({ width: ratioWidth(height), height }));
			} catch {
				// dropped: the next resize is handled as usual
			}
			return;
		}
		const maximized = await this.#queryMaximized();
		if (eventNumber !== this.#latestEvent) return;
		writeWindowState(this.#storage, { width, height, maximized });
		this.#settleTimer = this.#timers.setTimeout(() => {
			this.#settleTimer = null;
			void this.#confirmMaximized(eventNumber, { width, height, maximized });
		}, MAXIMIZED_SETTLE_MS);
	}

	// Rewrites the record when the settled window says otherwise than the first answer.
	async #confirmMaximized(eventNumber: number, written: WindowState): Promise<void> {
		if (eventNumber !== this.#latestEvent) return;
		const maximized = await this.#queryMaximized();
		if (eventNumber !== this.#latestEvent || maximized === written.maximized) return;
		writeWindowState(this.#storage, { ...written, maximized });
	}

	async #queryMaximized(): Promise<boolean> {
		try {
			return (await this.#shell.isWindowMaximized()) === true;
		} catch {
			return false;
		}
	}

	async #applySize(resize: () => Promise<void>): Promise<void> {
		this.#applying += 1;
		try {
			await resize();
		} finally {
			this.#applying -= 1;
		}
	}

	#cancelSettle(): void {
		if (this.#settleTimer !== null) {
			this.#timers.clearTimeout(this.#settleTimer);
			this.#settleTimer = null;
		}
	}
}
