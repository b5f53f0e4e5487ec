// How well an image's file name fits a video's: a score from 0 to 100 (0, or 58 and above).
//
// Every rebuild of the queue scores every image against every video, so the work is split in two:
// `prepareMatchName` does everything that depends on one name alone (normalising, the words, the
// sorted bigrams and units), once per name; `scorePreparedNames` and `scoreNameMatrix` then compare
// prepared names. The character-sequence measures run bit-parallel on 32-bit words (names of up to
// 32 units) or on reused typed-array rows, and are skipped where an upper bound already shows that
// the pair cannot reach the threshold; every score is still exactly the one the plain rules give.
//
// All lengths, positions and comparisons count UTF-16 code units, as JavaScript strings do.

// The normalised name and what the comparisons need of it.
export interface PreparedName {
	// The name after `normalizeMatchName`: words separated by single spaces.
	readonly normalized: string;
	// The normalised name without its spaces.
	readonly compact: string;
	// Its words of two or more units, each once, in order of first occurrence.
	readonly tokens: readonly string[];
	// A hash of each word, in the same order, and one bit per word hash: two names whose masks
	// share no bit share no word.
	readonly tokenHashes: Int32Array;
	readonly tokenMask: number;
	// The distinct adjacent unit pairs of `compact` (first unit · 65536 + second), ascending;
	// empty for a one-unit name, whose only "bigram" is itself.
	readonly bigrams: Uint32Array;
	// The code units of `compact`, ascending, and one bit per unit: a name holding a unit whose
	// bit the other's mask lacks cannot lie inside the other.
	readonly sortedUnits: Uint16Array;
	readonly unitMask: number;
}

// Below this the phrase measure gives no score.
const PHRASE_THRESHOLD = 0.56;
// A bracketed remark is removed only when at most this many units lie inside.
const MAX_REMARK_UNITS = 40;
const TRAILING_NUMBER_MIN_DIGITS = 10;
const TRAILING_NUMBER_MAX_DIGITS = 17;
// Names up to this many units use the bit-parallel measures.
const WORD_BITS = 32;

const SPACE = 0x20;

function isWhitespace(c: number): boolean {
	if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
	if (c < 0xa0) return false;
	return (
		c === 0xa0 ||
		c === 0x1680 ||
		(c >= 0x2000 && c <= 0x200a) ||
		c === 0x2028 ||
		c === 0x2029 ||
		c === 0x202f ||
		c === 0x205f ||
		c === 0x3000 ||
		c === 0xfeff
	);
}

function isDigit(c: number): boolean {
	return c >= 0x30 && c <= 0x39;
}

function isOpeningBracket(c: number): boolean {
	return c === 0x5b || c === 0x7b || c === 0x28 || c === 0xff08 || c === 0x3010;
}

function isClosingBracket(c: number): boolean {
	return c === 0x5d || c === 0x7d || c === 0x29 || c === 0xff09 || c === 0x3011;
}

function isPunctuation(c: number): boolean {
	switch (c) {
		case 0xff0c: // ，
		case 0x3002: // 。
		case 0x3001: // 、
		case 0x201c: // “
		case 0x201d: // ”
		case 0x2018: // ‘
		case 0x2019: // ’
		case 0xff01: // ！
		case 0x21: // !
		case 0xff1f: // ？
		case 0x3f: // ?
		case 0xff1a: // ：
		case 0x3a: // :
		case 0xff1b: // ；
		case 0x3b: // ;
		case 0x2c: // ,
		case 0x2e: // .
		case 0x7e: // ~
		case 0x27: // '
		case 0x22: // "
		case 0x60: // `
		case 0x7c: // |
		case 0x2f: // /
		case 0x5c: // \
			return true;
		default:
			return false;
	}
}

// A unit that the last steps turn into (part of) a single space.
function isSpacing(c: number): boolean {
	return c === 0x2d || c === 0x5f || isPunctuation(c) || isWhitespace(c);
}

// Replaces each bracketed remark of at most 40 units by one space, scanning from the left.
function removeBracketedRemarks(text: string): string {
	let out = '';
	let copiedUpTo = 0;
	for (let i = 0; i < text.length; i++) {
		if (!isOpeningBracket(text.charCodeAt(i))) continue;
		const limit = Math.min(text.length, i + MAX_REMARK_UNITS + 2);
		let close = -1;
		for (let j = i + 1; j < limit; j++) {
			if (isClosingBracket(text.charCodeAt(j))) {
				close = j;
				break;
			}
		}
		if (close < 0) continue;
		out += text.slice(copiedUpTo, i) + ' ';
		copiedUpTo = close + 1;
		i = close;
	}
	return copiedUpTo === 0 ? text : out + text.slice(copiedUpTo);
}

// Replaces a final run of 10 to 17 digits, at the start or after one separator, by one space.
function removeTrailingNumber(text: string): string {
	let start = text.length;
	while (start > 0 && isDigit(text.charCodeAt(start - 1))) start--;
	const digits = text.length - start;
	if (digits < TRAILING_NUMBER_MIN_DIGITS || digits > TRAILING_NUMBER_MAX_DIGITS) return text;
	if (start === 0) return ' ';
	const before = text.charCodeAt(start - 1);
	if (before !== 0x2d && before !== 0x5f && !isWhitespace(before)) return text;
	return text.slice(0, start - 1) + ' ';
}

// Takes away what usually differs between a cover's name and its video's: letter case, an inner
// dot-suffix, bracketed remarks, a long trailing number (a recording time stamp), punctuation and
// separators.
export function normalizeMatchName(name: string): string {
	// Locale-independent full lower-casing, final sigma included.
	let text = name.toLowerCase();
	const point = text.lastIndexOf('.');
	if (point >= 0 && point < text.length - 1) text = text.slice(0, point);
	text = removeBracketedRemarks(text);
	text = removeTrailingNumber(text);
	// Punctuation runs, "-"/"_" runs and whitespace runs each become a space, and the spaces then
	// merge: together, every run of such units becomes one space; the ends are trimmed.
	let out = '';
	let pendingSpace = false;
	let runStart = 0;
	for (let i = 0; i < text.length; i++) {
		if (!isSpacing(text.charCodeAt(i))) continue;
		if (i > runStart) {
			if (pendingSpace && out !== '') out += ' ';
			out += text.slice(runStart, i);
		}
		pendingSpace = true;
		runStart = i + 1;
	}
	if (runStart < text.length) {
		if (pendingSpace && out !== '') out += ' ';
		out += runStart === 0 ? text : text.slice(runStart);
	}
	return out;
}

// The words of two or more units of a normalised name, each once.
export function nameTokens(normalized: string): string[] {
	const tokens: string[] = [];
	for (const word of normalized.split(' ')) {
		if (word.length >= 2 && !tokens.includes(word)) tokens.push(word);
	}
	return tokens;
}

function sortedDistinctBigrams(compact: string): Uint32Array {
	if (compact.length < 2) return new Uint32Array(0);
	const all = new Uint32Array(compact.length - 1);
	for (let i = 0; i < all.length; i++) {
		all[i] = ((compact.charCodeAt(i) << 16) | compact.charCodeAt(i + 1)) >>> 0;
	}
	all.sort();
	let distinct = 0;
	for (let i = 0; i < all.length; i++) {
		if (i === 0 || all[i] !== all[distinct - 1]) all[distinct++] = all[i];
	}
	return all.slice(0, distinct);
}

function sortedUnits(compact: string): Uint16Array {
	const units = new Uint16Array(compact.length);
	for (let i = 0; i < compact.length; i++) units[i] = compact.charCodeAt(i);
	return units.sort();
}

function unitMask(compact: string): number {
	let mask = 0;
	for (let i = 0; i < compact.length; i++) mask |= 1 << (compact.charCodeAt(i) & 31);
	return mask;
}

// FNV-1a over the code units.
function textHash(text: string): number {
	let hash = 0x811c9dc5;
	for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
	return hash | 0;
}

// Everything the comparisons need of one base name (the file name without folder and extension).
export function prepareMatchName(baseName: string): PreparedName {
	const normalized = normalizeMatchName(baseName);
	const compact = normalized.includes(' ') ? normalized.split(' ').join('') : normalized;
	const tokens = nameTokens(normalized);
	const tokenHashes = Int32Array.from(tokens, textHash);
	let tokenMask = 0;
	for (const hash of tokenHashes) tokenMask |= 1 << (hash & 31);
	return {
		normalized,
		compact,
		tokens,
		tokenHashes,
		tokenMask,
		bigrams: sortedDistinctBigrams(compact),
		sortedUnits: sortedUnits(compact),
		unitMask: unitMask(compact)
	};
}

// ---- the character-sequence measures ----

// Bit masks of the pattern's positions per code unit; all zero between uses.
const positionMasks = new Int32Array(0x10000);
let maskedPattern = '';

function loadPattern(pattern: string): void {
	if (maskedPattern === pattern) return;
	clearPattern();
	for (let k = 0; k < pattern.length; k++) positionMasks[pattern.charCodeAt(k)] |= 1 << k;
	maskedPattern = pattern;
}

function clearPattern(): void {
	for (let k = 0; k < maskedPattern.length; k++) positionMasks[maskedPattern.charCodeAt(k)] = 0;
	maskedPattern = '';
}

function popCount(x: number): number {
	x -= (x >>> 1) & 0x55555555;
	x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
	return (Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24) & 0xff;
}

// Longest common subsequence of the loaded pattern (at most 32 units) and `text`, bit-parallel
// (each zero bit of v below the pattern's length counts one unit of the subsequence).
function patternLcs(patternLength: number, text: string): number {
	let v = -1;
	for (let i = 0; i < text.length; i++) {
		const u = v & positionMasks[text.charCodeAt(i)];
		v = (v + u) | (v - u);
	}
	const low = patternLength === WORD_BITS ? -1 : (1 << patternLength) - 1;
	return patternLength - popCount(v & low);
}

// Levenshtein distance of the loaded pattern (at most 32 units) and `text`, bit-parallel: the
// vertical deltas of the whole column in two words, the last row's value tracked at its top bit.
function patternLevenshtein(patternLength: number, text: string): number {
	const top = 1 << (patternLength - 1);
	let pv = -1;
	let mv = 0;
	let distance = patternLength;
	for (let i = 0; i < text.length; i++) {
		const eq = positionMasks[text.charCodeAt(i)];
		const xv = eq | mv;
		const xh = ((((eq & pv) + pv) | 0) ^ pv) | eq;
		let ph = mv | ~(xh | pv);
		let mh = pv & xh;
		if (ph & top) distance++;
		else if (mh & top) distance--;
		ph = (ph << 1) | 1;
		mh <<= 1;
		pv = mh | ~(xv | ph);
		mv = ph & xv;
	}
	return distance;
}

// Rows of the two tables for names longer than a word; grown, never shrunk.
let rowA = new Int32Array(64);
let rowB = new Int32Array(64);

function ensureRows(length: number): void {
	if (rowA.length >= length) return;
	const size = Math.max(length, rowA.length * 2);
	rowA = new Int32Array(size);
	rowB = new Int32Array(size);
}

function tableLcs(a: string, b: string): number {
	ensureRows(b.length + 1);
	let previous = rowA;
	let current = rowB;
	previous.fill(0, 0, b.length + 1);
	current[0] = 0;
	for (let i = 1; i <= a.length; i++) {
		const unit = a.charCodeAt(i - 1);
		for (let j = 1; j <= b.length; j++) {
			if (unit === b.charCodeAt(j - 1)) current[j] = previous[j - 1] + 1;
			else current[j] = previous[j] > current[j - 1] ? previous[j] : current[j - 1];
		}
		const swap = previous;
		previous = current;
		current = swap;
	}
	return previous[b.length];
}

function tableLevenshtein(a: string, b: string): number {
	ensureRows(b.length + 1);
	let previous = rowA;
	let current = rowB;
	for (let j = 0; j <= b.length; j++) previous[j] = j;
	for (let i = 1; i <= a.length; i++) {
		const unit = a.charCodeAt(i - 1);
		current[0] = i;
		for (let j = 1; j <= b.length; j++) {
			const substitution = previous[j - 1] + (unit === b.charCodeAt(j - 1) ? 0 : 1);
			const deletion = previous[j] + 1;
			const insertion = current[j - 1] + 1;
			let best = substitution < deletion ? substitution : deletion;
			if (insertion < best) best = insertion;
			current[j] = best;
		}
		const swap = previous;
		previous = current;
		current = swap;
	}
	return previous[b.length];
}

// Length of the longest common subsequence (not necessarily contiguous) of two texts.
export function lcsLength(a: string, b: string): number {
	const [pattern, text] = a.length <= b.length ? [a, b] : [b, a];
	if (pattern.length === 0) return 0;
	if (pattern.length > WORD_BITS) return tableLcs(a, b);
	loadPattern(pattern);
	return patternLcs(pattern.length, text);
}

// The least number of single-unit insertions, deletions and substitutions from one text to the other.
export function levenshteinDistance(a: string, b: string): number {
	const [pattern, text] = a.length <= b.length ? [a, b] : [b, a];
	if (pattern.length === 0) return text.length;
	if (pattern.length > WORD_BITS) return tableLevenshtein(a, b);
	loadPattern(pattern);
	return patternLevenshtein(pattern.length, text);
}

// Sizes of the intersections of two ascending lists: of distinct bigrams, and of the units as
// multisets (each unit counted as often as both hold it). Two functions, so that each sees one
// kind of array only.
function bigramOverlap(a: Uint32Array, b: Uint32Array): number {
	let i = 0;
	let j = 0;
	let common = 0;
	while (i < a.length && j < b.length) {
		const x = a[i];
		const y = b[j];
		if (x === y) {
			common++;
			i++;
			j++;
		} else if (x < y) i++;
		else j++;
	}
	return common;
}

function unitOverlap(a: Uint16Array, b: Uint16Array): number {
	let i = 0;
	let j = 0;
	let common = 0;
	while (i < a.length && j < b.length) {
		const x = a[i];
		const y = b[j];
		if (x === y) {
			common++;
			i++;
			j++;
		} else if (x < y) i++;
		else j++;
	}
	return common;
}

function nearestInteger(value: number): number {
	// Math.round takes a half upward; clamping to 0..100 never changes these formulas' values.
	return Math.min(100, Math.max(0, Math.round(value)));
}

// The phrase measure, with the costly parts only where an upper bound does not already rule the
// pair out. Bounds: the bigram index is at most the smaller set's size over the larger's; an edit
// script touches every unit of the longer name outside a common subsequence, so the distance is at
// least l minus the subsequence's length; and a common subsequence uses each shared unit once at
// most. Every rounded operation of the formula is monotonic, so a bound below the threshold proves
// the exact value below it too.
function phraseScore(a: PreparedName, b: PreparedName, patternLoaded: boolean): number {
	const a0 = a.compact;
	const b0 = b.compact;
	const s = a0.length < b0.length ? a0.length : b0.length;
	const l = a0.length < b0.length ? b0.length : a0.length;
	// A one-unit name's only bigram is itself, which no other name's set holds (an equal name
	// scored 100 already), so the index is 0.
	const oneUnit = s === 1;
	const na = a.bigrams.length;
	const nb = b.bigrams.length;
	const jUpper = oneUnit ? 0 : na < nb ? na / nb : nb / na;

	let pattern = '';
	let text = '';
	let lcs: number;
	if (patternLoaded) {
		pattern = a0;
		text = b0;
		lcs = patternLcs(pattern.length, text);
	} else if (s <= WORD_BITS) {
		const aIsPattern = a0.length <= WORD_BITS;
		pattern = aIsPattern ? a0 : b0;
		text = aIsPattern ? b0 : a0;
		loadPattern(pattern);
		lcs = patternLcs(pattern.length, text);
	} else {
		const sharedUnits = unitOverlap(a.sortedUnits, b.sortedUnits);
		if (similarity(sharedUnits, l - sharedUnits, s, l, jUpper) < PHRASE_THRESHOLD) return 0;
		lcs = tableLcs(a0, b0);
	}
	if (similarity(lcs, l - lcs, s, l, jUpper) < PHRASE_THRESHOLD) return 0;
	let j = 0;
	if (!oneUnit) {
		const commonBigrams = bigramOverlap(a.bigrams, b.bigrams);
		j = commonBigrams / (na + nb - commonBigrams);
	}
	if (similarity(lcs, l - lcs, s, l, j) < PHRASE_THRESHOLD) return 0;
	const distance = pattern !== '' ? patternLevenshtein(pattern.length, text) : tableLevenshtein(a0, b0);
	const score = similarity(lcs, distance, s, l, j);
	return score >= PHRASE_THRESHOLD ? nearestInteger(35 + score * 60) : 0;
}

// S = x·0.5 + J·0.3 + R·0.2, in exactly this order of operations.
function similarity(lcs: number, distance: number, s: number, l: number, j: number): number {
	const x = lcs / s;
	const r = 1 - distance / l;
	return x * 0.5 + j * 0.3 + r * 0.2;
}

// `patternLoaded`: the position masks hold a's compact name (at most 32 units).
function scoreWith(a: PreparedName, b: PreparedName, patternLoaded: boolean): number {
	const an = a.normalized;
	const bn = b.normalized;
	if (an.length === 0 || bn.length === 0) return 0;
	if (an === bn) return 100;
	const a0 = a.compact;
	const b0 = b.compact;
	const s = a0.length < b0.length ? a0.length : b0.length;
	const l = a0.length < b0.length ? b0.length : a0.length;
	if (s >= 4) {
		const aLonger = a0.length >= b0.length;
		const shortMask = aLonger ? b.unitMask : a.unitMask;
		const longMask = aLonger ? a.unitMask : b.unitMask;
		if ((shortMask & ~longMask) === 0 && (aLonger ? a0.includes(b0) : b0.includes(a0))) {
			return nearestInteger(88 + (s / l) * 10);
		}
	}
	if ((a.tokenMask & b.tokenMask) !== 0) {
		const ta = a.tokens;
		const tb = b.tokens;
		const ha = a.tokenHashes;
		const hb = b.tokenHashes;
		let common = 0;
		for (let i = 0; i < ha.length; i++) {
			const hash = ha[i];
			for (let k = 0; k < hb.length; k++) {
				if (hb[k] === hash && tb[k] === ta[i]) {
					common++;
					break;
				}
			}
		}
		if (common > 0) {
			const ratio = common / (ta.length > tb.length ? ta.length : tb.length);
			return nearestInteger(58 + ratio * 34 + (common >= 2 ? 4 : 0));
		}
	}
	return phraseScore(a, b, patternLoaded);
}

// The score of two prepared names; symmetric.
export function scorePreparedNames(image: PreparedName, video: PreparedName): number {
	return scoreWith(image, video, false);
}

// The score of an image's base name against a video's base name: 0, or 58 to 100.
export function scoreNames(imageName: string, videoName: string): number {
	return scorePreparedNames(prepareMatchName(imageName), prepareMatchName(videoName));
}

// Every image against every video, row by row (one row per image): cell i·videos + j.
export function scoreNameMatrix(
	images: readonly PreparedName[],
	videos: readonly PreparedName[]
): Float64Array {
	const cells = new Float64Array(images.length * videos.length);
	try {
		for (let i = 0; i < images.length; i++) {
			const image = images[i];
			// An image name that fits a word is loaded once for its whole row.
			const rowPattern = image.compact.length > 0 && image.compact.length <= WORD_BITS;
			if (rowPattern) loadPattern(image.compact);
			const base = i * videos.length;
			for (let j = 0; j < videos.length; j++) {
				cells[base + j] = scoreWith(image, videos[j], rowPattern);
			}
		}
	} finally {
		clearPattern();
	}
	return cells;
}
