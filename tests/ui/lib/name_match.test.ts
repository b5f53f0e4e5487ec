import { describe, expect, it } from 'vitest';
import {
	lcsLength,
	levenshteinDistance,
	nameTokens,
	normalizeMatchName,
	prepareMatchName,
	scoreNameMatrix,
	scoreNames,
	scorePreparedNames
} from '../../../ui/src/lib/name_match';
import { baseName } from '../../../ui/src/lib/page_helpers';
import {
	referenceLcs,
	referenceLevenshtein,
	referenceNormalize,
	referenceScore,
	type DecidingTest
} from './name_match_reference';
import { randomSource } from './seeded_random';

const x = (n: number) => 'x'.repeat(n);
const digits = (n: number) => '1234567890'.repeat(2).slice(0, n);

// File names as imported; the caller passes their base names.
const workedRows: [string, string, string, string, DecidingTest, number][] = [
	['旅行vlog 第1集.png', '旅行vlog 第1集_20240105123456.mp4', '旅行vlog 第1集', '旅行vlog 第1集', 'equal', 100],
	['vlog【封面】.jpg', 'vlog.mp4', 'vlog', 'vlog', 'equal', 100],
	['Travel Diary.png', 'travel-diary (1).mp4', 'travel diary', 'travel diary', 'equal', 100],
	['clip.png', 'clip_20240105_123456.mp4', 'clip', 'clip 20240105 123456', 'containment', 90],
	['第3集.png', '第3集 20240105123456789.mp4', '第3集', '第3集', 'equal', 100],
	['第3集.png', '第3集 202401051234567890.mp4', '第3集', '第3集 202401051234567890', 'shared words', 75],
	['hello.png', 'hello world.mp4', 'hello', 'hello world', 'containment', 93],
	['abcd.png', 'abcdefghijklmnop.mp4', 'abcd', 'abcdefghijklmnop', 'containment', 91],
	['abc.png', 'abcdefghijklmnop.mp4', 'abc', 'abcdefghijklmnop', 'phrase', 70],
	['😀😀.png', '😀😀 party.mp4', '😀😀', '😀😀 party', 'containment', 92],
	['dog cat.png', 'cat dog.mp4', 'dog cat', 'cat dog', 'shared words', 96],
	['morning run.png', 'evening run.mp4', 'morning run', 'evening run', 'shared words', 75],
	['run run fast.png', 'run slow.mp4', 'run run fast', 'run slow', 'shared words', 75],
	['a1 b1 c1 d1.png', 'a1 x2.mp4', 'a1 b1 c1 d1', 'a1 x2', 'shared words', 67],
	['a b c.png', 'a b c d.mp4', 'a b c', 'a b c d', 'phrase', 86],
	['ab cd.png', 'abcd.mp4', 'ab cd', 'abcd', 'containment', 98],
	['a bc.png', 'ab c.mp4', 'a bc', 'ab c', 'phrase', 95],
	['summer.png', 'sumer.mp4', 'summer', 'sumer', 'phrase', 89],
	// S is exactly 0.56 and counts.
	['eadce.png', 'bdcea.mp4', 'eadce', 'bdcea', 'phrase', 69],
	['monday.png', 'friday.mp4', 'monday', 'friday', 'none', 0],
	// Around the threshold: S = 0.5533 gives nothing, 0.56 (another exact case) and 0.5619 count.
	['dbddbd.png', 'abdbdc.mp4', 'dbddbd', 'abdbdc', 'none', 0],
	['ccdac.png', 'adacd.mp4', 'ccdac', 'adacd', 'phrase', 69],
	['bacada.png', 'cbacab.mp4', 'bacada', 'cbacab', 'phrase', 69],
	['2024.01.05 vlog.png', '2024.01.05 travel.mp4', '2024 01', '2024 01', 'equal', 100],
	['20240105123456.png', 'clip.mp4', '', 'clip', 'empty', 0],
	['clip..png', 'clip.mp4', 'clip', 'clip', 'equal', 100],
	['.png', 'clip.mp4', '', 'clip', 'empty', 0],
	// A remark of 40 units inside brackets goes; of 41 it stays, and only the word abc is shared.
	[`abc (${x(40)}).png`, 'abc.mp4', 'abc', 'abc', 'equal', 100],
	[`abc (${x(41)}).png`, 'abc.mp4', `abc (${x(41)})`, 'abc', 'shared words', 75],
	// Any opening bracket closes with any closing one.
	[`abc 【${x(40)}).png`, 'abc.mp4', 'abc', 'abc', 'equal', 100],
	// A trailing run of 10 digits goes, of 9 it stays; after a letter it always stays.
	[`clip_${digits(10)}.png`, 'clip.mp4', 'clip', 'clip', 'equal', 100],
	[`clip_${digits(9)}.png`, 'clip.mp4', `clip ${digits(9)}`, 'clip', 'containment', 91],
	[`clip${digits(12)}.png`, 'clip.mp4', `clip${digits(12)}`, 'clip', 'containment', 91],
	// A name that is only a number of 10 to 17 digits matches nothing, not even itself.
	[`${digits(17)}.png`, `${digits(17)}.mp4`, '', '', 'empty', 0]
];

describe('the name score of the worked rows', () => {
	it.each(workedRows)('%s against %s', (image, video, normImage, normVideo, test, score) => {
		const a = baseName(image);
		const b = baseName(video);
		expect(normalizeMatchName(a)).toBe(normImage);
		expect(normalizeMatchName(b)).toBe(normVideo);
		expect(scoreNames(a, b)).toBe(score);
		// The score is symmetric.
		expect(scoreNames(b, a)).toBe(score);
		// The yardstick agrees, and with the same deciding test.
		expect(referenceScore(a, b)).toEqual({ score, test });
	});
});

describe('normalising a name', () => {
	it.each([
		// final sigma, and a capital that lower-cases to two units
		['ΟΔΟΣ ΣΑΣ', 'οδος σας'],
		['İstanbul', 'i\u0307stanbul'],
		// U+3000, U+00A0, U+FEFF and tabs are white space; U+0085 and U+180E are not
		['a\u3000\u00a0b\tc\ufeffd', 'a b c d'],
		['a\u0085b\u180ec', 'a\u0085b\u180ec'],
		// runs of punctuation, of "-"/"_" and of white space each become one space; the ends go
		['  ——a，。b!?c--__d  ', '——a b c d'],
		['a+b&c#d', 'a+b&c#d'],
		// an inner dot-suffix goes; a name ending in "." keeps it until the punctuation step
		['a.b.c', 'a b'],
		['clip.', 'clip'],
		// nested openings belong to the group; an unclosed one stays
		['a(b(c)d', 'a d'],
		['a(b', 'a(b'],
		['(x)(y)z', 'z'],
		// the trailing number follows the space a removed remark left
		['clip(1)2024010512345', 'clip'],
		[`clip-${digits(17)}`, 'clip'],
		[`clip-${digits(18)}`, `clip ${digits(18)}`],
		// only one separator goes with the number
		[`clip__${digits(14)}`, 'clip']
	])('%j gives %j', (name, normalized) => {
		expect(normalizeMatchName(name)).toBe(normalized);
		expect(referenceNormalize(name)).toBe(normalized);
	});

	it('keeps the words of two units or more, each once', () => {
		expect(nameTokens('run a run 第1集 1 😀')).toEqual(['run', '第1集', '😀']);
		expect(nameTokens('')).toEqual([]);
	});
});

const WORDS = [
	'vlog', '旅行', '第1集', '第2集', 'summer', 'sumer', 'trip', 'clip', 'a', 'b', 'ab', 'abc', 'abcd',
	'x1', '😀', '😀😀', 'ΣΑΣ', 'İstanbul', 'run', 'day', 'Day', 'DAY', 'travel', 'diary', 'final',
	'封面', '成片', 'eadce', 'bdcea', 'monday', 'friday', 'ß', 'ǅ', '\ud800'
];
const SEPARATORS = [' ', ' ', '_', '-', '\u3000', '\u00a0', '\t', '.', '，', '、', '!', '\u0085', '\u180e', '+', '&', '__', ' - '];
const OPENINGS = ['(', '[', '{', '（', '【'];
const CLOSINGS = [')', ']', '}', '）', '】'];

function generatedName(random: () => number): string {
	const pick = <T>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
	// Now and then a name with nothing left after normalising.
	if (random() < 0.03) return pick(['', '(封面)', digits(14), '，。', ' _ ', '.mp4']);
	let name = '';
	const words = 1 + Math.floor(random() * 4);
	for (let w = 0; w < words; w++) {
		if (w > 0) name += pick(SEPARATORS);
		name += pick(WORDS);
		const roll = random();
		if (roll < 0.1) name += pick(OPENINGS) + x(35 + Math.floor(random() * 10)) + pick(CLOSINGS);
		else if (roll < 0.2) name += pick(OPENINGS) + pick(WORDS) + pick(CLOSINGS);
		else if (roll < 0.25) name += pick(OPENINGS) + pick(WORDS);
	}
	const roll = random();
	if (roll < 0.25) name += pick(['_', '-', ' ', '', '\u3000', '(1)']) + digits(8 + Math.floor(random() * 12));
	else if (roll < 0.3) name += '.' + pick(WORDS);
	return name;
}

// A second name derived from the first by a few unit edits, so near misses are common.
function mutated(name: string, random: () => number): string {
	const alphabet = 'abcdeé旅行😀 _-.(1)';
	let units = [...name.split('')];
	const edits = Math.floor(random() * 4);
	for (let e = 0; e < edits; e++) {
		const at = Math.floor(random() * (units.length + 1));
		const unit = alphabet[Math.floor(random() * alphabet.length)];
		const kind = random();
		if (kind < 0.33) units.splice(at, 0, unit);
		else if (kind < 0.66) units.splice(at, 1);
		else units[at] = unit;
	}
	if (random() < 0.3) units = units.reverse();
	return units.join('');
}

// Names longer than 32 units without spaces, over a few letters, for the long-name tables.
function longName(random: () => number): string {
	const length = 30 + Math.floor(random() * 40);
	let name = '';
	for (let i = 0; i < length; i++) name += 'abcd'[Math.floor(random() * 4)];
	return name;
}

describe('the name score against the plain rules', () => {
	it('agrees on many generated name pairs, every deciding test among them', () => {
		const random = randomSource(20240105);
		const seen: Record<DecidingTest, number> = {
			empty: 0, equal: 0, containment: 0, 'shared words': 0, phrase: 0, none: 0
		};
		for (let n = 0; n < 6000; n++) {
			const a = n % 10 === 9 ? longName(random) : generatedName(random);
			const roll = random();
			const b = roll < 0.5 ? mutated(a, random) : n % 10 === 9 ? longName(random) : generatedName(random);
			expect(normalizeMatchName(a)).toBe(referenceNormalize(a));
			const expected = referenceScore(a, b);
			seen[expected.test]++;
			const got = scoreNames(a, b);
			if (got !== expected.score) expect({ a, b, got }).toEqual({ a, b, got: expected.score });
		}
		for (const count of Object.values(seen)) expect(count).toBeGreaterThan(100);
	});

	it('gives the same cells as a matrix of prepared names, short and long rows alike', () => {
		const random = randomSource(7);
		const images = Array.from({ length: 60 }, (_, i) => (i % 4 === 3 ? longName(random) : generatedName(random)));
		const videos = Array.from({ length: 70 }, (_, j) =>
			j % 2 === 0 ? mutated(images[j % images.length], random) : j % 5 === 1 ? longName(random) : generatedName(random)
		);
		const cells = scoreNameMatrix(images.map(prepareMatchName), videos.map(prepareMatchName));
		let phrase = 0;
		for (let i = 0; i < images.length; i++) {
			for (let j = 0; j < videos.length; j++) {
				const expected = referenceScore(images[i], videos[j]);
				if (expected.test === 'phrase') phrase++;
				if (cells[i * videos.length + j] !== expected.score) {
					expect({ image: images[i], video: videos[j], got: cells[i * videos.length + j] }).toEqual({
						image: images[i], video: videos[j], got: expected.score
					});
				}
			}
		}
		expect(phrase).toBeGreaterThan(100);
		// A prepared pair scores as the bare names do.
		expect(scorePreparedNames(prepareMatchName('summer'), prepareMatchName('sumer'))).toBe(89);
	});

	it('measures common subsequences and edit distances in code units, at every length', () => {
		const random = randomSource(99);
		const alphabet = ['a', 'b', 'c', '😀', '\ud83d', '旅'];
		const text = (length: number) => {
			let out = '';
			while (out.length < length) out += alphabet[Math.floor(random() * alphabet.length)];
			return out.slice(0, length);
		};
		for (let n = 0; n < 1500; n++) {
			const a = text(Math.floor(random() * 70));
			const b = text(Math.floor(random() * 70));
			expect([lcsLength(a, b), levenshteinDistance(a, b)]).toEqual([referenceLcs(a, b), referenceLevenshtein(a, b)]);
		}
		// At the word size exactly and one past it.
		for (const length of [31, 32, 33]) {
			const a = 'ab'.repeat(20).slice(0, length);
			const b = 'ba'.repeat(20).slice(0, length);
			expect([lcsLength(a, b), levenshteinDistance(a, b)]).toEqual([referenceLcs(a, b), referenceLevenshtein(a, b)]);
		}
	});
});
