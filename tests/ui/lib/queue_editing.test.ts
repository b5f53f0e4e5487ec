import { beforeEach, describe, expect, it } from 'vitest';
import {
	cancelRename,
	chooseCoverImage,
	commitRename,
	headerTicked,
	headerTickMode,
	invertSelection,
	openCoverPicker,
	pickerCandidates,
	pickerOptions,
	previewOutput,
	revealInFolder,
	revealTarget,
	selectTasks,
	showsPreview,
	startRename,
	toggleHeaderTick,
	type EditingContext,
	type EditingState,
	type SelectionMode
} from '../../../ui/src/lib/queue_editing';
import type { MediaItem, QueueTask } from '../../../ui/src/lib/model';
import { logRecorder, media, queueState as editingState, row, scriptedBridge, type Script } from './scripted_bridge';

function editing(state: EditingState) {
	const log = logRecorder();
	let assignments = 0;
	const context: EditingContext = {
		state,
		appendLog: log.appendLog,
		assignOutputPaths: () => {
			assignments += 1;
		}
	};
	return { context, log, assignments: () => assignments };
}

// fresh records for every test: an alias given in one test must not show in the next
let imgA: MediaItem, imgB: MediaItem, imgFree: MediaItem, vidA: MediaItem, vidB: MediaItem;
beforeEach(() => {
	imgA = media('/covers/a.png');
	imgB = media('/covers/b.png');
	imgFree = media('/covers/spring/free.jpg', '春天');
	vidA = media('/clips/a.mp4');
	vidB = media('/clips/b.mp4');
});

function twoRows(fields: { a?: Partial<QueueTask>; b?: Partial<QueueTask> } = {}) {
	const a = row('A', imgA, vidA, { outputPath: '/o/a.mp4', status: 'done', selected: false, ...fields.a });
	const b = row('B', imgB, vidB, { outputPath: '/o/b.mp4', status: 'error', errorMsg: 'x', ...fields.b });
	const state = editingState({
		images: [imgA, imgB, imgFree],
		videos: [vidA, vidB],
		tasks: [a, b],
		manualPairs: [{ imagePath: imgB.path, videoPath: vidB.path }],
		pickerTaskId: 'A',
		pickerFilter: 'b',
		pickerValue: imgB.path
	});
	return { a, b, state };
}

describe('the cover picker', () => {
	it('opens on a row with its image chosen and an empty filter, and moves to another row', () => {
		const { state } = twoRows();
		openCoverPicker(state, 'B');
		expect([state.pickerTaskId, state.pickerFilter, state.pickerValue]).toEqual(['B', '', imgB.path]);
		const bare = row('C', null, media('/clips/c.mp4'));
		state.tasks = [...state.tasks, bare];
		openCoverPicker(state, 'C');
		expect([state.pickerTaskId, state.pickerValue]).toEqual(['C', '']);
		openCoverPicker(state, 'nope');
		expect(state.pickerTaskId).toBe('C');
	});

	it.each([
		['', ['/covers/b.png', '/covers/spring/free.jpg']],
		['  B ', ['/covers/b.png']],
		['SPRING', ['/covers/spring/free.jpg']],
		['春', ['/covers/spring/free.jpg']],
		['covers', ['/covers/b.png', '/covers/spring/free.jpg']],
		['a.png', []]
	])('filter %j offers %j (own image never, held images too)', (filter, paths) => {
		const { a, state } = twoRows();
		expect(pickerCandidates(state.images, a, filter).map((image) => image.path)).toEqual(paths);
	});

	it('lists no image, the current image and the candidates with their extensions', () => {
		const { a, state } = twoRows();
		expect(pickerOptions(state.images, a, '')).toEqual([
			{ value: '', label: '空（不选）' },
			{ value: imgA.path, label: '当前：a（.png）' },
			{ value: imgB.path, label: 'b（.png）' },
			{ value: imgFree.path, label: '春天（.jpg）' }
		]);
		const bare = row('C', null, media('/clips/c.mp4'));
		expect(pickerOptions(state.images, bare, 'free').map((option) => option.label)).toEqual(['空（不选）', '春天（.jpg）']);
	});

	it("choosing the image another row holds swaps the two rows' images", () => {
		const { a, b, state } = twoRows();
		const { context, assignments } = editing(state);
		chooseCoverImage(context, 'A', imgB.path);
		expect(a).toMatchObject({ image: imgB, status: 'pending', errorMsg: '', selected: true, outputPath: '/o/a.mp4' });
		expect(b).toMatchObject({ image: imgA, status: 'pending', errorMsg: '', selected: true });
		// only the chooser's pairing is fixed; the holder's earlier fixing ends
		expect(state.manualPairs).toEqual([{ imagePath: imgB.path, videoPath: vidA.path }]);
		expect([state.pickerTaskId, state.pickerFilter, state.pickerValue]).toEqual([null, '', '']);
		expect(assignments()).toBe(1);
	});

	it('a row without image that takes a held image leaves the holder without one', () => {
		const { b, state } = twoRows();
		const bare = row('C', null, media('/clips/c.mp4'), { selected: false });
		state.tasks = [...state.tasks, bare];
		chooseCoverImage(editing(state).context, 'C', imgB.path);
		expect(bare).toMatchObject({ image: imgB, selected: true, status: 'pending' });
		expect(b).toMatchObject({ image: null, selected: false, outputPath: '', isNew: false, status: 'pending' });
		expect(state.manualPairs).toEqual([{ imagePath: imgB.path, videoPath: '/clips/c.mp4' }]);
	});

	it('a free image is fixed and the previous image goes back to the free ones', () => {
		const { b, state } = twoRows();
		chooseCoverImage(editing(state).context, 'B', imgFree.path);
		expect(b.image).toBe(imgFree);
		expect(state.manualPairs).toEqual([{ imagePath: imgFree.path, videoPath: vidB.path }]);
		expect(state.tasks.filter((task) => task.image === imgB)).toEqual([]);
	});

	it('"空（不选）" under cover processing leaves the row unprocessable and forgets its fixing', () => {
		const { b, state } = twoRows({ b: { isNew: true } });
		chooseCoverImage(editing(state).context, 'B', '');
		expect(b).toMatchObject({ image: null, selected: false, outputPath: '', isNew: false, status: 'pending', errorMsg: '' });
		expect(state.manualPairs).toEqual([]);
	});

	it('the same image again only closes the picker', () => {
		const { a, state } = twoRows();
		const { context, log, assignments } = editing(state);
		chooseCoverImage(context, 'A', imgA.path);
		expect(a).toMatchObject({ status: 'done', selected: false });
		expect(state.pickerTaskId).toBeNull();
		expect([log.lines, assignments()]).toEqual([[], 0]);
	});

	it('an image that left the pool is refused and the picker stays open', () => {
		const { a, state } = twoRows();
		const { context, log } = editing(state);
		chooseCoverImage(context, 'A', '/covers/gone.png');
		expect(log.lines).toEqual([['warn', '选图失败：目标图片不存在']]);
		expect(a.image).toBe(imgA);
		expect(state.pickerTaskId).toBe('A');
	});
});

describe('display names', () => {
	it('edits the video alias, trimmed, and logs the file name with it', () => {
		const { a, state } = twoRows();
		const { context, log } = editing(state);
		startRename(state, 'A');
		expect([state.renameTarget, state.renameText]).toEqual([{ pairId: 'A', side: 'video' }, 'a']);
		state.renameText = '  第一集  ';
		commitRename(context);
		expect(a.video.alias).toBe('第一集');
		expect(a.video.name).toBe('a');
		expect(a.outputPath).toBe('/o/a.mp4');
		expect(log.lines).toEqual([['info', '已更新显示名：a -> 第一集']]);
		expect([state.renameTarget, state.renameText]).toEqual([null, '']);
		startRename(state, 'A');
		expect(state.renameText).toBe('第一集');
	});

	it('refuses a blank name and keeps the field open; Escape drops the edit', () => {
		const { a, state } = twoRows();
		const { context, log } = editing(state);
		startRename(state, 'A');
		state.renameText = ' \u3000 ';
		commitRename(context);
		expect(log.lines).toEqual([['warn', '重命名失败：名称为空']]);
		expect(state.renameTarget).toEqual({ pairId: 'A', side: 'video' });
		state.renameText = 'new';
		cancelRename(state);
		expect([state.renameTarget, state.renameText, a.video.alias]).toEqual([null, '', '']);
	});

	it('an edit whose row went away just ends', () => {
		const { state } = twoRows();
		const { context, log } = editing(state);
		startRename(state, 'A');
		state.tasks = state.tasks.filter((task) => task.id !== 'A');
		state.renameText = 'x';
		commitRename(context);
		expect([state.renameTarget, log.lines]).toEqual([null, []]);
	});
});

describe('selection', () => {
	// rows: done, failed, pending and new, pending, and one that cannot run (no image)
	function rows() {
		return [
			row('done', media('/c/1.png'), media('/v/1.mp4'), { status: 'done', selected: false }),
			row('failed', media('/c/2.png'), media('/v/2.mp4'), { status: 'error', selected: false }),
			row('fresh', media('/c/3.png'), media('/v/3.mp4'), { isNew: true, selected: false }),
			row('waiting', media('/c/4.png'), media('/v/4.mp4'), { selected: true }),
			row('blocked', null, media('/v/5.mp4'), { selected: true })
		];
	}

	it.each<[SelectionMode, boolean[]]>([
		['all', [true, true, true, true, false]],
		['none', [false, false, false, false, false]],
		['new', [false, false, true, false, false]],
		['pending', [false, true, true, true, false]],
		['failed', [false, true, false, false, false]]
	])('mode %s ticks %j', (mode, ticks) => {
		const state = editingState({ tasks: rows() });
		selectTasks(state, mode);
		expect(state.tasks.map((task) => task.selected)).toEqual(ticks);
	});

	it('inverts the processable rows and unticks the others', () => {
		const state = editingState({ tasks: rows() });
		invertSelection(state);
		expect(state.tasks.map((task) => task.selected)).toEqual([true, true, true, false, false]);
	});

	it('with HiRes alone a row without image is processable and can be ticked', () => {
		const state = editingState({ settings: { enableCoverProcessing: false, enableHiresProcessing: true }, tasks: rows() });
		selectTasks(state, 'all');
		expect(state.tasks.map((task) => task.selected)).toEqual([true, true, true, true, true]);
	});

	it.each([
		[0, 0, false, 'none'],
		[3, 0, false, 'all'],
		[3, 2, false, 'all'],
		[3, 3, true, 'none']
	])('header box with %i processable, %i ticked: shown %s, a click selects %s', (processableCount, selectedProcessableCount, ticked, mode) => {
		const counts = { processableCount, selectedProcessableCount };
		expect(headerTicked(counts)).toBe(ticked);
		expect(headerTickMode(counts)).toBe(mode);
	});

	it('a click on the header box with no processable row ticks nothing', () => {
		const state = editingState({ tasks: [row('blocked', null, media('/v/5.mp4'), { selected: true })] });
		toggleHeaderTick(state, { processableCount: 0, selectedProcessableCount: 0 });
		expect(state.tasks[0].selected).toBe(false);
	});
});

describe('row actions', () => {
	const answers: Record<string, Script> = {
		ok: () => ({ success: true, message: 'ok' }),
		refused: () => ({ success: false, message: '不允许预览该文件类型: .txt' }),
		rejected: () => Promise.reject('invalid args `path` for command `x`')
	};

	it.each([
		['ok', ['info', '打开预览：/o/a.mp4']],
		['refused', ['error', '打开预览失败：不允许预览该文件类型: .txt']],
		['rejected', ['error', '打开预览失败：invalid args `path` for command `x`']]
	])('preview answered %s', async (answer, line) => {
		const { calls, commands } = scriptedBridge(answers[answer]);
		const log = logRecorder();
		await previewOutput({ commands, appendLog: log.appendLog }, row('A', imgA, vidA, { status: 'done', outputPath: '/o/a.mp4' }));
		expect(calls.map((call) => [call.cmd, call.json])).toEqual([['open_output_preview_cmd', '{"path":"/o/a.mp4"}']]);
		expect(log.lines).toEqual([line]);
	});

	it.each([
		['ok', ['info', '已定位文件：/o/a.mp4']],
		['refused', ['error', '定位失败：不允许预览该文件类型: .txt']],
		['rejected', ['error', '定位失败：invalid args `path` for command `x`']]
	])('reveal answered %s', async (answer, line) => {
		const { calls, commands } = scriptedBridge(answers[answer]);
		const log = logRecorder();
		await revealInFolder({ commands, appendLog: log.appendLog }, row('A', imgA, vidA, { status: 'done', outputPath: '/o/a.mp4' }));
		expect(calls.map((call) => [call.cmd, call.json])).toEqual([['reveal_file_in_folder_cmd', '{"path":"/o/a.mp4"}']]);
		expect(log.lines).toEqual([line]);
	});

	it('an empty path is refused before any call', async () => {
		const { calls, commands } = scriptedBridge(answers.ok);
		const log = logRecorder();
		const context = { commands, appendLog: log.appendLog };
		await previewOutput(context, row('A', imgA, vidA, { status: 'done', outputPath: '  ' }));
		await revealInFolder(context, row('B', null, media(''), { status: 'pending' }));
		expect(calls).toEqual([]);
		expect(log.lines).toEqual([
			['warn', '预览失败：输出路径为空'],
			['warn', '打开位置失败：目标路径为空']
		]);
	});

	it.each([
		['done', '/o/a.mp4', '/o/a.mp4', true],
		['done', ' ', '/clips/a.mp4', true],
		['done', '', '/clips/a.mp4', false],
		['error', '/o/a.mp4', '/clips/a.mp4', false],
		['pending', '/o/a.mp4', '/clips/a.mp4', false]
	] as const)('a %s row with output %j shows %j; preview offered: %s', (status, outputPath, target, preview) => {
		const task = row('A', imgA, vidA, { status, outputPath });
		expect(revealTarget(task)).toBe(target);
		expect(showsPreview(task)).toBe(preview);
	});
});
