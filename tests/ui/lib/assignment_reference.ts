// The assignment written out plainly, step by step on nested arrays: the yardstick the fast
// implementation is compared with. Never used by the page.

export interface ReferenceAssignment {
	imageIndex: number;
	videoIndex: number;
	score: number;
}

interface Options {
	minScore: number;
	fallbackMinScore: number;
	fallbackMargin: number;
}

const INF = (2 ** 53 - 1) / 4;

function requireRectangular(matrix: number[][], rowLength: number): void {
	for (const row of matrix) if (row.length !== rowLength) throw new Error('score matrix must be rectangular');
}

function transposeMatrix(matrix: number[][]): number[][] {
	const out: number[][] = [];
	for (let j = 0; j < matrix[0].length; j++) out.push(matrix.map((row) => row[j]));
	return out;
}

function matrixMaximum(matrix: number[][]): number {
	let max = -Infinity;
	for (const row of matrix) for (const cell of row) if (cell > max) max = cell;
	return Number.isFinite(max) ? max : 0;
}

// `stepLimit` stops a run that would never end (the tests use it to show such inputs exist).
export function referenceSolve(matrix: number[][], stepLimit = 1e7): number[] {
	if (matrix.length === 0) return [];
	requireRectangular(matrix, matrix[0].length);
	if (matrix[0].length === 0) return matrix.map(() => -1);
	const transposed = matrix.length > matrix[0].length;
	const work = transposed ? transposeMatrix(matrix) : matrix;
	const n = work.length;
	const m = work[0].length;
	const top = matrixMaximum(work);
	const cost = (r: number, j: number) => top - work[r - 1][j - 1];
	const u = new Array(n + 1).fill(0);
	const v = new Array(m + 1).fill(0);
	const owner = new Array(m + 1).fill(0);
	const link = new Array(m + 1).fill(0);
	let steps = 0;
	for (let i = 1; i <= n; i++) {
		owner[0] = i;
		let c = 0;
		const minSlack = new Array(m + 1).fill(INF);
		const visited = new Array(m + 1).fill(false);
		do {
			if (++steps > stepLimit) throw new Error('no end');
			visited[c] = true;
			const r = owner[c];
			let delta = INF;
			let next = 0;
			for (let j = 1; j <= m; j++) {
				if (visited[j]) continue;
				const reduced = cost(r, j) - u[r] - v[j];
				if (reduced < minSlack[j]) {
					minSlack[j] = reduced;
					link[j] = c;
				}
				if (minSlack[j] < delta) {
					delta = minSlack[j];
					next = j;
				}
			}
			for (let j = 0; j <= m; j++) {
				if (visited[j]) {
					u[owner[j]] += delta;
					v[j] -= delta;
				} else minSlack[j] -= delta;
			}
			c = next;
		} while (owner[c] !== 0);
		do {
			if (++steps > stepLimit) throw new Error('no end');
			const p = link[c];
			owner[c] = owner[p];
			c = p;
		} while (c !== 0);
	}
	const workResult = new Array(n).fill(-1);
	for (let j = 1; j <= m; j++) if (owner[j] > 0) workResult[owner[j] - 1] = j - 1;
	if (!transposed) return workResult;
	const result = new Array(matrix.length).fill(-1);
	workResult.forEach((k, r) => {
		if (k >= 0) result[k] = r;
	});
	return result;
}

function best(values: number[], taken: Set<number>) {
	let bestValue = -Infinity;
	let runnerUp = -Infinity;
	let index = -1;
	let visitedAny = false;
	values.forEach((value, position) => {
		if (taken.has(position)) return;
		visitedAny = true;
		if (value > bestValue) {
			runnerUp = bestValue;
			bestValue = value;
			index = position;
		} else if (value > runnerUp) runnerUp = value;
	});
	if (!visitedAny || !Number.isFinite(bestValue)) return null;
	return { bestIndex: index, bestScore: bestValue, margin: Number.isFinite(runnerUp) ? bestValue - runnerUp : Infinity };
}

export function referenceMatch(
	scores: number[][],
	options: Partial<Options> = {},
	stepLimit?: number
): ReferenceAssignment[] {
	if (scores.length === 0 || scores[0].length === 0) return [];
	const o: Options = { minScore: 10, fallbackMinScore: 1, fallbackMargin: 12, ...options };
	requireRectangular(scores, scores[0].length);
	const thresholded = scores.map((row) => row.map((cell) => (cell >= o.minScore ? cell : 0)));
	const chosen = referenceSolve(thresholded, stepLimit);
	const takenRows = new Set<number>();
	const takenColumns = new Set<number>();
	const pairs: ReferenceAssignment[] = [];
	chosen.forEach((column, row) => {
		if (column === -1 || column >= scores[0].length) return;
		const score = thresholded[row][column];
		if (score > 0) {
			pairs.push({ imageIndex: row, videoIndex: column, score });
			takenRows.add(row);
			takenColumns.add(column);
		}
	});
	const candidates: ReferenceAssignment[] = [];
	for (let row = 0; row < scores.length; row++) {
		if (takenRows.has(row)) continue;
		const b = best(scores[row], takenColumns);
		if (!b || b.bestScore < o.fallbackMinScore || b.margin < o.fallbackMargin) continue;
		const k = best(
			scores.map((r) => r[b.bestIndex]),
			takenRows
		);
		if (k && k.bestIndex === row && k.bestScore >= o.fallbackMinScore && k.margin >= o.fallbackMargin) {
			candidates.push({ imageIndex: row, videoIndex: b.bestIndex, score: b.bestScore });
		}
	}
	const sorted = candidates
		.map((candidate, order) => ({ candidate, order }))
		.sort((x, y) => y.candidate.score - x.candidate.score || x.order - y.order)
		.map((entry) => entry.candidate);
	for (const candidate of sorted) {
		if (takenRows.has(candidate.imageIndex) || takenColumns.has(candidate.videoIndex)) continue;
		takenRows.add(candidate.imageIndex);
		takenColumns.add(candidate.videoIndex);
		pairs.push(candidate);
	}
	return pairs;
}
