import { describe, expect, it } from 'vitest';
import {
	blockerText,
	canStartBatch,
	dependencyPillClass,
	dependencyPillText,
	modeLabel,
	progressPercentOf,
	progressPillText,
	runBatch,
	runDependencyCheck,
	startButtonCaption,
	wholeCrf,
	type BatchContext,
	type BatchState
} from '../../../ui/src/lib/batch_run';
import { chooseCoverImage } from '../../../ui/src/lib/queue_editing';
import { refreshAllTasks, type QueueContext, type QueueState } from '../../../ui/src/lib/queue';
import { defaultSettings, SETTINGS_KEYS, type PageSettings, type QueueTask } from '../../../ui/src/lib/model';
import { deferred, logRecorder, media, queueState, row, scriptedBridge, settle, type Script } from './scripted_bridge';

type PageLike = BatchState & QueueState & { settings: PageSettings };

// A page's state from flat fields: the settings' keys go into its settings record.
function pageState(fields: Partial<Omit<PageLike, 'settings'> & PageSettings> = {}): PageLike {
	const settings = defaultSettings();
	const state: Record<string, unknown> = { ...queueState(), settings, isProcessing: false, dependenciesReady: true };
	for (const [key, value] of Object.entries(fields)) {
		if ((SETTINGS_KEYS as readonly string[]).includes(key)) (settings as unknown as Record<string, unknown>)[key] = value;
		else state[key] = value;
	}
	return state as unknown as PageLike;
}

// Answers every render as the native side does on success: the path it was given.
const succeed: Script = (cmd, args) =>
	cmd === 'render_video_cmd'
		? { success: true, message: '渲染成功', output_path: args.outputPath }
		: { success: true, message: 'HiRes 音频替换成功', output_path: args.outputPath };

function setup(script: Script, state: PageLike) {
	const { calls, commands } = scriptedBridge(script);
	const log = logRecorder();
	let assignments = 0;
	const written: Array<[string, string]> = [];
	// the stand-in holds the queue's fields too: the run's rows and progress are its own
	const context: BatchContext = {
		state,
		queue: state,
		commands,
		appendLog: log.appendLog,
		assignOutputPaths: () => {
			assignments += 1;
		},
		outputWritten: (outputPath, videoPath) => written.push([outputPath, videoPath])
	};
	return { state, calls, log, context, written, assignments: () => assignments };
}

const cover = media('/covers/Talk 01.png', '封面一');
const video = media('/clips/Talk 01.mov', '访谈');

describe('the argument objects of a row', () => {
	const encoder = {
		mode: 'hardcut' as const,
		coverDuration: 2.5,
		transitionDuration: 0.4,
		imageFitMode: 'blur' as const,
		renderStrategy: 'full_reencode' as const,
		audioStrategy: 'aac' as const,
		preset: 'slow',
		crf: 23
	};
	const renderArgs = (outputPath: string) =>
		JSON.stringify({
			imagePath: cover.path,
			videoPath: video.path,
			outputPath,
			mode: 'hardcut',
			coverDuration: 2.5,
			transitionDuration: 0.4,
			imageFitMode: 'blur',
			renderStrategy: 'full_reencode',
			audioStrategy: 'aac',
			preset: 'slow',
			crf: 23
		});

	it.each([
		{
			name: 'cover only',
			switches: { enableCoverProcessing: true, enableHiresProcessing: false, hiresForceUpsample: false },
			image: cover,
			outputPath: '/out/Talk 01_covered.mp4',
			answers: {} as Record<number, unknown>,
			sent: [['render_video_cmd', renderArgs('/out/Talk 01_covered.mp4')]],
			written: ['/out/Talk 01_covered.mp4'],
			finalPath: '/out/Talk 01_covered.mp4',
			line: '完成：封面一 -> 访谈'
		},
		{
			name: 'HiRes only, a row without image',
			switches: { enableCoverProcessing: false, enableHiresProcessing: true, hiresForceUpsample: false },
			image: null,
			outputPath: '/out/Talk 01_hires.mkv',
			answers: {},
			sent: [
				[
					'render_hires_audio_cmd',
					JSON.stringify({ videoPath: video.path, outputPath: '/out/Talk 01_hires.mkv', overwriteOriginal: false, forceUpsample: false })
				]
			],
			written: ['/out/Talk 01_hires.mkv'],
			finalPath: '/out/Talk 01_hires.mkv',
			line: '完成：访谈（HiRes 音频替换）'
		},
		{
			name: 'both: HiRes rewrites the file the render reports, in place',
			switches: { enableCoverProcessing: true, enableHiresProcessing: true, hiresForceUpsample: true },
			image: cover,
			outputPath: '/out/Talk 01.mkv',
			answers: {
				0: { success: true, message: '渲染成功', output_path: '/written/Talk 01.mkv' },
				1: { success: true, message: 'HiRes 音频替换成功', output_path: '/final/Talk 01.mkv' }
			},
			sent: [
				['render_video_cmd', renderArgs('/out/Talk 01.mkv')],
				[
					'render_hires_audio_cmd',
					JSON.stringify({ videoPath: '/written/Talk 01.mkv', outputPath: '/written/Talk 01.mkv', overwriteOriginal: true, forceUpsample: true })
				]
			],
			written: ['/written/Talk 01.mkv', '/final/Talk 01.mkv'],
			finalPath: '/final/Talk 01.mkv',
			line: '完成：封面一 -> 访谈（封面+HiRes）'
		},
		{
			name: 'both, answers without output_path: the row path throughout',
			switches: { enableCoverProcessing: true, enableHiresProcessing: true, hiresForceUpsample: false },
			image: cover,
			outputPath: '/out/Talk 01.mkv',
			answers: {
				0: { success: true, message: '渲染成功', output_path: null },
				1: { success: true, message: 'HiRes 音频替换成功', output_path: null }
			},
			sent: [
				['render_video_cmd', renderArgs('/out/Talk 01.mkv')],
				[
					'render_hires_audio_cmd',
					JSON.stringify({ videoPath: '/out/Talk 01.mkv', outputPath: '/out/Talk 01.mkv', overwriteOriginal: true, forceUpsample: false })
				]
			],
			written: ['/out/Talk 01.mkv', '/out/Talk 01.mkv'],
			finalPath: '/out/Talk 01.mkv',
			line: '完成：封面一 -> 访谈（封面+HiRes）'
		}
	])('$name', async ({ switches, image, outputPath, answers, sent, written, finalPath, line }) => {
		const task = row('r1', image, video, { outputPath, isNew: true });
		const { calls, log, context, written: recorded } = setup(
			(cmd, args, n) => answers[n] ?? succeed(cmd, args, n),
			pageState({ ...encoder, ...switches, tasks: [task] })
		);
		await runBatch(context);
		expect(calls.map((call) => [call.cmd, call.json])).toEqual(sent);
		expect(task).toMatchObject({ status: 'done', errorMsg: '', outputPath: finalPath, selected: false, isNew: false });
		expect(log.lines).toContainEqual(['info', line]);
		// every file a command reported, as written by the row's video
		expect(recorded).toEqual(written.map((path) => [path, video.path]));
	});
});

describe('failures of a row', () => {
	// The subject waits behind a first row; while the first row's call is out the user unticks
	// the subject (the header box stays usable), so "selected unchanged" can be told from "true".
	const first = () => row('first', media('/c/first.png'), media('/v/first.mp4'), { outputPath: '/o/first.mp4' });

	it.each([
		{
			name: 'empty output path',
			switches: { enableCoverProcessing: true, enableHiresProcessing: false },
			subject: () => row('s', cover, video, { outputPath: '  ' }),
			meanwhile: () => {},
			answer: undefined as (() => unknown) | undefined,
			errorMsg: '输出路径为空，请检查配对项',
			selected: false,
			line: '失败：Talk 01 (输出路径为空)'
		},
		{
			name: 'no image (it went while the row waited)',
			switches: { enableCoverProcessing: true, enableHiresProcessing: false },
			subject: () => row('s', cover, video, { outputPath: '/o/s.mp4' }),
			meanwhile: (task: QueueTask) => {
				task.image = null;
			},
			answer: undefined,
			errorMsg: '缺少对应图片',
			selected: false,
			line: '失败：访谈（缺少对应图片）'
		},
		{
			name: 'render refused',
			switches: { enableCoverProcessing: true, enableHiresProcessing: true },
			subject: () => row('s', cover, video, { outputPath: '/o/s.mkv' }),
			meanwhile: () => {},
			answer: () => ({ success: false, message: 'Invalid duration: cover_duration must be greater than 0', output_path: null }),
			errorMsg: 'Invalid duration: cover_duration must be greater than 0',
			selected: true,
			line: '失败：封面一 -> 访谈 (Invalid duration: cover_duration must be greater than 0)'
		},
		{
			name: 'HiRes refused',
			switches: { enableCoverProcessing: false, enableHiresProcessing: true },
			subject: () => row('s', null, video, { outputPath: '/o/s.mkv' }),
			meanwhile: () => {},
			answer: () => ({ success: false, message: 'Invalid output path: 输出文件已存在: /o/s.mkv', output_path: null }),
			errorMsg: 'Invalid output path: 输出文件已存在: /o/s.mkv',
			selected: true,
			line: '失败：访谈（Invalid output path: 输出文件已存在: /o/s.mkv）'
		},
		{
			name: 'render call rejected',
			switches: { enableCoverProcessing: true, enableHiresProcessing: false },
			subject: () => row('s', cover, video, { outputPath: '/o/s.mp4' }),
			meanwhile: () => {},
			answer: () => Promise.reject('invalid args `crf` for command `render_video_cmd`'),
			errorMsg: 'invalid args `crf` for command `render_video_cmd`',
			selected: true,
			line: '异常：封面一 -> 访谈 (invalid args `crf` for command `render_video_cmd`)'
		},
		{
			name: 'HiRes call rejected',
			switches: { enableCoverProcessing: false, enableHiresProcessing: true },
			subject: () => row('s', cover, video, { outputPath: '/o/s.mkv' }),
			meanwhile: () => {},
			answer: () => Promise.reject(new Error('desktop shell unavailable')),
			errorMsg: 'desktop shell unavailable',
			selected: true,
			line: '异常：访谈（desktop shell unavailable）'
		}
	])('$name', async ({ switches, subject, meanwhile, answer, errorMsg, selected, line }) => {
		const gate = deferred<unknown>();
		const task = subject();
		const firstRow = first();
		const { log, context, state, written } = setup(
			(cmd, args, n) => (n === 0 ? gate.promise : answer && args.videoPath === video.path ? answer() : succeed(cmd, args, n)),
			pageState({ ...switches, tasks: [firstRow, task] })
		);
		// the first row runs HiRes alone when cover is off; it has an image either way
		const run = runBatch(context);
		await settle();
		task.selected = false;
		meanwhile(task);
		gate.resolve(succeed(switches.enableCoverProcessing ? 'render_video_cmd' : 'render_hires_audio_cmd', { outputPath: firstRow.outputPath }, 0));
		await run;
		expect(task).toMatchObject({ status: 'error', errorMsg, selected });
		expect(log.lines).toContainEqual(['error', line]);
		expect(firstRow.status).toBe('done');
		expect(log.lines.at(-1)).toEqual(['warn', '完成: 1 成功, 1 失败']);
		expect(state.progressPercent).toBe(100);
		// a refused or rejected call wrote nothing for the subject
		expect(written.filter(([, videoPath]) => videoPath === video.path)).toEqual([]);
		expect(written.length).toBeGreaterThan(0);
	});

	it('an emptied CRF field fails every cover render by the refusal, and the run goes on', async () => {
		const rows = [row('a', cover, video, { outputPath: '/o/a.mp4' }), row('b', media('/c/b.png'), media('/v/b.mp4'), { outputPath: '/o/b.mp4' })];
		// as the native side decodes: a null crf is no whole number
		const nativeLike: Script = (cmd, args, n) =>
			args.crf === null ? Promise.reject('invalid args `crf` for command `render_video_cmd`') : succeed(cmd, args, n);
		const { calls, log, context } = setup(nativeLike, pageState({ crf: null, tasks: rows }));
		await runBatch(context);
		expect(calls.map((call) => call.args.crf)).toEqual([null, null]);
		expect(rows.map((task) => task.status)).toEqual(['error', 'error']);
		expect(log.lines.filter(([, line]) => line.startsWith('异常：'))).toHaveLength(2);
		expect(log.lines.at(-1)).toEqual(['warn', '完成: 0 成功, 2 失败']);
	});
});

describe('progress and summary', () => {
	it.each([
		[1, 8, 13],
		[3, 8, 38],
		[1, 200, 1],
		[7, 200, 4],
		[1, 3, 33],
		[2, 3, 67],
		[3, 3, 100],
		[1, 1, 100],
		[0, 0, 0]
	])('%i of %i finished is %i %%', (finished, total, percent) => {
		expect(progressPercentOf(finished, total)).toBe(percent);
	});

	it.each([
		[1, [0], 100],
		[3, [0, 33, 67], 100]
	])('a run of %i rows shows %j before its calls and ends at %i', async (count, seen, last) => {
		const tasks = Array.from({ length: count }, (_, i) =>
			row(`r${i}`, media(`/c/${i}.png`), media(`/v/${i}.mp4`), { outputPath: `/o/${i}.mp4` })
		);
		const progress: number[] = [];
		const state = pageState({ tasks, progressPercent: 55 });
		const { context } = setup((cmd, args, n) => {
			progress.push(state.progressPercent);
			return succeed(cmd, args, n);
		}, state);
		await runBatch(context);
		expect(progress).toEqual(seen);
		expect(state.progressPercent).toBe(last);
	});

	it.each([
		{ name: 'no failure', answers: [true, true], level: 'info', line: '完成: 2 成功, 0 失败' },
		{ name: 'one failure', answers: [true, false], level: 'warn', line: '完成: 1 成功, 1 失败' },
		{ name: 'every row fails', answers: [false, false], level: 'warn', line: '完成: 0 成功, 2 失败' }
	])('summary with $name', async ({ answers, level, line }) => {
		const tasks = [0, 1].map((i) => row(`r${i}`, media(`/c/${i}.png`), media(`/v/${i}.mp4`), { outputPath: `/o/${i}.mp4` }));
		const state = pageState({ tasks });
		const { log, context } = setup(
			(cmd, args, n) => (answers[n] ? succeed(cmd, args, n) : { success: false, message: 'FFmpeg execution failed: x', output_path: null }),
			state
		);
		await runBatch(context);
		expect(log.lines[0]).toEqual(['info', '开始批处理（仅封面），共 2 项']);
		expect(log.lines.at(-1)).toEqual([level, line]);
		expect(state.isProcessing).toBe(false);
	});

	it('a run opens the log panel and holds isProcessing while its calls are out', async () => {
		const gate = deferred<unknown>();
		const state = pageState({ isLogCollapsed: true, tasks: [row('a', cover, video, { outputPath: '/o/a.mp4' })] });
		const { context } = setup(() => gate.promise, state);
		const run = runBatch(context);
		await settle();
		expect(state).toMatchObject({ isProcessing: true, settings: { isLogCollapsed: false }, progressPercent: 0 });
		expect(state.tasks[0].status).toBe('processing');
		gate.resolve({ success: true, message: '渲染成功', output_path: '/o/a.mp4' });
		await run;
		expect(state.isProcessing).toBe(false);
	});
});

describe('the checks before a run', () => {
	const selectedRow = () => row('a', cover, video, { outputPath: '/o/a.mp4' });
	it.each([
		{
			name: 'tools not ready wins over a missing folder',
			fields: { dependenciesReady: false, outputDirMode: 'custom' as const, outputDirectory: '' },
			line: ['error', '依赖未就绪，无法处理'],
			assigned: 0
		},
		{
			name: 'a missing folder wins over both switches off',
			fields: { outputDirMode: 'custom' as const, outputDirectory: '   ', enableCoverProcessing: false },
			line: ['warn', '输出目录模式为“指定目录”，但尚未选择目录'],
			assigned: 0
		},
		{
			name: 'both switches off',
			fields: { enableCoverProcessing: false },
			line: ['warn', '请至少启用一项处理：封面或 HiRes'],
			assigned: 0
		},
		{
			name: 'nothing ticked: the paths are assigned all the same',
			fields: { tasks: [row('a', cover, video, { outputPath: '/o/a.mp4', selected: false })] },
			line: ['warn', '没有勾选可处理的配对项'],
			assigned: 1
		},
		{
			name: 'a tick on a row that cannot run counts for nothing',
			fields: { tasks: [row('a', null, video, { outputPath: '/o/a.mp4' })] },
			line: ['warn', '没有勾选可处理的配对项'],
			assigned: 1
		}
	])('$name', async ({ fields, line, assigned }) => {
		const state = pageState({ tasks: [selectedRow()], isLogCollapsed: true, progressPercent: 40, ...fields });
		const { calls, log, context, assignments } = setup(succeed, state);
		await runBatch(context);
		expect(log.lines).toEqual([line]);
		expect(calls).toEqual([]);
		expect(assignments()).toBe(assigned);
		expect(state).toMatchObject({ isProcessing: false, settings: { isLogCollapsed: true }, progressPercent: 40 });
	});
});

describe('the start button and the pills', () => {
	it.each([
		[false, true, 2, true, ''],
		[false, true, 0, false, '请先在队列中勾选可处理任务'],
		[false, false, 2, false, '依赖异常，请先修复 ffmpeg / ffprobe'],
		[false, false, 0, false, '依赖异常，请先修复 ffmpeg / ffprobe'],
		[true, true, 2, false, '正在处理中'],
		[true, false, 0, false, '正在处理中']
	])('processing %s, tools ready %s, %i ticked: enabled %s, tooltip %j', (isProcessing, dependenciesReady, selectedProcessableCount, enabled, tooltip) => {
		const conditions = { isProcessing, dependenciesReady, selectedProcessableCount };
		expect(canStartBatch(conditions)).toBe(enabled);
		expect(blockerText(conditions)).toBe(tooltip);
	});

	it('captions, pills and the combination label', () => {
		expect([startButtonCaption(false), startButtonCaption(true)]).toEqual(['开始处理', '处理中...']);
		expect(progressPillText(67)).toBe('进度 67%');
		expect([modeLabel(true, true), modeLabel(true, false), modeLabel(false, true), modeLabel(false, false)]).toEqual([
			'封面 + HiRes',
			'仅封面',
			'仅 HiRes',
			'未启用'
		]);
	});

	it('the dependency pill reads its state and looks ready only when ready', () => {
		expect([dependencyPillText(true), dependencyPillClass(true)]).toEqual(['依赖 就绪', 'pill ready']);
		expect(dependencyPillText(false)).toBe('依赖 异常');
		expect(dependencyPillClass(false).split(' ')).not.toContain('ready');
	});
});

describe('the dependency check', () => {
	it.each([
		{
			name: 'both tools available',
			answer: () => ({ ffmpeg_available: true, ffprobe_available: true, message: 'ok (ffmpeg: /t/ffmpeg, ffprobe: /t/ffprobe)' }),
			ready: true,
			line: ['info', '依赖检查通过：ffmpeg / ffprobe 可用']
		},
		{
			name: 'tools missing: the message as it came',
			answer: () => ({ ffmpeg_available: false, ffprobe_available: false, message: '依赖准备失败：下载失败。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。' }),
			ready: false,
			line: ['error', '依赖准备失败：下载失败。将优先使用大陆镜像自动下载（Kestrix），请检查网络后重试。']
		},
		{
			name: 'one flag false',
			answer: () => ({ ffmpeg_available: true, ffprobe_available: false, message: 'x' }),
			ready: false,
			line: ['error', 'x']
		},
		{
			name: 'the call rejected',
			answer: () => Promise.reject('Command check_dependencies not found'),
			ready: false,
			line: ['error', '依赖检查失败: Command check_dependencies not found']
		}
	])('$name', async ({ answer, ready, line }) => {
		const state = pageState();
		const { calls, log, context } = setup(() => answer(), state);
		await runDependencyCheck(context);
		expect(calls.map((call) => [call.cmd, call.json])).toEqual([['check_dependencies', '{}']]);
		expect(state.dependenciesReady).toBe(ready);
		expect(log.lines).toEqual([line]);
	});
});

describe('the quality goes out as the whole number the field shows', () => {
	it.each([
		[23.5, 24],
		[23.4, 23],
		[18, 18],
		[0.5, 1],
		[null, null]
	])('a held crf of %j is sent as %j', async (held, sent) => {
		expect(wholeCrf(held)).toBe(sent);
		// smart copy hides the field; the value goes out all the same
		const state = pageState({ crf: held, renderStrategy: 'smart_copy', tasks: [row('a', cover, video, { outputPath: '/o/a.mp4' })] });
		const { calls, context } = setup(succeed, state);
		await runBatch(context);
		expect(calls[0].args.crf).toBe(sent);
	});
});

describe('rows changed while their call is out', () => {
	function queueContext(state: PageLike, appendLog: QueueContext['appendLog']): QueueContext {
		return {
			state,
			newId: () => 'new',
			createTask: (fields) => ({ ...fields }),
			appendLog,
			clearLog: () => {},
			assignOutputPaths: () => {}
		};
	}

	it('a picker choice during the render: the row ends pending and ticked, the outcome logged, no HiRes call', async () => {
		const gate = deferred<unknown>();
		const other = media('/covers/other.png', '');
		const task = row('a', cover, video, { outputPath: '/o/a.mkv' });
		const next = row('b', media('/c/b.png'), media('/v/b.mp4'), { outputPath: '/o/b.mkv' });
		const state = pageState({ enableHiresProcessing: true, images: [cover, other], tasks: [task, next] });
		const { calls, log, context, written } = setup((cmd, args, n) => (n === 0 ? gate.promise : succeed(cmd, args, n)), state);
		const run = runBatch(context);
		await settle();
		chooseCoverImage({ state, appendLog: log.appendLog, assignOutputPaths: () => {} }, 'a', other.path);
		expect(task.status).toBe('pending');
		gate.resolve({ success: true, message: '渲染成功', output_path: '/o/a.mkv' });
		await run;
		expect(task).toMatchObject({ status: 'pending', selected: true, image: other, errorMsg: '' });
		expect(calls.map((call) => [call.cmd, call.args.videoPath])).toEqual([
			['render_video_cmd', video.path],
			['render_video_cmd', '/v/b.mp4'],
			['render_hires_audio_cmd', '/o/b.mkv']
		]);
		expect(log.lines).toContainEqual(['warn', '未采用结果：封面一 -> 访谈 在处理中被重新设置，保留为待处理（渲染成功：/o/a.mkv）']);
		// the answer not taken still wrote its file
		expect(written[0]).toEqual(['/o/a.mkv', video.path]);
		expect(next.status).toBe('done');
		expect(log.lines.at(-1)).toEqual(['warn', '完成: 1 成功, 0 失败']);
		expect(state.progressPercent).toBe(100);
	});

	it('a failure that answers after a switch change is not pinned on the re-evaluated row', async () => {
		const gate = deferred<unknown>();
		const task = row('a', cover, video, { outputPath: '/o/a.mp4' });
		const state = pageState({ tasks: [task] });
		const { log, context } = setup(() => gate.promise, state);
		const run = runBatch(context);
		await settle();
		state.settings.hiresForceUpsample = true;
		refreshAllTasks(queueContext(state, log.appendLog));
		gate.resolve({ success: false, message: 'FFmpeg execution failed: boom', output_path: null });
		await run;
		expect(task).toMatchObject({ status: 'pending', selected: true, errorMsg: '' });
		expect(log.lines).toContainEqual(['warn', '未采用结果：封面一 -> 访谈 在处理中被重新设置，保留为待处理（FFmpeg execution failed: boom）']);
	});

	it('both switches turned off during the render: HiRes is skipped and the row fails', async () => {
		const gate = deferred<unknown>();
		const task = row('a', cover, video, { outputPath: '/o/a.mkv' });
		const state = pageState({ enableHiresProcessing: true, tasks: [task] });
		const { calls, log, context } = setup(() => gate.promise, state);
		const run = runBatch(context);
		await settle();
		state.settings.enableCoverProcessing = false;
		state.settings.enableHiresProcessing = false;
		refreshAllTasks(queueContext(state, log.appendLog));
		gate.resolve({ success: true, message: '渲染成功', output_path: '/o/a.mkv' });
		await run;
		expect(calls).toHaveLength(1);
		expect(task).toMatchObject({ status: 'error', errorMsg: '未启用处理项', selected: true });
		expect(log.lines).toContainEqual(['error', '失败：访谈（未启用处理项）']);
	});

	it('a rebuild during the render: the answer lands on the row that has the id now', async () => {
		const gate = deferred<unknown>();
		const held = row('a', cover, video, { outputPath: '/o/a.mp4', isNew: true });
		const state = pageState({ tasks: [held] });
		const { log, context } = setup(() => gate.promise, state);
		const run = runBatch(context);
		await settle();
		// the take-over of a rebuild: a new record, same pairing and id, "processing" made "pending"
		const rebuilt = { ...held, status: 'pending' as const };
		state.tasks = [rebuilt, row('z', null, media('/v/z.mp4'), { selected: false })];
		gate.resolve({ success: true, message: '渲染成功', output_path: '/o/a.mp4' });
		await run;
		expect(rebuilt).toMatchObject({ status: 'done', outputPath: '/o/a.mp4', selected: false, isNew: false });
		expect(log.lines.at(-1)).toEqual(['info', '完成: 1 成功, 0 失败']);
	});

	it('a row that waits takes the image chosen for it meanwhile', async () => {
		const gate = deferred<unknown>();
		const other = media('/covers/other.png', '');
		const first = row('a', media('/c/a.png'), media('/v/a.mp4'), { outputPath: '/o/a.mp4' });
		const waiting = row('b', cover, video, { outputPath: '/o/b.mp4' });
		const state = pageState({ images: [first.image!, cover, other], tasks: [first, waiting] });
		const { calls, log, context } = setup((cmd, args, n) => (n === 0 ? gate.promise : succeed(cmd, args, n)), state);
		const run = runBatch(context);
		await settle();
		chooseCoverImage({ state, appendLog: log.appendLog, assignOutputPaths: () => {} }, 'b', other.path);
		gate.resolve({ success: true, message: '渲染成功', output_path: '/o/a.mp4' });
		await run;
		expect(calls[1].args.imagePath).toBe(other.path);
		expect(waiting.status).toBe('done');
	});
});
