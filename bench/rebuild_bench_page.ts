// Runs inside the program's web view (injected by rebuild_bench.mjs, never part of the page
// build): fills a page's queue pools as an import does and times the queue rebuild on the page's
// own thread, with the same state classes, records and output naming the page uses.
import { matchImagesToVideos } from '../ui/src/lib/assignment';
import type { MediaKind } from '../ui/src/lib/model';
import { baseName } from '../ui/src/lib/page_helpers';
import { MediaRecord } from '../ui/src/lib/import_state.svelte';
import { PageState, type PageCommands } from '../ui/src/lib/page_state.svelte';
import { rebuildQueue } from '../ui/src/lib/queue';
import type { PageQueue } from '../ui/src/lib/queue_state.svelte';
import { halfRelatedNames, relatedNames, unrelatedNames, type BenchCase } from './rebuild_bench_cases';

export interface BenchRow {
	pairs: number;
	names: string;
	// milliseconds: medians and the slowest of the repeated runs
	firstRebuild: number;
	firstRebuildMax: number;
	againRebuild: number;
	matching: number;
	paired: number;
}

// The rebuild never calls the native side; anything else would be a mistake worth seeing.
const noCommands = new Proxy({} as PageCommands, {
	get: (_target, name) => () => {
		throw new Error(`the benchmark called ${String(name)}`);
	}
});

function records(paths: readonly string[], type: MediaKind): MediaRecord[] {
	return paths.map((path) => new MediaRecord({ path, name: baseName(path), alias: '', type }));
}

function median(values: number[]): number {
	const sorted = values.slice().sort((a, b) => a - b);
	return sorted[Math.floor(sorted.length / 2)];
}

function freshQueue(bench: BenchCase): PageQueue {
	const { queue } = new PageState({ commands: noCommands, afterRender: () => Promise.resolve() });
	queue.images = records(bench.imagePaths, 'image');
	queue.videos = records(bench.videoPaths, 'video');
	return queue;
}

function timeRow(pairs: number, names: string, bench: BenchCase, runs: number): BenchRow {
	const first: number[] = [];
	const again: number[] = [];
	const matching: number[] = [];
	let paired = 0;
	for (let run = 0; run < runs; run++) {
		// An import of every file at once: all rows new.
		const queue = freshQueue(bench);
		const newImages = new Set(bench.imagePaths);
		const newVideos = new Set(bench.videoPaths);
		let t = performance.now();
		rebuildQueue(queue, newImages, newVideos);
		first.push(performance.now() - t);
		paired = queue.tasks.filter((task) => task.image !== null).length;
		// A later rebuild (a deletion or another import): every row taken over.
		t = performance.now();
		rebuildQueue(queue, new Set(), new Set());
		again.push(performance.now() - t);
		// The automatic pairing alone.
		t = performance.now();
		matchImagesToVideos(queue.images, queue.videos);
		matching.push(performance.now() - t);
	}
	return {
		pairs,
		names,
		firstRebuild: median(first),
		firstRebuildMax: Math.max(...first),
		againRebuild: median(again),
		matching: median(matching),
		paired
	};
}

export function run(sizes: number[] = [100, 300, 500, 1000], runs = 5): BenchRow[] {
	const rows: BenchRow[] = [];
	for (const pairs of sizes) {
		rows.push(timeRow(pairs, 'related', relatedNames(pairs), runs));
		rows.push(timeRow(pairs, 'sharing nothing', unrelatedNames(pairs), runs));
		rows.push(timeRow(pairs, 'half and half', halfRelatedNames(pairs), runs));
	}
	return rows;
}
