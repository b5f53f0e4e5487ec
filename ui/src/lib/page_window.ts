// The program's window as the page reaches it: its size and maximised state kept across runs,
// and the browser the credit link opens in. It is itself what the link module takes:
// `openExternalLink(window, url)`.
import type { ExternalLinkDeps } from './external_link';
import type { Unlisten } from './host';
import type { TextStorage } from './settings_store';
import { WindowStateKeeper, type Timers, type WindowShell } from './window_state';

export class PageWindow implements ExternalLinkDeps {
	readonly commands: ExternalLinkDeps['commands'] & WindowShell;
	readonly openWindow: ExternalLinkDeps['openWindow'];
	readonly warn: ExternalLinkDeps['warn'];
	readonly #storage: TextStorage;
	readonly #timers: Timers;

	constructor(
		commands: ExternalLinkDeps['commands'] & WindowShell,
		openWindow: ExternalLinkDeps['openWindow'],
		console: Pick<Console, 'warn'>,
		storage: TextStorage,
		timers: Timers
	) {
		this.commands = commands;
		this.openWindow = openWindow;
		this.warn = console.warn.bind(console);
		this.#storage = storage;
		this.#timers = timers;
	}

	// Puts back the stored size; the subscription that keeps it, once made, goes to keepUnlisten.
	restoreState(keepUnlisten: (unlisten: Unlisten) => void): void {
		const keeper = new WindowStateKeeper({ shell: this.commands, storage: this.#storage, timers: this.#timers });
		void keeper.restore().then((unlisten) => {
			if (unlisten) keepUnlisten(unlisten);
		});
	}
}
