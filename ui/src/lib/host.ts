// The page's calls to the desktop shell: native commands, shell events and the program version,
// over the bridge that the program injects into the page as `__orvaneHost`.

export type Unlisten = () => void;

// One event as the shell hands it to a listener.
export interface HostEvent<T = unknown> {
	event: string;
	payload: T;
}

// What the program injects at document start.
export interface HostBridge {
	invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
	listen(event: string, handler: (event: HostEvent) => void): Promise<Unlisten>;
	deliver(event: string, payload: unknown): void;
}

// The text a call is rejected with when the page runs outside the program.
export const NO_HOST_TEXT = 'desktop shell unavailable';

// The shell's own version query (not a native command); it answers the version text.
export const VERSION_QUERY = 'shell:app.version';

// Calls are rejected with a plain text, whatever the bridge or a handler threw.
export function rejectionText(reason: unknown): string {
	if (typeof reason === 'string') return reason;
	if (reason instanceof Error) return reason.message;
	if (reason === undefined || reason === null) return String(reason);
	try {
		const json = JSON.stringify(reason);
		if (json !== undefined) return json;
	} catch {
		// fall through: a value JSON cannot write
	}
	return String(reason);
}

export class HostCalls {
	readonly #bridge: () => HostBridge | undefined;

	// The bridge is looked up at each call, so a page script that runs before the injection
	// completes still finds it later.
	constructor(bridge: () => HostBridge | undefined = () => globalThis.__orvaneHost) {
		this.#bridge = bridge;
	}

	// Resolves the command's JSON answer; rejects with the plain error text.
	async invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
		const bridge = this.#bridge();
		if (!bridge) throw NO_HOST_TEXT;
		try {
			return (await bridge.invoke(cmd, args)) as T;
		} catch (reason) {
			throw rejectionText(reason);
		}
	}

	// Subscribes to a shell event; resolves the operation that ends the subscription. A handler
	// that throws is reported on the console and does not stop later events.
	async listen<T = unknown>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
		const bridge = this.#bridge();
		if (!bridge) throw NO_HOST_TEXT;
		const guarded = (delivered: HostEvent) => {
			try {
				handler(delivered as HostEvent<T>);
			} catch (error) {
				console.error(`handler of ${event} failed`, error);
			}
		};
		let unlisten: Unlisten;
		try {
			unlisten = await bridge.listen(event, guarded);
		} catch (reason) {
			throw rejectionText(reason);
		}
		let done = false;
		return () => {
			if (done) return;
			done = true;
			unlisten();
		};
	}

	// The program's version text.
	async appVersion(): Promise<string> {
		const answer = await this.invoke(VERSION_QUERY, {});
		if (typeof answer !== 'string' || answer === '') {
			throw `unexpected version answer: ${rejectionText(answer)}`;
		}
		return answer;
	}
}

export const host = new HostCalls();
