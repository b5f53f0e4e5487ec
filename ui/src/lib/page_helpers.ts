// Small helpers every part of the page shares: the clock, identifiers, the log's clock text, file
// names as the page shows them, and the key that tells a queue row's pairing apart.
import type { MediaItem } from './model';

export type RandomSource = () => number;

export interface PageClock {
	// Milliseconds since 1970.
	now(): number;
	// The local date and time.
	date(): Date;
}

export const systemClock: PageClock = { now: () => Date.now(), date: () => new Date() };

// A random fraction in base 36 gives up to seven characters after its point (Math.random() of
// 0.5 gives "i", of 0 gives nothing at all), so draws are repeated until the text is neither
// empty nor handed out before in this page. Identifiers are never reused, so a row or log entry
// that is gone cannot be confused with a new one.
export class IdSource {
	readonly #random: RandomSource;
	readonly #issued = new Set<string>();
	#fallback = 0;

	constructor(random: RandomSource = Math.random) {
		this.#random = random;
	}

	next(): string {
		for (let attempt = 0; attempt < 64; attempt++) {
			const id = randomIdText(this.#random());
			if (id !== '' && !this.#issued.has(id)) {
				this.#issued.add(id);
				return id;
			}
		}
		// A source that keeps repeating itself (a broken or fixed generator): count instead.
		let id: string;
		do id = `z${(this.#fallback++).toString(36)}`;
		while (this.#issued.has(id));
		this.#issued.add(id);
		return id;
	}
}

// The first seven characters after the point of the fraction written in base 36.
export function randomIdText(fraction: number): string {
	const text = fraction.toString(36);
	const point = text.indexOf('.');
	return point < 0 ? '' : text.slice(point + 1, point + 8);
}

function twoDigits(value: number): string {
	return value < 10 ? `0${value}` : String(value);
}

// Local clock time as the log shows it: 09:05:03.
export function clockTime(now: Date): string {
	return `${twoDigits(now.getHours())}:${twoDigits(now.getMinutes())}:${twoDigits(now.getSeconds())}`;
}

function lastComponent(path: string): string {
	return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The last path component without its last extension: "D:\clips\Take 1.MP4" gives "Take 1",
// "archive.tar.gz" gives "archive.tar", "notes." stays whole and ".mp4" gives "".
export function baseName(path: string): string {
	const file = lastComponent(path);
	const point = file.lastIndexOf('.');
	return point >= 0 && point < file.length - 1 ? file.slice(0, point) : file;
}

// The lower-case extension of the item's file, without its point; "" when it has none.
export function extensionOf(item: MediaItem | null | undefined): string {
	if (!item) return '';
	const file = lastComponent(item.path);
	const point = file.lastIndexOf('.');
	return point >= 0 && point < file.length - 1 ? file.slice(point + 1).toLowerCase() : '';
}

// The alias the user gave, else the file's base name; "-" for no item.
export function displayName(item: MediaItem | null | undefined): string {
	if (!item) return '-';
	const alias = item.alias.trim();
	return alias !== '' ? alias : item.name;
}

// A row's pairing: image path (or "_"), "::", video path (or "_").
export function pairKey(image: MediaItem | null | undefined, video: MediaItem | null | undefined): string {
	return `${image ? image.path : '_'}::${video ? video.path : '_'}`;
}
