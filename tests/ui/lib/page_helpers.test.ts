import { describe, expect, it } from 'vitest';
import {
	IdSource,
	baseName,
	clockTime,
	displayName,
	extensionOf,
	pairKey,
	randomIdText
} from '../../../ui/src/lib/page_helpers';
import type { MediaItem } from '../../../ui/src/lib/model';

function item(path: string, alias = '', name = baseName(path)): MediaItem {
	return { path, name, alias, type: 'video' };
}

// Hands out the given fractions in turn.
function sequence(...fractions: number[]) {
	let next = 0;
	return () => fractions[Math.min(next++, fractions.length - 1)];
}

describe('identifiers', () => {
	it.each([
		[0.5, 'i'],
		[0.123456789, '4fzzzxj'],
		[0, ''],
		[1 / 36, '1']
	])('the fraction %s gives %j', (fraction, text) => {
		expect(randomIdText(fraction)).toBe(text);
		expect(randomIdText(fraction).length).toBeLessThanOrEqual(7);
	});

	it('draws again for an empty text or one already handed out', () => {
		const ids = new IdSource(sequence(0, 0.5, 0.5, 0, 0.25));
		expect(ids.next()).toBe('i');
		expect(ids.next()).toBe('9');
	});

	it('still hands out distinct ids from a source that repeats itself for ever', () => {
		const ids = new IdSource(() => 0.5);
		const drawn = new Set(Array.from({ length: 50 }, () => ids.next()));
		expect(drawn.size).toBe(50);
		expect([...drawn].every((id) => id !== '')).toBe(true);
	});

	it('ids from the real source are distinct and non-empty', () => {
		const ids = new IdSource();
		const drawn = Array.from({ length: 5000 }, () => ids.next());
		expect(new Set(drawn).size).toBe(drawn.length);
		expect(drawn.every((id) => /^[0-9a-z]{1,7}$/.test(id) || /^z[0-9a-z]+$/.test(id))).toBe(true);
	});
});

describe('clockTime', () => {
	it.each([
		[new Date(2025, 2, 20, 9, 5, 3), '09:05:03'],
		[new Date(2025, 2, 20, 0, 0, 0), '00:00:00'],
		[new Date(2025, 2, 20, 23, 59, 59), '23:59:59']
	])('%s reads %s', (date, text) => {
		expect(clockTime(date)).toBe(text);
	});
});

describe('file names', () => {
	it.each([
		['D:\\clips\\Take 1.MP4', 'Take 1'],
		['a/b/archive.tar.gz', 'archive.tar'],
		['notes.', 'notes.'],
		['.mp4', ''],
		['clips/', ''],
		['C:\\a.b\\clip', 'clip'],
		['plain', 'plain']
	])('baseName of %j is %j', (path, name) => {
		expect(baseName(path)).toBe(name);
	});

	it.each([
		['D:\\clips\\Take 1.MP4', 'mp4'],
		['notes.', ''],
		['C:\\a.b\\clip', ''],
		['/x/.MKV', 'mkv']
	])('extensionOf %j is %j', (path, extension) => {
		expect(extensionOf(item(path))).toBe(extension);
	});

	it('extensionOf no item is empty', () => {
		expect(extensionOf(null)).toBe('');
		expect(extensionOf(undefined)).toBe('');
	});

	it.each([
		['', 'clip'],
		['   ', 'clip'],
		['  Intro  ', 'Intro']
	])('displayName with alias %j is %j', (alias, shown) => {
		expect(displayName(item('/v/clip.mp4', alias))).toBe(shown);
	});

	it('displayName of no item is "-"', () => {
		expect(displayName(null)).toBe('-');
	});

	it('pairKey joins both paths, "_" standing for a missing item', () => {
		const image = item('/i/a.png');
		const video = item('/v/a.mp4');
		expect(pairKey(image, video)).toBe('/i/a.png::/v/a.mp4');
		expect(pairKey(null, video)).toBe('_::/v/a.mp4');
		expect(pairKey(image, null)).toBe('/i/a.png::_');
	});
});
