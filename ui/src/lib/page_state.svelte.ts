// The page's state and its start-up; components only bind to it and render it.
import { host, type HostCalls } from './host';
import { queryAppVersion, START_VERSION, versionLabel, type VersionSource } from './app_version';

export class PageState {
	appVersion = $state(START_VERSION);
	readonly versionLabel = $derived(versionLabel(this.appVersion));

	readonly #shell: VersionSource;
	#unlisteners: Array<() => void> = [];
	#started = false;

	constructor(shell: VersionSource = host) {
		this.#shell = shell;
	}

	// Runs once when the page is first shown; nothing here waits for an answer.
	start(): void {
		if (this.#started) return;
		this.#started = true;
		void queryAppVersion(this.#shell, (version) => {
			this.appVersion = version;
		});
	}

	// The page goes away: end every subscription received by now.
	stop(): void {
		const unlisteners = this.#unlisteners;
		this.#unlisteners = [];
		for (const unlisten of unlisteners) unlisten();
	}

	// Keeps a subscription's end for teardown.
	protected keepUnlisten(unlisten: () => void): void {
		this.#unlisteners.push(unlisten);
	}
}

export type { HostCalls };
