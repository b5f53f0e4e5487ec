// Keeps a scrolled list's end in view when the list changes size (the window narrows and long
// lines wrap onto more rows, or widens and they unwrap), when its end was in view before: a
// reader who scrolled back up keeps the place they scrolled to.

// What the follower reads and sets of the list: an element's own scroll values.
export interface ScrollBox {
	scrollTop: number;
	readonly scrollHeight: number;
	readonly clientHeight: number;
}

// Scroll positions are fractional on a scaled screen: within a pixel of the end is at the end.
const END_SLACK = 1;

export function isAtEnd(box: ScrollBox): boolean {
	return box.scrollHeight - box.scrollTop - box.clientHeight <= END_SLACK;
}

export class EndFollower {
	readonly #box: ScrollBox;
	#atEnd: boolean;

	constructor(box: ScrollBox) {
		this.#box = box;
		this.#atEnd = isAtEnd(box);
	}

	get atEnd(): boolean {
		return this.#atEnd;
	}

	// On every scroll, the reader's or the page's own: where the list now stands. A change of
	// size alone scrolls nothing (unless the end moves above the top), so until the next scroll
	// this is where it stood before the change.
	scrolled(): void {
		this.#atEnd = isAtEnd(this.#box);
	}

	// Once the list's size has changed.
	resized(): void {
		if (this.#atEnd) this.#box.scrollTop = this.#box.scrollHeight;
	}
}

// What the follower needs of a ResizeObserver, so that tests can stand in for the browser's.
export interface SizeWatcher {
	observe(target: Element): void;
	disconnect(): void;
}
export type SizeWatcherMaker = (changed: () => void) => SizeWatcher;

const browserSizeWatcher: SizeWatcherMaker = (changed) => new ResizeObserver(() => changed());

// Follows `list`'s end from now on; the returned function stops it.
export function followListEnd(list: HTMLElement, makeWatcher: SizeWatcherMaker = browserSizeWatcher): () => void {
	const follower = new EndFollower(list);
	const onScroll = (): void => follower.scrolled();
	list.addEventListener('scroll', onScroll, { passive: true });
	const watcher = makeWatcher(() => follower.resized());
	watcher.observe(list);
	return () => {
		list.removeEventListener('scroll', onScroll);
		watcher.disconnect();
	};
}
