import { describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import { readFileSync } from 'node:fs';
import type { PageCommands, PageState, PageHooks } from '../../../ui/src/lib/page_state.svelte';
import { PAGE_RELOADED_TEXT, pageAddressSaysReloaded } from '../../../ui/src/lib/page_state.svelte';
import { fakeCommands, fixedClock, makePage } from './page_state_fakes';
import { runBatch } from '../../../ui/src/lib/batch_run';
import { importPaths, onQueueDrop } from '../../../ui/src/lib/media_import';
import { findTask, rebuildQueue } from '../../../ui/src/lib/queue';
import { invertSelection, selectTasks, toggleHeaderTick } from '../../../ui/src/lib/queue_editing';
import { deferred } from './scripted_bridge';
import { DEFAULT_SETTINGS_TEXT } from './stored_defaults';
import { START_VERSION, queryAppVersion, versionLabel } from '../../../ui/src/lib/app_version';
import type { Unlisten } from '../../../ui/src/lib/host';

const configuredVersion: string = JSON.parse(
	readFileSync(new URL('../../../config/app.json', import.meta.url), 'utf8')
).version;

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the header version', () => {
	it('starts at the configured version', () => {
		expect(START_VERSION).toBe(configuredVersion);
		const state = makePage({ commands: fakeCommands().commands });
		expect(state.appVersion).toBe(configuredVersion);
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
	});

	it('takes the answer of the version query', async () => {
		const answer = deferred<string>();
		const state = makePage({ commands: fakeCommands([], { appVersion: () => answer.promise }).commands });
		state.start();
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
		answer.resolve('2.0.1');
		await answer.promise;
		await Promise.resolve();
		flushSync();
		expect(state.appVersion).toBe('2.0.1');
		expect(state.versionLabel).toBe('v2.0.1');
	});

	it('keeps the start value when the query fails', async () => {
		const answer = deferred<string>();
		const state = makePage({ commands: fakeCommands([], { appVersion: () => answer.promise }).commands });
		state.start();
		answer.reject('Command shell:app.version not allowed by ACL');
		await answer.promise.catch(() => {});
		await Promise.resolve();
		expect(state.versionLabel).toBe(`v${configuredVersion}`);
		expect(state.log.entries.map((entry) => entry.message)).toEqual(['界面已初始化']);
	});

	it('asks only once, however often start is called', () => {
		const calls: string[] = [];
		const state = makePage({ commands: fakeCommands(calls).commands });
		state.start();
		state.start();
		expect(calls.filter((call) => call === 'appVersion')).toHaveLength(1);
	});

	it('queryAppVersion applies only a successful answer', async () => {
		const applied: string[] = [];
		await queryAppVersion({ appVersion: async () => '1.2.3' }, (v) => applied.push(v));
		await queryAppVersion({ appVersion: () => Promise.reject('no') }, (v) => applied.push(v));
		expect(applied).toEqual(['1.2.3']);
		expect(versionLabel('1.2.3')).toBe('v1.2.3');
	});
});

describe('start values', () => {
	it('hold every value of the state tables', () => {
		const state = makePage({ commands: fakeCommands().commands });
		expect(state.settings.snapshot()).toEqual(JSON.parse(DEFAULT_SETTINGS_TEXT));
		expect([state.imports.drag.isDragging, state.imports.drag.dragDepth, state.imports.drag.lastDomDropAt, state.imports.drag.lastNativeDropAt]).toEqual([false, 0, 0, 0]);
		expect([state.batch.isProcessing, state.batch.dependenciesReady, state.queue.progressPercent]).toEqual([false, true, 0]);
		expect([state.queue.pickerTaskId, state.queue.pickerFilter, state.queue.pickerValue, state.queue.renameTarget, state.queue.renameText]).toEqual([
			null,
			'',
			'',
			null,
			''
		]);
		expect([state.settings.loaded, state.outputFolder.hasStoredOutputChoice, state.log.listElement]).toEqual([false, false, null]);
		expect([state.queue.images, state.queue.videos, state.queue.tasks, state.queue.manualPairs, state.log.entries]).toEqual([[], [], [], [], []]);
	});

	it('derive the counts and texts of an empty queue', () => {
		const state = makePage({ commands: fakeCommands().commands });
		expect([state.queue.processableCount, state.queue.blockedCount, state.queue.doneCount, state.queue.selectedProcessableCount]).toEqual([0, 0, 0, 0]);
		expect(state.settings.modeLabel).toBe('仅封面');
		expect(state.batch.blockerText).toBe('请先在队列中勾选可处理任务');
		state.settings.values.enableHiresProcessing = true;
		expect(state.settings.modeLabel).toBe('封面 + HiRes');
	});
});

describe('start-up', () => {
	it('runs its steps in order without waiting for any answer', () => {
		const calls: string[] = [];
		let state!: PageState;
		const hooks: Partial<PageHooks> = {
			loadSettings: (page) => calls.push(`loadSettings settingsLoaded=${page.settings.loaded} logs=${page.log.entries.length}`),
			runDependencyCheck: (page) => calls.push(`runDependencyCheck log=${page.log.entries.at(-1)?.message}`),
			restoreOutputFolder: () => calls.push('restoreOutputFolder'),
			restoreWindowState: () => calls.push('restoreWindowState')
		};
		state = makePage({ commands: fakeCommands(calls).commands, hooks, clock: fixedClock });
		state.start();
		expect(calls).toEqual([
			'loadSettings settingsLoaded=false logs=0',
			'runDependencyCheck log=界面已初始化',
			'restoreOutputFolder',
			'appVersion',
			'onDragDrop',
			'onDragEnter',
			'onDragLeave',
			'restoreWindowState'
		]);
		expect(state.settings.loaded).toBe(true);
		expect(state.log.entries).toEqual([{ id: state.log.entries[0].id, time: '09:05:03', level: 'info', message: '界面已初始化' }]);
	});

	it('a page the shell loaded again says so after the start line', () => {
		const warnings: unknown[][] = [];
		const state = makePage({
			commands: fakeCommands().commands,
			clock: fixedClock,
			reloaded: true,
			console: { error: () => {}, warn: (...values) => warnings.push(values) }
		});
		state.start();
		expect(state.log.entries.map((entry) => [entry.level, entry.message])).toEqual([
			['info', '界面已初始化'],
			['warn', PAGE_RELOADED_TEXT]
		]);
		expect(warnings).toEqual([[PAGE_RELOADED_TEXT]]);
		expect(PAGE_RELOADED_TEXT).toBe('界面已重新加载：显示进程意外结束，此前进行中的任务结果不再显示');
	});

	it('only the shell\'s reload address counts as reloaded', () => {
		const cases: [string | undefined, boolean][] = [
			['?reloaded=1', true],
			['?x=2&reloaded=1', true],
			['', false],
			[undefined, false],
			['?reloaded=0', false],
			['?reloaded', false]
		];
		for (const [search, reloaded] of cases) expect(pageAddressSaysReloaded(search), String(search)).toBe(reloaded);
	});

	it('goes on when a step throws or a subscription is refused', async () => {
		const warnings: unknown[][] = [];
		const calls: string[] = [];
		const { commands } = fakeCommands(calls, {
			onDragEnter: () => Promise.reject('not allowed'),
			onDragLeave: () => {
				throw new Error('bridge gone');
			}
		});
		const state = makePage({
			commands,
			console: { error: () => {}, warn: (...values) => warnings.push(values) },
			hooks: {
				loadSettings: () => {
					throw new Error('storage refused');
				},
				restoreWindowState: () => calls.push('restoreWindowState')
			}
		});
		state.start();
		await settle();
		expect(state.settings.loaded).toBe(true);
		expect(calls).toContain('restoreWindowState');
		expect(warnings.map((w) => w[0])).toEqual(['settings load failed']);
		expect(state.log.entries.map((entry) => entry.message)).toEqual(['界面已初始化']);
	});

	it('teardown ends every subscription, also one that arrives after it', async () => {
		const late = deferred<Unlisten>();
		const ended: string[] = [];
		const { commands, unlistened } = fakeCommands([], { onDragLeave: () => late.promise });
		const state = makePage({
			commands,
			hooks: { restoreWindowState: (_page, keep) => keep(() => ended.push('resize')) }
		});
		state.start();
		await settle();
		state.stop();
		expect([...unlistened, ...ended]).toEqual(['drop', 'enter', 'resize']);
		late.resolve(() => ended.push('leave'));
		await settle();
		expect(ended).toEqual(['resize', 'leave']);
	});
});

describe('the run log', () => {
	it('keeps the newest 300 entries, each with a distinct id', () => {
		const state = makePage({ commands: fakeCommands().commands, clock: fixedClock });
		for (let i = 1; i <= 301; i++) state.log.append(i % 3 === 0 ? 'warn' : 'info', `entry ${i}`);
		expect(state.log.entries).toHaveLength(300);
		expect(state.log.entries[0].message).toBe('entry 2');
		expect(state.log.entries.at(-1)).toMatchObject({ time: '09:05:03', level: 'info', message: 'entry 301' });
		expect(new Set(state.log.entries.map((entry) => entry.id)).size).toBe(300);
	});

	it('scrolls the shown list to its end once the view has drawn the entry, and nothing while folded', async () => {
		const drawn = deferred<void>();
		const state = makePage({ commands: fakeCommands().commands, afterRender: () => drawn.promise });
		const list = { scrollTop: 0, scrollHeight: 480 } as HTMLElement;
		state.log.listElement = list;
		state.log.append('info', 'a');
		expect(list.scrollTop).toBe(0);
		drawn.resolve();
		await settle();
		expect(list.scrollTop).toBe(480);

		const folded = makePage({ commands: fakeCommands().commands, afterRender: async () => {} });
		folded.log.append('info', 'b');
		await settle();
		expect(folded.log.listElement).toBe(null);
	});
});

describe('import through the page', () => {
	it('a shell drop fills the pools and the queue with the very same records', async () => {
		const { commands, handlers } = fakeCommands();
		const state = makePage({ commands, clock: fixedClock });
		state.start();
		await settle();
		handlers.enter!();
		expect(state.imports.drag.isDragging).toBe(true);
		handlers.drop!({ paths: ['/m/Talk 01.mp4', '/m/Talk 01.png', '/m/notes.txt'] });
		await settle();
		expect(state.imports.drag.isDragging).toBe(false);
		expect(state.queue.tasks).toHaveLength(1);
		const [row] = state.queue.tasks;
		expect(row.video).toBe(state.queue.videos[0]);
		expect(row.image).toBe(state.queue.images[0]);
		expect(row.video.metadata).toEqual({ width: 640, height: 360, fps: 25, duration: 2.25 });
		expect(row.outputPath).toBe('/m/Talk 01_covered.mp4');
		expect(findTask(state.queue.tasks, row.id)).toBe(row);
		expect(state.log.entries.map((entry) => [entry.level, entry.message])).toEqual([
			['info', '界面已初始化'],
			['info', '准备导入 3 项路径'],
			['info', '导入素材：图片 +1，视频 +1'],
			['warn', '忽略 1 项重复或不支持文件'],
			['info', '自动配对完成：可处理 1 项，阻塞 0 项']
		]);
		expect([state.queue.processableCount, state.queue.selectedProcessableCount, state.queue.blockedCount]).toEqual([1, 1, 0]);
		// an alias given through the pool shows in the row: one record, not a copy
		state.queue.videos[0].alias = 'Intro';
		expect(state.queue.tasks[0].video.alias).toBe('Intro');
	});

	it('a shell drop the guard holds back does not import', async () => {
		const { commands, handlers } = fakeCommands();
		let now = Date.UTC(2025, 2, 20, 8);
		const state = makePage({ commands, clock: { now: () => now, date: () => new Date(now) } });
		state.start();
		await settle();
		const event = {
			dataTransfer: { files: [], getData: () => '/m/a.mp4', dropEffect: 'none' },
			preventDefault() {},
			stopPropagation() {}
		};
		await onQueueDrop(state.imports, event);
		now += 499;
		handlers.drop!({ paths: ['/m/a.mp4'] });
		await settle();
		expect(state.log.entries.filter((entry) => entry.message.startsWith('准备导入'))).toHaveLength(1);
		expect(state.imports.drag.lastNativeDropAt).toBe(now);
	});

	it('the header box and the selection buttons tick only processable rows', async () => {
		const { commands } = fakeCommands();
		const state = makePage({ commands });
		await importPaths(state.imports, ['/m/a.mp4', '/m/a.png', '/m/b.mp4']);
		expect(state.queue.tasks.map((t) => [t.image?.path ?? null, t.selected])).toEqual([
			['/m/a.png', true],
			[null, false]
		]);
		expect(state.queue.headerTicked).toBe(true);
		toggleHeaderTick(state.queue, state.queue);
		expect(state.queue.selectedProcessableCount).toBe(0);
		expect(state.queue.headerTicked).toBe(false);
		selectTasks(state.queue, 'all');
		expect(state.queue.tasks.map((t) => t.selected)).toEqual([true, false]);
		invertSelection(state.queue);
		expect(state.queue.tasks.map((t) => t.selected)).toEqual([false, false]);
	});
});

describe('output paths never name a file the page holds', () => {
	it.each([
		['template "{video}" meeting a source that is already an .mp4', { fileNameRule: 'template', fileNameTemplate: '{video}' }, ['/m/Talk.mp4', '/m/Talk.png'], '/m/Talk_2.mp4'],
		['a suffix of blanks', { fileNameSuffix: '   ' }, ['/m/Talk.mp4', '/m/Talk.png'], '/m/Talk_2.mp4'],
		['a suffix "."', { fileNameSuffix: '.' }, ['/m/Talk.mp4', '/m/Talk.png'], '/m/Talk_2.mp4'],
		[
			'image_video meeting an imported image_b.mkv (HiRes alone, no cover)',
			{ fileNameRule: 'image_video', enableCoverProcessing: false, enableHiresProcessing: true },
			['/m/b.mkv', '/m/image_b.mkv'],
			'/m/image_b_2.mkv'
		],
		['a re-imported earlier output', {}, ['/m/Talk.mp4', '/m/Talk.png', '/m/Talk_covered.mp4'], '/m/Talk_covered_2.mp4']
	] as const)('%s', async (_what, settings, paths, expected) => {
		const state = makePage({ commands: fakeCommands().commands, clock: fixedClock });
		Object.assign(state.settings.values, settings);
		await importPaths(state.imports, paths);
		expect(state.queue.tasks[0].outputPath).toBe(expected);
		const sources = new Set([...state.queue.images, ...state.queue.videos].map((item) => item.path));
		expect(state.queue.tasks.some((task) => sources.has(task.outputPath))).toBe(false);
	});

	it('a finished row is named again while the file it wrote stays its own; a re-run writes only new names', async () => {
		const rendered: string[] = [];
		const renderVideo: PageCommands['renderVideo'] = async (args) => {
			rendered.push(args.outputPath);
			return { success: true, message: '渲染成功', output_path: args.outputPath };
		};
		const state = makePage({ commands: fakeCommands([], { renderVideo }).commands, clock: fixedClock });
		state.settings.values.fileNameRule = 'template';
		state.settings.values.fileNameTemplate = 'clip';
		await importPaths(state.imports, ['/m/Talk 01.mp4', '/m/Talk 01.png']);
		await runBatch(state.batch);
		expect(rendered).toEqual(['/m/clip.mp4']);
		await importPaths(state.imports, ['/m/Intro.mp4', '/m/Intro.png']);
		// the new video now stands ahead of the finished row
		state.queue.videos = [...state.queue.videos].reverse();
		rebuildQueue(state.queue, new Set(), new Set());
		expect(state.queue.tasks.map((task) => [task.video.path, task.status, task.outputPath])).toEqual([
			['/m/Intro.mp4', 'pending', '/m/clip_2.mp4'],
			['/m/Talk 01.mp4', 'done', '/m/clip.mp4']
		]);
		state.settings.values.fileNameTemplate = 'clip_B2';
		state.queue.assignOutputPaths();
		expect(state.queue.tasks.map((task) => [task.status, task.outputPath])).toEqual([
			['pending', '/m/clip_B2.mp4'],
			['done', '/m/clip_B2_2.mp4']
		]);
		selectTasks(state.queue, 'all');
		await runBatch(state.batch);
		expect(rendered).toEqual(['/m/clip.mp4', '/m/clip_B2.mp4', '/m/clip_B2_2.mp4']);
		// back to the first name: the row that wrote clip.mp4 takes it again, no other row may
		state.settings.values.fileNameTemplate = 'clip';
		state.queue.assignOutputPaths();
		expect(state.queue.tasks.map((task) => task.outputPath)).toEqual(['/m/clip_2.mp4', '/m/clip.mp4']);
	});
});

