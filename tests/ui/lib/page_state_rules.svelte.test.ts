// The page state as the browser runs it (Svelte's client runtime, where effects run): the standing
// rules that follow the switches (rows re-evaluated), every stored value (saved) and the naming
// inputs (output paths), and the start-up steps wired to storage, the tools check, the folder
// restore and the window size.
import { afterEach, describe, expect, it } from 'vitest';
import { flushSync } from 'svelte';
import type { PageState } from '../../../ui/src/lib/page_state.svelte';
import { runBatch } from '../../../ui/src/lib/batch_run';
import { openExternalLink } from '../../../ui/src/lib/external_link';
import { importPaths } from '../../../ui/src/lib/media_import';
import { browseOutputFolder } from '../../../ui/src/lib/output_folder';
import { isTaskProcessable } from '../../../ui/src/lib/queue';
import { SETTINGS_STORAGE_KEY } from '../../../ui/src/lib/settings_store';
import { WINDOW_STATE_STORAGE_KEY } from '../../../ui/src/lib/window_state';
import { toggleSection } from '../../../ui/src/lib/settings_controls';
import type { PageSettings } from '../../../ui/src/lib/model';
import { fakeCommands, fixedClock as clock, makePage, manualTimers, memoryStorage, type MemoryStorage } from './page_state_fakes';
import { deferred, settle } from './scripted_bridge';
import { DEFAULT_SETTINGS_TEXT as DEFAULT_TEXT } from './stored_defaults';

const pages: PageState[] = [];
afterEach(() => {
	for (const page of pages.splice(0)) page.stop();
});

// A started page over stand-ins, its first rule runs done.
function started(options: { storage?: MemoryStorage; calls?: string[]; commands?: ReturnType<typeof fakeCommands>['commands'] } = {}) {
	const storage = options.storage ?? memoryStorage();
	const page = makePage({ storage, clock, commands: options.commands ?? fakeCommands(options.calls).commands });
	pages.push(page);
	page.start();
	flushSync();
	return { page, storage };
}

const storedTexts = (storage: MemoryStorage) =>
	storage.writes.filter(([key]) => key === SETTINGS_STORAGE_KEY).map(([, text]) => text);
const stored = (storage: MemoryStorage) => JSON.parse(storage.items.get(SETTINGS_STORAGE_KEY) ?? 'null');

async function withRows(page: PageState, paths: string[]) {
	await importPaths(page.imports, paths);
	flushSync();
}

describe('every stored value is saved, once per step, never before the load', () => {
	it('with nothing stored the start writes the start values once, byte for byte', () => {
		const { storage } = started();
		expect(storedTexts(storage)).toEqual([DEFAULT_TEXT]);
	});

	it('stored values come back and are written back as they were loaded, not as start values', () => {
		const storage = memoryStorage({
			[SETTINGS_STORAGE_KEY]: JSON.stringify({ crf: 30, mode: 'hardcut', coverDuration: 0, isLogCollapsed: true })
		});
		const { page } = started({ storage });
		expect([page.settings.values.crf, page.settings.values.mode, page.settings.values.coverDuration, page.settings.values.isLogCollapsed]).toEqual([30, 'hardcut', 3, true]);
		expect(storedTexts(storage)).toHaveLength(1);
		expect(stored(storage)).toMatchObject({ crf: 30, mode: 'hardcut', coverDuration: 3, isLogCollapsed: true });
	});

	it.each<[string, (page: PageState) => void, Partial<PageSettings>]>([
		['a switch', (page) => (page.settings.values.enableHiresProcessing = true), { enableHiresProcessing: true }],
		['a select', (page) => (page.settings.values.mode = 'hardcut'), { mode: 'hardcut' }],
		['an emptied number field', (page) => (page.settings.values.coverDuration = null), { coverDuration: null }],
		['a keystroke in the suffix', (page) => (page.settings.values.fileNameSuffix = '_x'), { fileNameSuffix: '_x' }],
		['a card folded', (page) => (page.settings.values.sectionCollapsed = toggleSection(page.settings.values.sectionCollapsed, 'source')), {
			sectionCollapsed: { source: true, pipeline: false, output: true, filename: true, advanced: true }
		}],
		['the log folded', (page) => (page.settings.values.isLogCollapsed = true), { isLogCollapsed: true }],
		['mode and folder set in one step', (page) => {
			page.settings.values.outputDirMode = 'custom';
			page.settings.values.outputDirectory = '/out';
		}, { outputDirMode: 'custom', outputDirectory: '/out' }]
	])('%s: one more write holding the change', (_what, change, expected) => {
		const { page, storage } = started();
		change(page);
		flushSync();
		expect(storedTexts(storage)).toHaveLength(2);
		expect(stored(storage)).toMatchObject(expected);
	});

	it('a value set to what it holds, and state that is not stored, write nothing', () => {
		const { page, storage } = started();
		page.settings.values.mode = 'crossfade';
		page.queue.pickerFilter = 'abc';
		page.queue.progressPercent = 40;
		flushSync();
		expect(storedTexts(storage)).toHaveLength(1);
	});

	it('a failing save is told once in the log as a warning, and again only after a save succeeded', () => {
		const storage = memoryStorage();
		storage.failWrites = true;
		const { page } = started({ storage });
		page.settings.values.crf = 20;
		flushSync();
		const warnings = () => page.log.entries.filter((entry) => entry.level === 'warn').map((entry) => entry.message);
		expect(warnings()).toHaveLength(1);
		expect(warnings()[0]).toMatch(/^设置保存失败，本次更改在重启后不会保留：/);
		storage.failWrites = false;
		page.settings.values.crf = 21;
		flushSync();
		expect(stored(storage)).toMatchObject({ crf: 21 });
		storage.failWrites = true;
		page.settings.values.crf = 22;
		flushSync();
		expect(warnings()).toHaveLength(2);
	});

	it('a stored "__proto__" card key stays plain data through load, folding and saving', () => {
		const storage = memoryStorage({
			[SETTINGS_STORAGE_KEY]: '{"sectionCollapsed":{"output":false,"__proto__":true,"mine":false}}'
		});
		const { page } = started({ storage });
		expect(Object.getPrototypeOf(page.settings.values.sectionCollapsed)).toBe(Object.prototype);
		expect(Object.keys(page.settings.values.sectionCollapsed)).toEqual(['source', 'pipeline', 'output', 'filename', 'advanced', '__proto__', 'mine']);
		page.settings.values.sectionCollapsed = toggleSection(page.settings.values.sectionCollapsed, 'filename');
		flushSync();
		const text = storage.items.get(SETTINGS_STORAGE_KEY)!;
		expect(text).toContain(
			'"sectionCollapsed":{"source":false,"pipeline":false,"output":false,"filename":false,"advanced":true,"__proto__":true,"mine":false}'
		);
		expect(Object.getPrototypeOf(page.settings.values.sectionCollapsed)).toBe(Object.prototype);
		expect(({} as Record<string, unknown>).mine).toBeUndefined();
	});
});

describe('a processing switch re-evaluates every row; other settings leave them', () => {
	async function finishedRow() {
		const { page, storage } = started();
		await withRows(page, ['/m/Talk.mp4', '/m/Talk.png', '/m/Solo.mp4']);
		const [row] = page.queue.tasks;
		row.status = 'done';
		row.selected = false;
		row.errorMsg = '';
		return { page, storage, row };
	}

	it.each<[string, (page: PageState) => void]>([
		['the cover switch', (page) => (page.settings.values.enableCoverProcessing = false)],
		['the HiRes switch', (page) => (page.settings.values.enableHiresProcessing = true)],
		['the upsample option', (page) => (page.settings.values.hiresForceUpsample = true)]
	])('%s: a finished row is pending and ticked again', async (_what, change) => {
		const { page, row } = await finishedRow();
		change(page);
		flushSync();
		expect([row.status, row.selected]).toEqual(isTaskProcessable(row, page.settings.values) ? ['pending', true] : ['pending', false]);
	});

	it('HiRes on gives every processable row a Matroska path; a row without image becomes processable alone', async () => {
		const { page } = started();
		await withRows(page, ['/m/Talk.mp4', '/m/Talk.png', '/m/Solo.mp4']);
		expect(page.queue.tasks.map((task) => [task.outputPath, task.selected])).toEqual([
			['/m/Talk_covered.mp4', true],
			['', false]
		]);
		page.settings.values.enableCoverProcessing = false;
		page.settings.values.enableHiresProcessing = true;
		flushSync();
		expect(page.queue.tasks.map((task) => [task.outputPath, task.selected])).toEqual([
			['/m/Talk_covered.mkv', true],
			['/m/Solo_covered.mkv', true]
		]);
	});

	it.each<[string, (page: PageState) => void]>([
		['the mode', (page) => (page.settings.values.mode = 'hardcut')],
		['the cover duration', (page) => (page.settings.values.coverDuration = 5)],
		['the quality', (page) => (page.settings.values.crf = 30)],
		['the strategy', (page) => (page.settings.values.renderStrategy = 'full_reencode')]
	])('%s: saved, rows and paths untouched', async (_what, change) => {
		const { page, storage, row } = await finishedRow();
		const writes = storedTexts(storage).length;
		row.outputPath = '/m/kept by hand.mp4';
		change(page);
		flushSync();
		expect([row.status, row.outputPath]).toEqual(['done', '/m/kept by hand.mp4']);
		expect(storedTexts(storage)).toHaveLength(writes + 1);
	});
});

describe('the folder mode, naming rule, suffix and template reassign the output paths', () => {
	it.each<[string, (page: PageState) => void, string]>([
		['a suffix keystroke', (page) => (page.settings.values.fileNameSuffix = '_v2'), '/m/Talk_v2.mp4'],
		['the rule', (page) => (page.settings.values.fileNameRule = 'image_video'), '/m/Talk_Talk.mp4'],
		['a template keystroke', (page) => {
			page.settings.values.fileNameRule = 'template';
			page.settings.values.fileNameTemplate = '{video}_{date}';
		}, '/m/Talk_20250320.mp4'],
		['the folder mode with a folder held', (page) => {
			page.settings.values.outputDirectory = '/out';
			page.settings.values.outputDirMode = 'custom';
		}, '/out/Talk_covered.mp4']
	])('%s', async (_what, change, expected) => {
		const { page } = started();
		await withRows(page, ['/m/Talk.mp4', '/m/Talk.png']);
		page.queue.tasks[0].outputPath = 'stale';
		change(page);
		flushSync();
		expect(page.queue.tasks[0].outputPath).toBe(expected);
	});
});

describe('start-up steps wired to the native side', () => {
	it('the tools check decides readiness and logs its answer', async () => {
		const answer = deferred<{ ffmpeg_available: boolean; ffprobe_available: boolean; message: string }>();
		const { page } = started({ commands: fakeCommands([], { checkDependencies: () => answer.promise }).commands });
		expect(page.batch.dependenciesReady).toBe(true);
		answer.resolve({ ffmpeg_available: false, ffprobe_available: false, message: '依赖准备失败：x' });
		await settle();
		expect(page.batch.dependenciesReady).toBe(false);
		expect(page.batch.blockerText).toBe('依赖异常，请先修复 ffmpeg / ffprobe');
		expect(page.log.entries.at(-1)).toMatchObject({ level: 'error', message: '依赖准备失败：x' });
	});

	it.each([
		{ stored: null, last: '/auth/last', mode: 'custom', folder: '/auth/last', logged: '已恢复授权输出目录：/auth/last' },
		{ stored: { outputDirMode: 'source' }, last: '/auth/last', mode: 'source', folder: '', logged: null },
		{ stored: { outputDirMode: 'custom', outputDirectory: '/mine' }, last: '/auth/last', mode: 'custom', folder: '/mine', logged: null },
		{ stored: { outputDirMode: 'custom', outputDirectory: '  ' }, last: '/auth/last', mode: 'custom', folder: '/auth/last', logged: '已恢复授权输出目录：/auth/last' },
		{ stored: null, last: null, mode: 'source', folder: '', logged: null }
	])('the folder restore with stored $stored and last folder $last', async ({ stored: choice, last, mode, folder, logged }) => {
		const storage = memoryStorage(choice ? { [SETTINGS_STORAGE_KEY]: JSON.stringify(choice) } : {});
		const commands = fakeCommands([], {
			getOutputAuthorization: async () => ({
				success: true,
				message: 'ok',
				authorized_directories: last ? [last] : [],
				last_selected_directory: last
			})
		}).commands;
		const { page } = started({ storage, commands });
		await withRows(page, ['/m/Talk.mp4', '/m/Talk.png']);
		await settle();
		flushSync();
		expect([page.settings.values.outputDirMode, page.settings.values.outputDirectory]).toEqual([mode, folder]);
		expect(page.queue.tasks[0].outputPath).toBe(`${mode === 'custom' ? folder : '/m'}/Talk_covered.mp4`);
		const restoreLines = page.log.entries.filter((entry) => entry.message.startsWith('已恢复授权输出目录'));
		expect(restoreLines.map((entry) => entry.message)).toEqual(logged ? [logged] : []);
		expect(stored(storage)).toMatchObject({ outputDirMode: mode, outputDirectory: folder });
	});

	it('the folder choice authorizes, sets mode and folder in one step and renames the rows', async () => {
		const dialogs: unknown[] = [];
		const commands = fakeCommands([], {
			openDialog: async (options) => {
				dialogs.push(options);
				return '/picked ';
			},
			authorizeOutputDirectory: async (path) => ({ success: true, message: 'ok', authorized_path: `/real${path.trim()}` })
		}).commands;
		const { page, storage } = started({ commands });
		await withRows(page, ['/m/Talk.mp4', '/m/Talk.png']);
		const writes = storedTexts(storage).length;
		await browseOutputFolder(page.outputFolder);
		flushSync();
		expect(dialogs).toEqual([{ directory: true, multiple: false }]);
		expect(page.queue.tasks[0].outputPath).toBe('/real/picked/Talk_covered.mp4');
		expect(storedTexts(storage)).toHaveLength(writes + 1);
		expect(page.log.entries.at(-1)?.message).toBe('输出目录已授权：/real/picked');
	});

	it('the window restore sizes the window from storage and its resize subscription ends with the page', async () => {
		const calls: string[] = [];
		const storage = memoryStorage({ [WINDOW_STATE_STORAGE_KEY]: '{"width":1000,"height":600,"maximized":false}' });
		const sizes: unknown[] = [];
		const { commands, unlistened } = fakeCommands(calls, {
			unmaximizeWindow: async () => void calls.push('unmaximizeWindow'),
			setWindowSize: async (size) => void sizes.push(size)
		});
		const page = makePage({ storage, commands, timers: manualTimers() });
		page.start();
		await settle();
		expect(sizes).toEqual([{ width: 1100, height: 700 }]);
		expect(calls.indexOf('unmaximizeWindow')).toBeLessThan(calls.indexOf('onWindowResize'));
		page.stop();
		expect(unlistened).toContain('resize');
	});

	it('the credit link falls back to a browser window without opener when the shell refuses', async () => {
		const opened: unknown[][] = [];
		const warned: unknown[] = [];
		const page = makePage({
			commands: fakeCommands([], { openUrl: () => Promise.reject('not allowed') }).commands,
			openWindow: (...args) => opened.push(args),
			console: { error: () => {}, warn: (message) => warned.push(message) }
		});
		await openExternalLink(page.window, 'https://example.org/');
		expect(opened).toEqual([['https://example.org/', '_blank', 'noopener,noreferrer']]);
		expect(warned).toEqual(['open external link failed']);
	});
});

describe('the batch through the page', () => {
	it('runs the ticked rows with the settings of the moment and ends with the summary', async () => {
		const sent: unknown[] = [];
		const commands = fakeCommands([], {
			renderVideo: async (args) => {
				sent.push(args);
				return { success: true, message: '渲染成功', output_path: args.outputPath };
			}
		}).commands;
		const { page } = started({ commands });
		await withRows(page, ['/m/A.mp4', '/m/A.png', '/m/B.mp4', '/m/B.png']);
		page.settings.values.crf = 23.5;
		page.settings.values.isLogCollapsed = true;
		const run = runBatch(page.batch);
		expect([page.batch.isProcessing, page.settings.values.isLogCollapsed, page.batch.blockerText]).toEqual([true, false, '正在处理中']);
		await run;
		flushSync();
		expect(sent).toEqual([
			expect.objectContaining({ imagePath: '/m/A.png', outputPath: '/m/A_covered.mp4', crf: 24 }),
			expect.objectContaining({ imagePath: '/m/B.png', outputPath: '/m/B_covered.mp4', crf: 24 })
		]);
		expect(page.queue.tasks.map((task) => [task.status, task.selected])).toEqual([
			['done', false],
			['done', false]
		]);
		expect([page.queue.progressPercent, page.queue.doneCount, page.batch.isProcessing]).toEqual([100, 2, false]);
		expect(page.log.entries.at(-1)).toMatchObject({ level: 'info', message: '完成: 2 成功, 0 失败' });
	});
});
