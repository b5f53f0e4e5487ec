import { describe, expect, it } from 'vitest';
import {
	canProcess,
	clearQueue,
	deleteTask,
	pruneManualPairs,
	rebuildQueue,
	refreshAllTasks,
	refreshTask,
	removeManualPair,
	upsertManualPair,
	type QueueContext,
	type QueueState
} from '../../../ui/src/lib/queue';
import { assignOutputPaths } from '../../../ui/src/lib/output_naming';
import { baseName } from '../../../ui/src/lib/page_helpers';
import type { LogLevel, MediaItem, QueueTask, TaskStatus } from '../../../ui/src/lib/model';
import { queueState } from './scripted_bridge';

function media(path: string, type: 'image' | 'video'): MediaItem {
	return { path, name: baseName(path), alias: '', type };
}

function fakeQueue(imagePaths: string[], videoPaths: string[]) {
	let nextId = 0;
	const logs: Array<[LogLevel, string]> = [];
	const state: QueueState & { logs: Array<[LogLevel, string]> } = {
		...queueState({
			images: imagePaths.map((p) => media(p, 'image')),
			videos: videoPaths.map((p) => media(p, 'video'))
		}),
		logs
	};
	const context: QueueContext = {
		state,
		newId: () => `id${++nextId}`,
		createTask: (fields) => ({ ...fields }),
		appendLog: (level, message) => logs.push([level, message]),
		clearLog: () => {
			logs.length = 0;
		},
		assignOutputPaths: () =>
			assignOutputPaths(state.tasks, {
				settings: {
					enableCoverProcessing: state.settings.enableCoverProcessing,
					enableHiresProcessing: state.settings.enableHiresProcessing,
					fileNameRule: 'video_suffix',
					fileNameSuffix: '_covered',
					fileNameTemplate: '{video}_covered',
					outputDirMode: 'source',
					outputDirectory: ''
				},
				today: new Date(2025, 2, 20),
				isProcessable: (row) =>
					canProcess(!!row.video, !!row.image, state.settings.enableCoverProcessing, state.settings.enableHiresProcessing),
				reservedPaths: [...state.images, ...state.videos].map((item) => item.path)
			})
	};
	const rows = () => state.tasks.map((t) => [t.image?.path ?? null, t.video.path]);
	const byVideo = (path: string) => state.tasks.find((t) => t.video.path === path)!;
	const add = (paths: string[]) => {
		for (const p of paths) (p.endsWith('.png') ? state.images : state.videos).push(media(p, p.endsWith('.png') ? 'image' : 'video'));
		rebuildQueue(
			context,
			new Set(paths.filter((p) => p.endsWith('.png'))),
			new Set(paths.filter((p) => !p.endsWith('.png')))
		);
	};
	return { state, context, logs, rows, byVideo, add };
}

describe('canProcess', () => {
	it.each([
		// video, image, cover, hires
		[true, true, true, false, true],
		[true, false, true, false, false],
		[true, false, false, true, true],
		[true, true, false, true, true],
		[true, false, true, true, false],
		[true, true, true, true, true],
		[true, true, false, false, false],
		[false, true, true, true, false]
	])('video %s, image %s, cover %s, hires %s: %s', (video, image, cover, hires, expected) => {
		expect(canProcess(video, image, cover, hires)).toBe(expected);
	});
});

describe('manual pairs', () => {
	it('upsert replaces in place, remove drops, prune keeps pairs of pooled files', () => {
		const { state } = fakeQueue(['/i/a.png', '/i/b.png'], ['/v/x.mp4', '/v/y.mp4']);
		upsertManualPair(state, '/i/a.png', '/v/x.mp4');
		upsertManualPair(state, '/i/b.png', '/v/y.mp4');
		upsertManualPair(state, '/i/a.png', '/v/z.mp4');
		expect(state.manualPairs).toEqual([
			{ imagePath: '/i/a.png', videoPath: '/v/z.mp4' },
			{ imagePath: '/i/b.png', videoPath: '/v/y.mp4' }
		]);
		pruneManualPairs(state);
		expect(state.manualPairs).toEqual([{ imagePath: '/i/b.png', videoPath: '/v/y.mp4' }]);
		removeManualPair(state, '/i/b.png');
		expect(state.manualPairs).toEqual([]);
	});
});

describe('rebuildQueue', () => {
	it('pairs by name, leaves an unpaired video without image, and keeps the videos’ import order', () => {
		const q = fakeQueue(
			['/i/Sunset Beach.png', '/i/Talk 01.png', '/i/Unrelated Poster.png'],
			['/v/Talk 01.mp4', '/v/Mountain Hike.mp4', '/v/Sunset Beach.mp4']
		);
		rebuildQueue(q.context, new Set(), new Set());
		expect(q.rows()).toEqual([
			['/i/Talk 01.png', '/v/Talk 01.mp4'],
			[null, '/v/Mountain Hike.mp4'],
			['/i/Sunset Beach.png', '/v/Sunset Beach.mp4']
		]);
		expect(q.state.tasks.map((t) => [t.status, t.selected, t.isNew, t.errorMsg])).toEqual([
			['pending', true, false, ''],
			['pending', false, false, ''],
			['pending', true, false, '']
		]);
		expect(q.state.tasks.map((t) => t.outputPath)).toEqual(['/v/Talk 01_covered.mp4', '', '/v/Sunset Beach_covered.mp4']);
		expect(q.logs).toEqual([['info', '自动配对完成：可处理 2 项，阻塞 1 项']]);
	});

	it('makes the rows of manual pairs first, so the matching never sees their files', () => {
		const q = fakeQueue(['/i/Talk 01.png', '/i/Talk 02.png'], ['/v/Talk 01.mp4', '/v/Talk 02.mp4']);
		upsertManualPair(q.state, '/i/Talk 01.png', '/v/Talk 02.mp4');
		rebuildQueue(q.context, new Set(), new Set());
		expect(q.rows()).toEqual([
			['/i/Talk 02.png', '/v/Talk 01.mp4'],
			['/i/Talk 01.png', '/v/Talk 02.mp4']
		]);
	});

	it('drops a manual pair whose file left the pools, and its other file is matched again', () => {
		const q = fakeQueue(['/i/Talk 01.png'], ['/v/Talk 01.mp4']);
		q.state.manualPairs = [{ imagePath: '/i/Talk 01.png', videoPath: '/v/gone.mp4' }];
		rebuildQueue(q.context, new Set(), new Set());
		expect(q.state.manualPairs).toEqual([]);
		expect(q.rows()).toEqual([['/i/Talk 01.png', '/v/Talk 01.mp4']]);
	});

	it('closes the cover picker', () => {
		const q = fakeQueue([], ['/v/a.mp4']);
		Object.assign(q.state, { pickerTaskId: 'x', pickerFilter: 'f', pickerValue: '/i/a.png' });
		rebuildQueue(q.context, new Set(), new Set());
		expect([q.state.pickerTaskId, q.state.pickerFilter, q.state.pickerValue]).toEqual([null, '', '']);
	});

	it('without any image every video gets a row without image, ticked only under HiRes alone', () => {
		const cover = fakeQueue([], ['/v/a.mp4', '/v/b.mp4']);
		rebuildQueue(cover.context, new Set(), new Set(['/v/a.mp4', '/v/b.mp4']));
		expect(cover.state.tasks.map((t) => [t.selected, t.isNew])).toEqual([
			[false, false],
			[false, false]
		]);
		expect(cover.logs.at(-1)).toEqual(['info', '自动配对完成：可处理 0 项，阻塞 2 项']);

		const hires = fakeQueue([], ['/v/a.mp4', '/v/b.mp4']);
		hires.state.settings.enableCoverProcessing = false;
		hires.state.settings.enableHiresProcessing = true;
		rebuildQueue(hires.context, new Set(), new Set(['/v/a.mp4']));
		expect(hires.state.tasks.map((t) => [t.selected, t.isNew, t.outputPath])).toEqual([
			[true, false, '/v/a_covered.mkv'],
			[true, false, '/v/b_covered.mkv']
		]);
	});

	// The take-over of a row of the same pairing: what the rebuilt row keeps of the earlier one.
	it.each<[string, TaskStatus, boolean, boolean, boolean, TaskStatus, boolean, boolean]>([
		// earlier status, selected, isNew; marked new by this import; => status, selected, isNew
		['done row, unticked', 'done', false, false, false, 'done', false, false],
		['failed row', 'error', true, false, false, 'error', true, false],
		['processing row', 'processing', true, false, false, 'pending', true, false],
		['pending row unticked by the user', 'pending', false, false, false, 'pending', false, false],
		['unticked row whose file this import brought', 'pending', false, false, true, 'pending', true, true],
		['row marked new before', 'done', false, true, false, 'done', false, true]
	])('%s', (_what, status, selected, isNew, markedNew, keptStatus, keptSelected, keptNew) => {
		const q = fakeQueue(['/i/Talk 01.png'], ['/v/Talk 01.mp4']);
		rebuildQueue(q.context, new Set(), new Set());
		const before = q.state.tasks[0];
		Object.assign(before, { status, selected, isNew, errorMsg: status === 'error' ? 'boom' : '', outputPath: '/out/kept.mp4' });
		rebuildQueue(q.context, new Set(), markedNew ? new Set(['/v/Talk 01.mp4']) : new Set());
		const after = q.state.tasks[0];
		expect(after).not.toBe(before);
		expect(after.id).toBe(before.id);
		expect([after.status, after.selected, after.isNew]).toEqual([keptStatus, keptSelected, keptNew]);
		expect(after.errorMsg).toBe(status === 'error' ? 'boom' : '');
		// the path is taken over, then the naming gives every processable row, finished or not,
		// its path again
		expect(after.outputPath).toBe('/v/Talk 01_covered.mp4');
	});

	it('a row without image keeps its state too; a row whose pairing changed starts anew', () => {
		const q = fakeQueue([], ['/v/Talk 01.mp4', '/v/Other.mp4']);
		q.state.settings.enableCoverProcessing = false;
		q.state.settings.enableHiresProcessing = true;
		rebuildQueue(q.context, new Set(), new Set());
		const [talk, other] = q.state.tasks;
		Object.assign(talk, { status: 'error', errorMsg: 'x' });
		Object.assign(other, { status: 'done' });
		q.add(['/i/Talk 01.png']);
		const [newTalk, newOther] = q.state.tasks;
		expect(newTalk.image?.path).toBe('/i/Talk 01.png');
		expect(newTalk.id).not.toBe(talk.id);
		expect([newTalk.status, newTalk.errorMsg, newTalk.isNew, newTalk.selected]).toEqual(['pending', '', true, true]);
		expect([newOther.id, newOther.status]).toEqual([other.id, 'done']);
	});

	it('marks new only rows with an image that hold a file of this import', () => {
		const q = fakeQueue(['/i/Talk 01.png'], ['/v/Talk 01.mp4']);
		rebuildQueue(q.context, new Set(), new Set());
		q.add(['/i/Sunset.png', '/v/Sunset.mp4', '/v/Lonely.mp4']);
		expect(q.state.tasks.map((t) => [t.video.path, t.isNew])).toEqual([
			['/v/Talk 01.mp4', false],
			['/v/Sunset.mp4', true],
			['/v/Lonely.mp4', false]
		]);
	});
});

describe('refresh', () => {
	it('turns every row pending, ticks the processable ones and clears the others', () => {
		const q = fakeQueue(['/i/Talk 01.png'], ['/v/Talk 01.mp4', '/v/Other.mp4']);
		rebuildQueue(q.context, new Set(['/i/Talk 01.png']), new Set());
		const [paired, bare] = q.state.tasks;
		Object.assign(paired, { status: 'done', errorMsg: '', selected: false });
		Object.assign(bare, { status: 'error', errorMsg: 'x', outputPath: '/v/stale.mp4', isNew: true, selected: true });
		refreshAllTasks(q.context);
		expect(q.state.tasks.map((t) => [t.status, t.errorMsg, t.selected, t.isNew, t.outputPath])).toEqual([
			['pending', '', true, true, '/v/Talk 01_covered.mp4'],
			['pending', '', false, false, '']
		]);
		q.state.settings.enableCoverProcessing = false;
		q.state.settings.enableHiresProcessing = true;
		refreshAllTasks(q.context);
		expect(q.state.tasks.map((t) => [t.selected, t.outputPath])).toEqual([
			[true, '/v/Talk 01_covered.mkv'],
			[true, '/v/Other_covered.mkv']
		]);
		q.state.settings.enableHiresProcessing = false;
		refreshTask(q.state, q.state.tasks[0]);
		expect([q.state.tasks[0].selected, q.state.tasks[0].outputPath, q.state.tasks[0].isNew]).toEqual([false, '', false]);
	});
});

describe('deleteTask and clearQueue', () => {
	it('delete forgets the row’s files and its manual pair, logs, and matches the rest again', () => {
		const q = fakeQueue(['/i/Talk 01.png', '/i/Talk 02.png'], ['/v/Talk 01.mp4', '/v/Talk 02.mp4']);
		upsertManualPair(q.state, '/i/Talk 01.png', '/v/Talk 02.mp4');
		rebuildQueue(q.context, new Set(), new Set());
		const kept = q.byVideo('/v/Talk 01.mp4');
		q.state.videos[1].alias = 'Second';
		q.state.pickerTaskId = kept.id;
		deleteTask(q.context, q.byVideo('/v/Talk 02.mp4').id);
		expect(q.state.manualPairs).toEqual([]);
		expect(q.state.images.map((i) => i.path)).toEqual(['/i/Talk 02.png']);
		expect(q.state.videos.map((v) => v.path)).toEqual(['/v/Talk 01.mp4']);
		expect(q.rows()).toEqual([['/i/Talk 02.png', '/v/Talk 01.mp4']]);
		expect(q.state.pickerTaskId).toBe(null);
		expect(q.logs.slice(-2)).toEqual([
			['warn', '移除任务：Talk 01 / Second'],
			['info', '自动配对完成：可处理 1 项，阻塞 0 项']
		]);
	});

	it('delete of a row without image shows "-", and an unknown id does nothing', () => {
		const q = fakeQueue([], ['/v/a.mp4', '/v/b.mp4']);
		rebuildQueue(q.context, new Set(), new Set());
		deleteTask(q.context, 'nope');
		expect(q.state.tasks).toHaveLength(2);
		deleteTask(q.context, q.state.tasks[0].id);
		expect(q.logs.at(-2)).toEqual(['warn', '移除任务：- / a']);
		expect(q.rows()).toEqual([[null, '/v/b.mp4']]);
	});

	it('clear empties everything, the log included, and leaves its own entry', () => {
		const q = fakeQueue(['/i/a.png'], ['/v/a.mp4']);
		rebuildQueue(q.context, new Set(), new Set());
		upsertManualPair(q.state, '/i/a.png', '/v/a.mp4');
		Object.assign(q.state, {
			renameTarget: { pairId: q.state.tasks[0].id, side: 'video' },
			renameText: 'x',
			progressPercent: 40,
			pickerTaskId: 'p'
		});
		clearQueue(q.context);
		expect([q.state.images, q.state.videos, q.state.tasks, q.state.manualPairs]).toEqual([[], [], [], []]);
		expect([q.state.renameTarget, q.state.renameText, q.state.progressPercent, q.state.pickerTaskId]).toEqual([null, '', 0, null]);
		expect(q.logs).toEqual([['info', '已清空全部任务']]);
	});
});

describe('many files', () => {
	it('pairs 200 related names given in opposite orders, every one with its own', () => {
		const names = Array.from({ length: 200 }, (_, i) => `Episode ${String(i + 1).padStart(3, '0')} ${['Sunrise', 'Harbor', 'Market'][i % 3]}`);
		const q = fakeQueue(names.map((n) => `/i/${n}.png`), [...names].reverse().map((n) => `/v/${n}.mp4`));
		rebuildQueue(q.context, new Set(), new Set());
		const tasks: QueueTask[] = q.state.tasks;
		expect(tasks.every((t) => t.image && baseName(t.image.path) === baseName(t.video.path))).toBe(true);
	});
});
