// The name score written out plainly, rule by rule, with full tables and fresh lists for every
// call: the yardstick the fast implementation is compared with. Slow on purpose; never used by
// the page.

const WHITESPACE = new Set<number>([
	0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
	0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff
]);
const OPENING = new Set(['[', '{', '(', '\uff08', '\u3010']);
const CLOSING = new Set([']', '}', ')', '\uff09', '\u3011']);
const PUNCTUATION = new Set([
	'\uff0c', '\u3002', '\u3001', '\u201c', '\u201d', '\u2018', '\u2019', '\uff01', '!', '\uff1f',
	'?', '\uff1a', ':', '\uff1b', ';', ',', '.', '~', "'", '"', '`', '|', '/', '\\'
]);

const isWs = (unit: string) => WHITESPACE.has(unit.charCodeAt(0));
const isDigit = (unit: string) => unit >= '0' && unit <= '9';

// A text as its list of UTF-16 code units (each a one-unit string).
function units(text: string): string[] {
	const out: string[] = [];
	for (let i = 0; i < text.length; i++) out.push(text[i]);
	return out;
}

function replaceRuns(text: string[], inRun: (unit: string) => boolean): string[] {
	const out: string[] = [];
	for (let i = 0; i < text.length; ) {
		if (inRun(text[i])) {
			while (i < text.length && inRun(text[i])) i++;
			out.push(' ');
		} else out.push(text[i++]);
	}
	return out;
}

export function referenceNormalize(name: string): string {
	// 1. lower case
	let text = units(name.toLowerCase());
	// 2. dot-suffix
	const lastDot = text.lastIndexOf('.');
	if (lastDot >= 0 && lastDot + 1 < text.length) text = text.slice(0, lastDot);
	// 3. bracketed remarks
	const afterBrackets: string[] = [];
	for (let i = 0; i < text.length; ) {
		if (OPENING.has(text[i])) {
			let close = -1;
			for (let j = i + 1; j < text.length; j++) {
				if (CLOSING.has(text[j])) {
					close = j;
					break;
				}
			}
			if (close >= 0 && close - i - 1 <= 40) {
				afterBrackets.push(' ');
				i = close + 1;
				continue;
			}
		}
		afterBrackets.push(text[i]);
		i++;
	}
	text = afterBrackets;
	// 4. trailing number
	let runStart = text.length;
	while (runStart > 0 && isDigit(text[runStart - 1])) runStart--;
	const runLength = text.length - runStart;
	if (runLength >= 10 && runLength <= 17) {
		if (runStart === 0) text = [' '];
		else {
			const before = text[runStart - 1];
			if (isWs(before) || before === '-' || before === '_') text = [...text.slice(0, runStart - 1), ' '];
		}
	}
	// 5. punctuation runs
	text = replaceRuns(text, (u) => PUNCTUATION.has(u));
	// 6. runs of - and _
	text = replaceRuns(text, (u) => u === '-' || u === '_');
	// 7. whitespace runs
	text = replaceRuns(text, isWs);
	// 8. trim
	let start = 0;
	let end = text.length;
	while (start < end && isWs(text[start])) start++;
	while (end > start && isWs(text[end - 1])) end--;
	return text.slice(start, end).join('');
}

export function referenceTokens(normalized: string): string[] {
	const out: string[] = [];
	const words: string[] = [];
	let word = '';
	for (const unit of units(normalized)) {
		if (isWs(unit)) {
			words.push(word);
			word = '';
		} else word += unit;
	}
	words.push(word);
	for (const w of words) if (w.length >= 2 && !out.includes(w)) out.push(w);
	return out;
}

export function referenceCommonTokens(a: string[], b: string[]): string[] {
	return a.filter((w) => b.includes(w));
}

export function referenceBigrams(text: string): string[] {
	const u = units(text);
	if (u.length === 1) return [text];
	const out: string[] = [];
	for (let i = 0; i + 1 < u.length; i++) out.push(u[i] + u[i + 1]);
	return out;
}

export function referenceJaccard(a: string[], b: string[]): number {
	const sa = new Set(a);
	const sb = new Set(b);
	if (sa.size === 0 && sb.size === 0) return 1;
	let inter = 0;
	for (const x of sa) if (sb.has(x)) inter++;
	const union = new Set([...sa, ...sb]).size;
	return inter / union;
}

export function referenceLcs(a: string, b: string): number {
	const ua = units(a);
	const ub = units(b);
	const table: number[][] = [];
	for (let i = 0; i <= ua.length; i++) table.push(new Array(ub.length + 1).fill(0));
	for (let i = 1; i <= ua.length; i++) {
		for (let j = 1; j <= ub.length; j++) {
			table[i][j] =
				ua[i - 1] === ub[j - 1] ? table[i - 1][j - 1] + 1 : Math.max(table[i - 1][j], table[i][j - 1]);
		}
	}
	return table[ua.length][ub.length];
}

export function referenceLevenshtein(a: string, b: string): number {
	const ua = units(a);
	const ub = units(b);
	const table: number[][] = [];
	for (let i = 0; i <= ua.length; i++) {
		table.push(new Array(ub.length + 1).fill(0));
		table[i][0] = i;
	}
	for (let j = 0; j <= ub.length; j++) table[0][j] = j;
	for (let i = 1; i <= ua.length; i++) {
		for (let j = 1; j <= ub.length; j++) {
			table[i][j] = Math.min(
				table[i - 1][j] + 1,
				table[i][j - 1] + 1,
				table[i - 1][j - 1] + (ua[i - 1] === ub[j - 1] ? 0 : 1)
			);
		}
	}
	return table[ua.length][ub.length];
}

const clampScore = (value: number) => (value < 0 ? 0 : value > 100 ? 100 : value);
// Nearest integer, a half upward.
const nearest = (value: number) => Math.floor(value + 0.5);

export type DecidingTest = 'empty' | 'equal' | 'containment' | 'shared words' | 'phrase' | 'none';

export function referenceScore(imageName: string, videoName: string): { score: number; test: DecidingTest } {
	const a = referenceNormalize(imageName);
	const b = referenceNormalize(videoName);
	if (a.length === 0 || b.length === 0) return { score: 0, test: 'empty' };
	if (a === b) return { score: 100, test: 'equal' };
	const a0 = a.split(' ').join('');
	const b0 = b.split(' ').join('');
	const s = Math.min(a0.length, b0.length);
	const l = Math.max(a0.length, b0.length);
	if (s >= 4 && (a0.includes(b0) || b0.includes(a0))) {
		return { score: nearest(clampScore(88 + (s / l) * 10)), test: 'containment' };
	}
	const ta = referenceTokens(a);
	const tb = referenceTokens(b);
	const common = referenceCommonTokens(ta, tb);
	if (common.length > 0) {
		const ratio = common.length / Math.max(ta.length, tb.length);
		const bonus = common.length >= 2 ? 4 : 0;
		return { score: nearest(clampScore(58 + ratio * 34 + bonus)), test: 'shared words' };
	}
	const x = referenceLcs(a0, b0) / s;
	const j = referenceJaccard(referenceBigrams(a0), referenceBigrams(b0));
	const r = 1 - referenceLevenshtein(a0, b0) / l;
	const similarity = x * 0.5 + j * 0.3 + r * 0.2;
	if (similarity >= 0.56) return { score: nearest(clampScore(35 + similarity * 60)), test: 'phrase' };
	return { score: 0, test: 'none' };
}
