// Pairs the images and videos that no hand-made pair holds: the assignment with the largest sum
// of name scores (scores below `minScore` count as nothing), then, for what is left, the pairs
// where an image and a video are each other's clear single best candidate.
//
// The decision works on one flat row-major array of cells (one row per image): the score matrix of
// a rebuild is made once, and the solver's state lives in typed arrays.
import type { MediaItem } from './model';
import { prepareMatchName, scoreNameMatrix, type PreparedName } from './name_match';
import { baseName } from './page_helpers';

export interface MatchOptions {
	// In the optimal assignment a score below this counts as 0.
	minScore?: number;
	// Least score of a pair made by the second pass.
	fallbackMinScore?: number;
	// Least lead of a second-pass candidate over its runner-up, from both sides.
	fallbackMargin?: number;
}

export interface PairMatch {
	imagePath: string;
	videoPath: string;
}

// One pair in matrix terms: the thresholded cell for a pair of the optimal assignment, the raw
// cell for a second-pass pair.
export interface Assignment {
	imageIndex: number;
	videoIndex: number;
	score: number;
}

export const DEFAULT_MATCH_OPTIONS: Readonly<Required<MatchOptions>> = {
	minScore: 10,
	fallbackMinScore: 1,
	fallbackMargin: 12
};

export const NOT_RECTANGULAR = 'score matrix must be rectangular';

// Stands for infinity in the solver: (2^53 − 1) / 4.
const INF = Number.MAX_SAFE_INTEGER / 4;

// A row of non-finite or absurdly spread cells can make the search step by INF without ever
// reaching a free column; such a row stays unassigned instead of freezing the page. No finite
// matrix whose cells lie within about 2e20 of each other comes near this count.
const MAX_EMPTY_STEPS = 100_000;

function mergedOptions(options: MatchOptions | undefined): Required<MatchOptions> {
	return {
		minScore: options?.minScore ?? DEFAULT_MATCH_OPTIONS.minScore,
		fallbackMinScore: options?.fallbackMinScore ?? DEFAULT_MATCH_OPTIONS.fallbackMinScore,
		fallbackMargin: options?.fallbackMargin ?? DEFAULT_MATCH_OPTIONS.fallbackMargin
	};
}

function requireRectangular(matrix: readonly (readonly number[])[], rowLength: number): void {
	for (const row of matrix) if (row.length !== rowLength) throw new Error(NOT_RECTANGULAR);
}

function flatten(matrix: readonly (readonly number[])[], columns: number): Float64Array {
	const cells = new Float64Array(matrix.length * columns);
	for (let r = 0; r < matrix.length; r++) cells.set(matrix[r], r * columns);
	return cells;
}

// The Hungarian method in its shortest-augmenting-path form, maximising the sum: for every row the
// column given to it, or −1. Scans run in ascending order with strict comparisons, so on ties the
// earlier row and the lower column are preferred.
//
// Both ways below give the same result; the split one is much faster where most cells are 0 or
// many rows hold no score at all (each such row otherwise scans every column at every step of a
// long search), the plain one where rows hold many scores.
function solveFlat(cells: Float64Array, rows: number, columns: number): Int32Array {
	if (rows === 0 || columns === 0) return new Int32Array(rows).fill(-1);
	if (!hasSmallWholeCells(cells, Math.min(rows, columns))) return solveInScanOrder(cells, rows, columns);
	let nonZero = 0;
	const rowHasScore = new Uint8Array(rows);
	const columnHasScore = new Uint8Array(columns);
	for (let r = 0; r < rows; r++) {
		for (let c = 0; c < columns; c++) {
			if (cells[r * columns + c] > 0) {
				nonZero++;
				rowHasScore[r] = 1;
				columnHasScore[c] = 1;
			}
		}
	}
	// The working rows are the shorter side.
	const working = rows > columns ? columnHasScore : rowHasScore;
	let emptyRows = 0;
	for (const hasScore of working) if (!hasScore) emptyRows++;
	const sparse = nonZero * 10 < rows * columns || emptyRows * 10 >= working.length;
	return sparse ? solveWholeCells(cells, rows, columns) : solveInScanOrder(cells, rows, columns);
}

// Whole numbers from 0 to 2^31, with potentials (at most the rows times the largest cell) below
// 2^44: every value the method forms is then a whole number far below 2^53 and below INF, exact
// whatever order the sums are formed in.
const LARGEST_WHOLE_CELL = 2 ** 31;
const LARGEST_POTENTIAL = 2 ** 44;

function hasSmallWholeCells(cells: Float64Array, workingRows: number): boolean {
	let top = 0;
	for (let k = 0; k < cells.length; k++) {
		const cell = cells[k];
		if (!(cell >= 0 && cell <= LARGEST_WHOLE_CELL) || Math.floor(cell) !== cell) return false;
		if (cell > top) top = cell;
	}
	return (workingRows + 1) * top <= LARGEST_POTENTIAL;
}

// The method step by step as stated: every scan visits every column.
function solveInScanOrder(cells: Float64Array, rows: number, columns: number): Int32Array {
	// Work on n ≤ m: rows are the shorter side.
	const transposed = rows > columns;
	const n = transposed ? columns : rows;
	const m = transposed ? rows : columns;
	let top = -Infinity;
	for (let k = 0; k < cells.length; k++) if (cells[k] > top) top = cells[k];
	if (!Number.isFinite(top)) top = 0;
	// cost[(r − 1)·m + (j − 1)] for working row r and column j, both counted from 1.
	const cost = new Float64Array(n * m);
	if (transposed) {
		for (let r = 0; r < rows; r++) {
			for (let c = 0; c < columns; c++) cost[c * m + r] = top - cells[r * columns + c];
		}
	} else {
		for (let k = 0; k < cost.length; k++) cost[k] = top - cells[k];
	}

	const u = new Float64Array(n + 1);
	const v = new Float64Array(m + 1);
	const owner = new Int32Array(m + 1);
	const link = new Int32Array(m + 1);
	const minSlack = new Float64Array(m + 1);
	const visited = new Uint8Array(m + 1);

	for (let i = 1; i <= n; i++) {
		owner[0] = i;
		let c = 0;
		minSlack.fill(INF);
		visited.fill(0);
		let emptySteps = 0;
		let reachedFree = true;
		for (;;) {
			visited[c] = 1;
			const r = owner[c];
			const ur = u[r];
			const rowBase = (r - 1) * m - 1;
			let delta = INF;
			let next = 0;
			for (let j = 1; j <= m; j++) {
				if (visited[j]) continue;
				const reduced = cost[rowBase + j] - ur - v[j];
				if (reduced < minSlack[j]) {
					minSlack[j] = reduced;
					link[j] = c;
				}
				if (minSlack[j] < delta) {
					delta = minSlack[j];
					next = j;
				}
			}
			// A step of 0 moves no potential and no slack (ties are the common case here).
			if (delta !== 0) {
				for (let j = 0; j <= m; j++) {
					if (visited[j]) {
						u[owner[j]] += delta;
						v[j] -= delta;
					} else minSlack[j] -= delta;
				}
			}
			if (next === 0 && ++emptySteps > MAX_EMPTY_STEPS) {
				reachedFree = false;
				break;
			}
			c = next;
			if (owner[c] === 0) break;
		}
		if (!reachedFree) continue;
		// Augment along the links; a chain longer than the columns could only come of the same
		// non-finite cells and is left alone.
		const path: number[] = [];
		let p = c;
		for (let steps = 0; p !== 0 && steps <= m; steps++) {
			path.push(p);
			p = link[p];
		}
		if (p !== 0) continue;
		for (const column of path) owner[column] = owner[link[column]];
	}

	return pairsFromOwners(owner, rows, m, transposed);
}

// The same method, with the same choices, for cells that are whole numbers from 0 to 2^31 (the
// name scores). Most cells are 0, and a 0 costs the same in every column, so a row's scan is split:
// its 0 cells lower one shared bound G (reaching every column as G − v[j]), its other cells lower
// per-column bounds S[j]. Two segment trees find the next column: the free column with the largest
// v (lowest index first) for the shared bound, the lowest S[j] − v[j] for the rest. Slacks are kept
// relative to the running sum of the steps instead of being lowered one by one, and the potentials
// are settled once the row is placed. Because every value is a whole number far below 2^53, each
// comparison comes out as in the step-by-step scan, and so does each choice: lowest column on
// equal slack, and a column's link from the first scan that reached its final slack.
function solveWholeCells(cells: Float64Array, rows: number, columns: number): Int32Array {
	const transposed = rows > columns;
	const n = transposed ? columns : rows;
	const m = transposed ? rows : columns;
	let top = -Infinity;
	for (let k = 0; k < cells.length; k++) if (cells[k] > top) top = cells[k];

	// The cells above 0 of each working row (rows and columns counted from 1).
	const rowStart = new Int32Array(n + 2);
	const cellAt = (r: number, j: number) => (transposed ? cells[(j - 1) * columns + (r - 1)] : cells[(r - 1) * columns + (j - 1)]);
	let count = 0;
	for (let r = 1; r <= n; r++) {
		rowStart[r] = count;
		for (let j = 1; j <= m; j++) if (cellAt(r, j) > 0) count++;
	}
	rowStart[n + 1] = count;
	const sparseColumn = new Int32Array(count);
	const sparseCell = new Float64Array(count);
	count = 0;
	for (let r = 1; r <= n; r++) {
		for (let j = 1; j <= m; j++) {
			const cell = cellAt(r, j);
			if (cell > 0) {
				sparseColumn[count] = j;
				sparseCell[count] = cell;
				count++;
			}
		}
	}

	const u = new Float64Array(n + 1);
	const v = new Float64Array(m + 1);
	const owner = new Int32Array(m + 1);
	const link = new Int32Array(m + 1);
	const visited = new Uint8Array(m + 1);
	// Per-column bounds of the row being placed, the scan that set them and its step.
	const bound = new Float64Array(m + 1).fill(Infinity);
	const boundFrom = new Int32Array(m + 1);
	const boundStep = new Int32Array(m + 1);
	const touched: number[] = [];
	const visitedColumns: number[] = [];
	const visitedSums: number[] = [];

	let size = 1;
	while (size < m) size *= 2;
	// Largest v over the free columns (lowest index on ties); leaf of column j at size + j − 1.
	const vTree = new Float64Array(2 * size).fill(-Infinity);
	const vTreeColumn = new Int32Array(2 * size);
	// Lowest S[j] − v[j] over the free columns (lowest index on ties).
	const sTree = new Float64Array(2 * size).fill(Infinity);
	const sTreeColumn = new Int32Array(2 * size);
	for (let j = 1; j <= m; j++) {
		vTree[size + j - 1] = 0;
		vTreeColumn[size + j - 1] = j;
		sTreeColumn[size + j - 1] = j;
	}
	for (let k = size - 1; k >= 1; k--) {
		pullLargest(vTree, vTreeColumn, k);
		pullSmallest(sTree, sTreeColumn, k);
	}
	const setV = (j: number, value: number) => {
		let k = size + j - 1;
		vTree[k] = value;
		for (k >>= 1; k >= 1; k >>= 1) pullLargest(vTree, vTreeColumn, k);
	};
	const setS = (j: number, value: number) => {
		let k = size + j - 1;
		sTree[k] = value;
		for (k >>= 1; k >= 1; k >>= 1) pullSmallest(sTree, sTreeColumn, k);
	};

	for (let i = 1; i <= n; i++) {
		owner[0] = i;
		let c = 0;
		// Sum of the steps so far: a free column's slack is its stored value minus this.
		let sum = 0;
		let shared = Infinity;
		let sharedFrom = 0;
		let sharedStep = -1;
		visitedColumns.length = 0;
		visitedSums.length = 0;
		for (let step = 0; ; step++) {
			visitedColumns.push(c);
			visitedSums.push(sum);
			if (c !== 0) {
				visited[c] = 1;
				setV(c, -Infinity);
				setS(c, Infinity);
			}
			const r = owner[c];
			// (top − 0) − u[r] − v[j], shifted by the sum: shared by all 0 cells of the row.
			const reach = top - u[r] + sum;
			if (reach < shared) {
				shared = reach;
				sharedFrom = c;
				sharedStep = step;
			}
			for (let k = rowStart[r]; k < rowStart[r + 1]; k++) {
				const j = sparseColumn[k];
				if (visited[j]) continue;
				const value = reach - sparseCell[k];
				if (value < bound[j]) {
					if (bound[j] === Infinity) touched.push(j);
					bound[j] = value;
					boundFrom[j] = c;
					boundStep[j] = step;
					setS(j, value - v[j]);
				}
			}
			const sharedColumn = vTreeColumn[1];
			const sharedSlack = shared - vTree[1];
			const ownColumn = sTreeColumn[1];
			const ownSlack = sTree[1];
			const takeOwn = ownSlack < sharedSlack || (ownSlack === sharedSlack && ownColumn < sharedColumn);
			const next = takeOwn ? ownColumn : sharedColumn;
			sum = takeOwn ? ownSlack : sharedSlack;
			const own = bound[next];
			link[next] = own < shared ? boundFrom[next] : shared < own ? sharedFrom : boundStep[next] < sharedStep ? boundFrom[next] : sharedFrom;
			c = next;
			if (owner[c] === 0) break;
		}
		// Each visited column took every step from its visit on.
		for (let k = 0; k < visitedColumns.length; k++) {
			const column = visitedColumns[k];
			const amount = sum - visitedSums[k];
			u[owner[column]] += amount;
			v[column] -= amount;
		}
		for (let k = 1; k < visitedColumns.length; k++) {
			const column = visitedColumns[k];
			visited[column] = 0;
			setV(column, v[column]);
		}
		for (const j of touched) {
			bound[j] = Infinity;
			setS(j, Infinity);
		}
		touched.length = 0;
		do {
			const p = link[c];
			owner[c] = owner[p];
			c = p;
		} while (c !== 0);
	}

	return pairsFromOwners(owner, rows, m, transposed);
}

// The column of each original row (−1 for none) from the solvers' working owners: owner[j] is the
// working row (from 1, 0 for none) placed in working column j.
function pairsFromOwners(owner: Int32Array, rows: number, m: number, transposed: boolean): Int32Array {
	const result = new Int32Array(rows).fill(-1);
	for (let j = 1; j <= m; j++) {
		if (owner[j] <= 0) continue;
		if (transposed) result[j - 1] = owner[j] - 1;
		else result[owner[j] - 1] = j - 1;
	}
	return result;
}

function pullLargest(values: Float64Array, columns: Int32Array, k: number): void {
	const left = 2 * k;
	const right = left + 1;
	const takeRight = values[right] > values[left];
	values[k] = takeRight ? values[right] : values[left];
	columns[k] = takeRight ? columns[right] : columns[left];
}

function pullSmallest(values: Float64Array, columns: Int32Array, k: number): void {
	const left = 2 * k;
	const right = left + 1;
	const takeRight = values[right] < values[left];
	values[k] = takeRight ? values[right] : values[left];
	columns[k] = takeRight ? columns[right] : columns[left];
}

// The first highest of the free positions start, start + stride, ... and its lead over the
// runner-up (a tie gives 0, a single free position +∞); null when none is free or the best is
// not finite.
function bestAlong(
	cells: Float64Array,
	start: number,
	stride: number,
	count: number,
	taken: Uint8Array
): { bestIndex: number; bestScore: number; margin: number } | null {
	let best = -Infinity;
	let runnerUp = -Infinity;
	let index = -1;
	let visitedAny = false;
	for (let k = 0; k < count; k++) {
		if (taken[k]) continue;
		visitedAny = true;
		const value = cells[start + k * stride];
		if (value > best) {
			runnerUp = best;
			best = value;
			index = k;
		} else if (value > runnerUp) runnerUp = value;
	}
	if (!visitedAny || !Number.isFinite(best)) return null;
	return { bestIndex: index, bestScore: best, margin: Number.isFinite(runnerUp) ? best - runnerUp : Infinity };
}

// Second pass: free rows and columns that are each other's clear best, highest score first.
function uniqueCandidateFallback(
	raw: Float64Array,
	rows: number,
	columns: number,
	options: Required<MatchOptions>,
	takenRows: Uint8Array,
	takenColumns: Uint8Array
): Assignment[] {
	const candidates: Assignment[] = [];
	for (let row = 0; row < rows; row++) {
		if (takenRows[row]) continue;
		const b = bestAlong(raw, row * columns, 1, columns, takenColumns);
		if (!b || b.bestScore < options.fallbackMinScore || b.margin < options.fallbackMargin) continue;
		const k = bestAlong(raw, b.bestIndex, columns, rows, takenRows);
		if (k && k.bestIndex === row && k.bestScore >= options.fallbackMinScore && k.margin >= options.fallbackMargin) {
			candidates.push({ imageIndex: row, videoIndex: b.bestIndex, score: b.bestScore });
		}
	}
	// Array sort is stable: equal scores keep their row order.
	candidates.sort((x, y) => y.score - x.score);
	const taken: Assignment[] = [];
	for (const candidate of candidates) {
		if (takenRows[candidate.imageIndex] || takenColumns[candidate.videoIndex]) continue;
		takenRows[candidate.imageIndex] = 1;
		takenColumns[candidate.videoIndex] = 1;
		taken.push(candidate);
	}
	return taken;
}

// The whole decision on a flat rectangular matrix of `rows` × `columns` cells.
function matchCells(
	raw: Float64Array,
	rows: number,
	columns: number,
	options: Required<MatchOptions>
): Assignment[] {
	if (rows === 0 || columns === 0) return [];
	const thresholded = new Float64Array(raw.length);
	let anyPositive = false;
	for (let k = 0; k < raw.length; k++) {
		const cell = raw[k] >= options.minScore ? raw[k] : 0;
		thresholded[k] = cell;
		if (cell > 0) anyPositive = true;
	}
	const takenRows = new Uint8Array(rows);
	const takenColumns = new Uint8Array(columns);
	const pairs: Assignment[] = [];
	// Only cells above 0 make pairs: without one, whatever the solver chose would be dropped.
	if (anyPositive) {
		const chosen = solveFlat(thresholded, rows, columns);
		for (let row = 0; row < rows; row++) {
			const column = chosen[row];
			if (column < 0 || column >= columns) continue;
			const score = thresholded[row * columns + column];
			if (!(score > 0)) continue;
			pairs.push({ imageIndex: row, videoIndex: column, score });
			takenRows[row] = 1;
			takenColumns[column] = 1;
		}
	}
	return pairs.concat(uniqueCandidateFallback(raw, rows, columns, options, takenRows, takenColumns));
}

// For every row of a rectangular matrix the column of a maximum-sum assignment, or −1.
export function solveAssignment(matrix: readonly (readonly number[])[]): number[] {
	if (matrix.length === 0) return [];
	const columns = matrix[0].length;
	requireRectangular(matrix, columns);
	if (columns === 0) return matrix.map(() => -1);
	return Array.from(solveFlat(flatten(matrix, columns), matrix.length, columns));
}

// The pairs of a score matrix (one row per image, one column per video): the optimal pairs in row
// order, then the second-pass pairs. Throws NOT_RECTANGULAR when the rows differ in length.
export function matchScoreMatrix(
	scores: readonly (readonly number[])[],
	options?: MatchOptions
): Assignment[] {
	if (scores.length === 0 || scores[0].length === 0) return [];
	const merged = mergedOptions(options);
	const columns = scores[0].length;
	requireRectangular(scores, columns);
	return matchCells(flatten(scores, columns), scores.length, columns, merged);
}

// The same on names already prepared, for a caller that keeps them.
export function matchPreparedNames(
	imageNames: readonly PreparedName[],
	videoNames: readonly PreparedName[],
	options?: MatchOptions
): Assignment[] {
	if (imageNames.length === 0 || videoNames.length === 0) return [];
	const cells = scoreNameMatrix(imageNames, videoNames);
	return matchCells(cells, imageNames.length, videoNames.length, mergedOptions(options));
}

// Pairs images with videos by their base names, each name normalised once.
export function matchImagesToVideos(
	images: readonly Pick<MediaItem, 'path'>[],
	videos: readonly Pick<MediaItem, 'path'>[],
	options?: MatchOptions
): PairMatch[] {
	if (images.length === 0 || videos.length === 0) return [];
	const imageNames = images.map((item) => prepareMatchName(baseName(item.path)));
	const videoNames = videos.map((item) => prepareMatchName(baseName(item.path)));
	return matchPreparedNames(imageNames, videoNames, options).map((pair) => ({
		imagePath: images[pair.imageIndex].path,
		videoPath: videos[pair.videoIndex].path
	}));
}
