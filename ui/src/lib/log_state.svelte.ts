// The run log: its newest entries, each stamped with the local clock time, and the list that
// shows them, which follows every new entry to its end.
import { LOG_LIMIT, type LogEntry, type LogLevel } from './model';
import { clockTime, type PageClock } from './page_helpers';

export class PageLog {
	entries = $state.raw<LogEntry[]>([]);
	listElement = $state.raw<HTMLElement | null>(null);

	readonly #newId: () => string;
	readonly #clock: PageClock;
	readonly #afterRender: () => Promise<void>;

	// afterRender resolves once the view has shown the latest change.
	constructor(newId: () => string, clock: PageClock, afterRender: () => Promise<void>) {
		this.#newId = newId;
		this.#clock = clock;
		this.#afterRender = afterRender;
	}

	// append and clear are fields, so every part of the page takes them as they are.

	// The newest 300 entries stay; the shown list scrolls to its end once the entry is drawn.
	readonly append = (level: LogLevel, message: string): void => {
		const entry: LogEntry = { id: this.#newId(), time: clockTime(this.#clock.date()), level, message };
		const from = Math.max(0, this.entries.length - LOG_LIMIT + 1);
		const entries = this.entries.slice(from);
		entries.push(entry);
		this.entries = entries;
		void this.#afterRender().then(() => {
			const list = this.listElement;
			if (list) list.scrollTop = list.scrollHeight;
		});
	};

	readonly clear = (): void => {
		this.entries = [];
	};
}
