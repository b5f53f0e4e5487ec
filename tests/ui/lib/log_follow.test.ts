import { describe, expect, test } from 'vitest';
import { EndFollower, followListEnd, isAtEnd, type ScrollBox, type SizeWatcherMaker } from '../../../ui/src/lib/log_follow';

// A list as the browser lays it out: a box `clientHeight` high over content `scrollHeight` high,
// whose scroll position the browser keeps between 0 and the end, with a scroll event when it moves.
class LaidOutList implements ScrollBox {
	clientHeight: number;
	#contentHeight: number;
	#top = 0;
	scrollEvents = 0;

	constructor(clientHeight: number, contentHeight: number) {
		this.clientHeight = clientHeight;
		this.#contentHeight = contentHeight;
	}
	get scrollHeight(): number {
		return Math.max(this.#contentHeight, this.clientHeight);
	}
	get scrollTop(): number {
		return this.#top;
	}
	set scrollTop(value: number) {
		const top = Math.min(Math.max(0, value), this.scrollHeight - this.clientHeight);
		if (top !== this.#top) this.scrollEvents++;
		this.#top = top;
	}
	// A new width wraps the same lines onto more or fewer rows; the position is clamped as the
	// browser does, which is a scroll when it moves.
	relayout(contentHeight: number): void {
		this.#contentHeight = contentHeight;
		this.scrollTop = this.#top;
	}
}

describe('isAtEnd', () => {
	test.each([
		{ name: 'content shorter than the box', client: 100, content: 40, top: 0, atEnd: true },
		{ name: 'scrolled to the end', client: 100, content: 400, top: 300, atEnd: true },
		{ name: 'within a pixel of it', client: 100, content: 400, top: 299.4, atEnd: true },
		{ name: 'two pixels short', client: 100, content: 400, top: 298, atEnd: false },
		{ name: 'at the top', client: 100, content: 400, top: 0, atEnd: false }
	])('$name', ({ client, content, top, atEnd }) => {
		expect(isAtEnd({ clientHeight: client, scrollHeight: content, scrollTop: top })).toBe(atEnd);
	});
});

describe('EndFollower', () => {
	// Each case: where the reader leaves the list, then the new content heights it is laid out
	// with one after another (each followed by the size change's call), and where it must stand.
	test.each([
		{ name: 'at the end, narrowed: follows the end', content: 400, top: 300, layouts: [700], top_after: 600 },
		{ name: 'at the end, narrowed twice', content: 400, top: 300, layouts: [700, 1000], top_after: 900 },
		{ name: 'at the end, widened then narrowed', content: 400, top: 300, layouts: [250, 800], top_after: 700 },
		{ name: 'scrolled back up, narrowed: stays', content: 400, top: 120, layouts: [700], top_after: 120 },
		{ name: 'scrolled back up, widened until clamped at the end, then narrowed', content: 400, top: 120, layouts: [200, 900], top_after: 800 },
		{ name: 'at the top of a short list that grows', content: 80, top: 0, layouts: [60, 500], top_after: 400 }
	])('$name', ({ content, top, layouts, top_after }) => {
		const list = new LaidOutList(100, content);
		const follower = new EndFollower(list);
		list.scrollTop = top;
		follower.scrolled();
		for (const height of layouts) {
			const before = list.scrollEvents;
			list.relayout(height);
			if (list.scrollEvents !== before) follower.scrolled();
			follower.resized();
			if (list.scrollEvents !== before) follower.scrolled();
		}
		expect(list.scrollTop).toBe(top_after);
	});
});

describe('followListEnd', () => {
	// The element's part that the follower uses, with its scroll events.
	class ListElement extends LaidOutList {
		#listeners = new Set<() => void>();
		addEventListener(type: string, listener: () => void): void {
			if (type === 'scroll') this.#listeners.add(listener);
		}
		removeEventListener(type: string, listener: () => void): void {
			if (type === 'scroll') this.#listeners.delete(listener);
		}
		override set scrollTop(value: number) {
			const before = this.scrollEvents;
			super.scrollTop = value;
			if (this.scrollEvents !== before) for (const listener of this.#listeners) listener();
		}
		override get scrollTop(): number {
			return super.scrollTop;
		}
	}

	test('follows the end on each size change until stopped, and watches only the list', () => {
		const list = new ListElement(100, 400);
		list.scrollTop = 300;
		const observed: unknown[] = [];
		let changed: () => void = () => {};
		let disconnected = false;
		const watcher: SizeWatcherMaker = (onChange) => {
			changed = onChange;
			return { observe: (target) => observed.push(target), disconnect: () => (disconnected = true) };
		};
		const stop = followListEnd(list as unknown as HTMLElement, watcher);
		expect(observed).toEqual([list]);

		list.relayout(900);
		changed();
		expect(list.scrollTop).toBe(800);

		// The reader scrolls up: a later change leaves the list where the reader put it.
		list.scrollTop = 200;
		list.relayout(1200);
		changed();
		expect(list.scrollTop).toBe(200);

		stop();
		expect(disconnected).toBe(true);
	});
});
