import { describe, expect, it } from 'vitest';
import {
	matchImagesToVideos,
	matchPreparedNames,
	matchScoreMatrix,
	solveAssignment,
	type MatchOptions
} from '../../../ui/src/lib/assignment';
import { prepareMatchName, scoreNames } from '../../../ui/src/lib/name_match';
import { baseName } from '../../../ui/src/lib/page_helpers';
import { referenceMatch, referenceSolve } from './assignment_reference';
import { randomSource } from './seeded_random';

const item = (path: string) => ({ path });
const at = (folder: string, names: string[]) => names.map((name) => `${folder}/${name}`);

describe('pairing files by name', () => {
	const rows: [string[], string[], number[][], [string, string][]][] = [
		[
			['旅行vlog 第1集.png', '旅行vlog 第2集.png'],
			['旅行vlog 第2集_20240105123456.mp4', '旅行vlog 第1集 (final).mp4'],
			[[75, 100], [100, 75]],
			[
				['旅行vlog 第1集.png', '旅行vlog 第1集 (final).mp4'],
				['旅行vlog 第2集.png', '旅行vlog 第2集_20240105123456.mp4']
			]
		],
		// The single best 94 taken first would leave trip without a video; the total is 185.
		[
			['summer.png', 'trip.png'],
			['summer trip.mp4', 'summer beach.mp4'],
			[[94, 93], [92, 0]],
			[
				['summer.png', 'summer beach.mp4'],
				['trip.png', 'summer trip.mp4']
			]
		],
		[['clip one.png', 'clip two.png'], ['clip.mp4'], [[94], [94]], [['clip one.png', 'clip.mp4']]],
		[['clip.png'], ['clip one.mp4', 'clip two.mp4'], [[94, 94]], [['clip.png', 'clip one.mp4']]],
		[['cover.png'], ['video.mp4'], [[0]], []]
	];

	it.each(rows)('%j with %j', (images, videos, matrix, pairs) => {
		const imagePaths = at('D:\\covers', images);
		const videoPaths = at('/clips', videos);
		expect(imagePaths.map((i) => videoPaths.map((v) => scoreNames(baseName(i), baseName(v))))).toEqual(matrix);
		expect(matchImagesToVideos(imagePaths.map(item), videoPaths.map(item))).toEqual(
			pairs.map(([image, video]) => ({
				imagePath: imagePaths[images.indexOf(image)],
				videoPath: videoPaths[videos.indexOf(video)]
			}))
		);
	});

	it('gives nothing without images or without videos', () => {
		expect(matchImagesToVideos([], [item('a.mp4')])).toEqual([]);
		expect(matchImagesToVideos([item('a.png')], [])).toEqual([]);
	});

	it('matches prepared names as it matches the files', () => {
		const names = (list: string[]) => list.map((name) => prepareMatchName(baseName(name)));
		expect(matchPreparedNames(names(['summer.png', 'trip.png']), names(['summer trip.mp4', 'summer beach.mp4']))).toEqual([
			{ imageIndex: 0, videoIndex: 1, score: 93 },
			{ imageIndex: 1, videoIndex: 0, score: 92 }
		]);
	});
});

describe('the pairs of a score matrix', () => {
	const rows: [string, number[][], [number, number, number][]][] = [
		['ties go to the lowest column, rows in order', [[80, 80], [80, 80]], [[0, 0, 80], [1, 1, 80]]],
		['row 0 takes the first of its two best columns', [[60, 100, 100], [100, 100, 60]], [[0, 1, 100], [1, 0, 100]]],
		['transposed, the third row is left over', [[70, 90], [90, 70], [90, 90]], [[0, 1, 90], [1, 0, 90]]],
		['a row placed on a 0 stays unpaired', [[100, 0, 0], [100, 0, 0], [0, 0, 100]], [[0, 0, 100], [2, 2, 100]]],
		['second pass: a single free row and column', [[7]], [[0, 0, 7]]],
		['a margin of 7 is below 12', [[7, 0]], []],
		["row 1 is not its column's best row", [[9], [8]], []],
		['second-pass pairs sorted by score', [[5, -20], [-20, 8]], [[1, 1, 8], [0, 0, 5]]],
		['the optimal pair first, then the second-pass pair', [[50, 0], [0, 7]], [[0, 0, 50], [1, 1, 7]]],
		['the first row empty: no row is tested', [[], [1]], []],
		['no rows', [], []]
	];

	it.each(rows)('%s', (_why, matrix, pairs) => {
		const expected = pairs.map(([imageIndex, videoIndex, score]) => ({ imageIndex, videoIndex, score }));
		expect(matchScoreMatrix(matrix)).toEqual(expected);
		expect(referenceMatch(matrix)).toEqual(expected);
	});

	it('refuses rows of different length', () => {
		expect(() => matchScoreMatrix([[1, 2], [3]])).toThrow('score matrix must be rectangular');
		expect(() => solveAssignment([[1, 2], [3]])).toThrow('score matrix must be rectangular');
	});

	it.each<[MatchOptions | undefined, [number, number, number][]]>([
		[undefined, [[0, 0, 50]]],
		[{}, [[0, 0, 50]]],
		// A given key replaces its default; the others keep theirs.
		[{ minScore: 4 }, [[0, 0, 50], [1, 1, 5]]],
		[{ fallbackMargin: 5 }, [[0, 0, 50], [1, 1, 5]]],
		[{ fallbackMargin: 5, fallbackMinScore: 6 }, [[0, 0, 50]]],
		// Nothing reaches the threshold: both pairs come from the second pass, highest first.
		[{ minScore: 60, fallbackMargin: 0 }, [[0, 0, 50], [1, 1, 5]]]
	])('with options %j', (options, pairs) => {
		const matrix = [[50, 0, 0], [0, 5, 0]];
		const expected = pairs.map(([imageIndex, videoIndex, score]) => ({ imageIndex, videoIndex, score }));
		expect(matchScoreMatrix(matrix, options)).toEqual(expected);
		expect(referenceMatch(matrix, options)).toEqual(expected);
	});

	it('gives a row −1 only where there is no column for it', () => {
		expect(solveAssignment([])).toEqual([]);
		expect(solveAssignment([[], []])).toEqual([-1, -1]);
		expect(solveAssignment([[1], [5], [3]])).toEqual([-1, 0, -1]);
	});
});

// The largest sum of any assignment of rows to distinct columns (a row may go without).
function bruteForceBest(matrix: number[][]): number {
	const rows = matrix.length;
	const columns = matrix[0].length;
	const used = new Array(columns).fill(false);
	const walk = (row: number): number => {
		if (row === rows) return 0;
		let best = walk(row + 1);
		for (let c = 0; c < columns; c++) {
			if (used[c]) continue;
			used[c] = true;
			best = Math.max(best, matrix[row][c] + walk(row + 1));
			used[c] = false;
		}
		return best;
	};
	return walk(0);
}

describe('the assignment on random tie-heavy matrices', () => {
	const random = randomSource(1105);
	const values = [0, 0, 0, 5, 7, 9, 10, 12, 58, 75, 75, 75, 90, 100, 100, -20, 2.5];
	const matrices: number[][][] = [];
	for (let n = 0; n < 3000; n++) {
		const rows = 1 + Math.floor(random() * 6);
		const columns = 1 + Math.floor(random() * 6);
		// Each matrix draws from a few values only, so ties are everywhere.
		const palette = Array.from({ length: 1 + Math.floor(random() * 4) }, () => values[Math.floor(random() * values.length)]);
		matrices.push(
			Array.from({ length: rows }, () => Array.from({ length: columns }, () => palette[Math.floor(random() * palette.length)]))
		);
	}

	it('reaches the largest total of thresholded scores that brute force finds', () => {
		for (const matrix of matrices) {
			const thresholded = matrix.map((row) => row.map((cell) => (cell >= 10 ? cell : 0)));
			const optimal = matchScoreMatrix(matrix).filter((pair) => pair.score >= 10);
			const total = optimal.reduce((sum, pair) => sum + pair.score, 0);
			if (total !== bruteForceBest(thresholded)) expect({ matrix, total }).toEqual({ matrix, total: bruteForceBest(thresholded) });
			// Each image and each video at most once.
			const pairs = matchScoreMatrix(matrix);
			expect(new Set(pairs.map((p) => p.imageIndex)).size).toBe(pairs.length);
			expect(new Set(pairs.map((p) => p.videoIndex)).size).toBe(pairs.length);
		}
	});

	it('chooses among equal totals exactly as the plain step-by-step method', () => {
		const optionsList: (MatchOptions | undefined)[] = [undefined, { minScore: 0 }, { minScore: 60, fallbackMargin: 0 }, { fallbackMinScore: -30, fallbackMargin: 3 }];
		let secondPass = 0;
		matrices.forEach((matrix, n) => {
			const options = optionsList[n % optionsList.length];
			const got = matchScoreMatrix(matrix, options);
			const expected = referenceMatch(matrix, options);
			if (got.some((pair) => pair.score < (options?.minScore ?? 10))) secondPass++;
			if (JSON.stringify(got) !== JSON.stringify(expected)) expect({ matrix, options, got }).toEqual({ matrix, options, got: expected });
			expect(solveAssignment(matrix)).toEqual(referenceSolve(matrix));
		});
		expect(secondPass).toBeGreaterThan(100);
	});

	it('chooses as the step-by-step method on larger matrices of whole and of other numbers', () => {
		const random = randomSource(2024);
		const draw = (list: number[]) => list[Math.floor(random() * list.length)];
		const kinds = [
			// like name scores: mostly 0, the rest 58 to 100 with many repeats
			() => (random() < 0.8 ? 0 : draw([58, 67, 75, 75, 75, 86, 92, 100])),
			// small whole numbers, ties everywhere
			() => draw([0, 0, 1, 2, 3]),
			// rows or columns without any score: the whole row is 0
			() => 0,
			// fractions and negative cells take the other path of the solver
			() => draw([0, 0.5, 2.5, -3, 75, 100])
		];
		for (let n = 0; n < 400; n++) {
			const rows = 1 + Math.floor(random() * 30);
			const columns = 1 + Math.floor(random() * 30);
			const kind = kinds[n % kinds.length];
			const emptyRows = random() < 0.5;
			const matrix = Array.from({ length: rows }, () => {
				const blank = emptyRows && random() < 0.4;
				return Array.from({ length: columns }, () => (blank && n % 4 !== 3 ? 0 : kind()));
			});
			const expected = referenceSolve(matrix);
			const got = solveAssignment(matrix);
			if (JSON.stringify(got) !== JSON.stringify(expected)) expect({ matrix, got }).toEqual({ matrix, got: expected });
			expect(matchScoreMatrix(matrix, { minScore: -100 })).toEqual(referenceMatch(matrix, { minScore: -100 }));
		}
	});

	it('ends on cells that are not finite, where the plain method never would', () => {
		const matrix = [[NaN, Infinity], [-1e20, 1e300]];
		expect(() => referenceSolve(matrix, 1e6)).toThrow('no end');
		const columns = solveAssignment(matrix);
		expect(columns).toHaveLength(2);
		expect(new Set(columns.filter((c) => c >= 0)).size).toBe(columns.filter((c) => c >= 0).length);
		const pairs = matchScoreMatrix(matrix, { minScore: -Infinity });
		expect(new Set(pairs.map((p) => p.videoIndex)).size).toBe(pairs.length);
	});
});
