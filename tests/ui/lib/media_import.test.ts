import { describe, expect, it } from 'vitest';
import {
	DROP_GUARD_MS,
	MEDIA_DIALOG_OPTIONS,
	collectDroppedPaths,
	importFromDialog,
	importPaths,
	mediaKindOf,
	metaLine,
	normalizeImportPath,
	onQueueDragEnter,
	onQueueDragLeave,
	onQueueDragOver,
	onQueueDrop,
	onShellDragEnter,
	onShellDragLeave,
	onShellDrop,
	type DragEventLike,
	type DropContext,
	type ImportContext
} from '../../../ui/src/lib/media_import';
import type { ProbeVideoResult } from '../../../ui/src/lib/commands';
import type { LogLevel, MediaItem, VideoMetadata } from '../../../ui/src/lib/model';
import { deferred } from './scripted_bridge';

const META: VideoMetadata = { width: 1920, height: 1080, fps: 30, duration: 12.34 };

// A page stand-in that records what the import does.
function fakePage(options: { probe?: (path: string) => Promise<ProbeVideoResult>; dialog?: () => Promise<unknown> } = {}) {
	const page = {
		images: [] as MediaItem[],
		videos: [] as MediaItem[],
		logs: [] as Array<[LogLevel, string]>,
		probes: [] as string[],
		rebuilds: [] as Array<[string[], string[]]>,
		consoleErrors: [] as unknown[][],
		dialogOptions: [] as unknown[],
		outstanding: 0,
		mostOutstanding: 0
	};
	const probe = options.probe ?? (async () => ({ success: true, metadata: META, error: null }));
	const context: ImportContext = {
		pools: {
			get images() {
				return page.images;
			},
			get videos() {
				return page.videos;
			},
			appendMedia: (images, videos) => {
				page.images = [...page.images, ...images];
				page.videos = [...page.videos, ...videos];
			}
		},
		commands: {
			probeVideo: async (path) => {
				page.probes.push(path);
				page.outstanding += 1;
				page.mostOutstanding = Math.max(page.mostOutstanding, page.outstanding);
				try {
					return await probe(path);
				} finally {
					page.outstanding -= 1;
				}
			},
			openDialog: async (dialogOptions) => {
				page.dialogOptions.push(dialogOptions);
				return options.dialog ? options.dialog() : null;
			}
		},
		console: { error: (...values) => page.consoleErrors.push(values) },
		createItem: (fields) => ({ ...fields }),
		appendLog: (level, message) => page.logs.push([level, message]),
		rebuildQueue: (images, videos) => page.rebuilds.push([[...images], [...videos]])
	};
	return { page, context };
}

describe('mediaKindOf', () => {
	it.each([
		['C:\\clips\\a.MP4', 'video'],
		['/x/a.flv', 'video'],
		['/x/a.m4v', 'video'],
		['/x/a.webm', 'video'],
		['/x/cover.JPEG', 'image'],
		['/x/cover.gif', 'image'],
		['notes.txt', null],
		['clip.mp4.txt', null],
		['C:\\a.b\\clip', null],
		['/x/clip.', null],
		['mp4', 'video'],
		['', null]
	])('%j is %j', (path, kind) => {
		expect(mediaKindOf(path)).toBe(kind);
	});
});

describe('normalizeImportPath', () => {
	it.each([
		['  /x/a.mp4  ', '/x/a.mp4'],
		['   ', null],
		['file:///C:/clips/a%20b.mp4', '/C:/clips/a b.mp4'],
		['file://C:/clips/a.mp4', 'C:/clips/a.mp4'],
		['file:///C:/clips/100%.mp4', '/C:/clips/100%.mp4'],
		['file:///tmp/%E5%B0%81%E9%9D%A2.png', '/tmp/封面.png'],
		['file:///tmp/%FF.png', '/tmp/%FF.png'],
		['file:///tmp/a+b.mp4', '/tmp/a+b.mp4'],
		['FILE:///tmp/a.mp4', 'FILE:///tmp/a.mp4'],
		[{ path: ' /x/b.mov ' }, '/x/b.mov'],
		[{ path: 5 }, null],
		[{}, null],
		[null, null],
		[undefined, null],
		[42, null]
	])('%j gives %j', (entry, path) => {
		expect(normalizeImportPath(entry)).toBe(path);
	});
});

function dragEvent(files: unknown[] | null, uriList: string | null) {
	const calls: string[] = [];
	const event: DragEventLike & { calls: string[] } = {
		calls,
		dataTransfer:
			files === null && uriList === null
				? null
				: {
						files: files ?? [],
						getData: (format: string) => (format === 'text/uri-list' ? (uriList ?? '') : ''),
						dropEffect: 'none'
					},
		preventDefault: () => calls.push('preventDefault'),
		stopPropagation: () => calls.push('stopPropagation')
	};
	return event;
}

describe('collectDroppedPaths', () => {
	it('reads file objects first, then the URI list, each path once', () => {
		const event = dragEvent(
			[{ path: '/x/a.mp4' }, { name: 'no path' }, { path: '/x/b.png' }],
			'# comment\r\nfile:///x/c%20d.mp4\r\n\r\n/x/a.mp4\n  file:///x/b.png  '
		);
		expect(collectDroppedPaths(event)).toEqual(['/x/a.mp4', '/x/b.png', '/x/c d.mp4']);
	});

	it('a URI list of a comment, an address and an empty line gives the one path', () => {
		expect(collectDroppedPaths(dragEvent([], '#c\r\nfile:///C:/clips/a%20b.mp4\r\n'))).toEqual(['/C:/clips/a b.mp4']);
	});

	it('an event without drag data gives nothing', () => {
		expect(collectDroppedPaths(dragEvent(null, null))).toEqual([]);
	});
});

describe('metaLine', () => {
	it.each([
		[undefined, '.mp4'],
		[{ width: 1920, height: 1080, fps: 30, duration: 3 }, '.mp4 · 1920×1080 · 3.0s'],
		[{ width: 640, height: 360, fps: 25, duration: 2.25 }, '.mp4 · 640×360 · 2.3s'],
		[{ width: 640, height: 360, fps: 25, duration: 59.95 }, '.mp4 · 640×360 · 60.0s'],
		[{ width: 640, height: 360, fps: 25, duration: 12.34 }, '.mp4 · 640×360 · 12.3s']
	])('metadata %j reads %j', (metadata, line) => {
		expect(metaLine({ path: 'C:\\clips\\a.MP4', name: 'a', alias: '', type: 'video', metadata })).toBe(line);
	});
});

describe('importPaths', () => {
	it('appends new records in path order, probes each new video and rebuilds with the new paths', async () => {
		const { page, context } = fakePage();
		await importPaths(context, ['C:\\clips\\a.MP4', '/i/a.png', 'c:\\clips\\A.mp4', '/i/b.jpg']);
		expect(page.images.map((i) => [i.path, i.name, i.alias, i.type])).toEqual([
			['/i/a.png', 'a', '', 'image'],
			['/i/b.jpg', 'b', '', 'image']
		]);
		expect(page.videos.map((v) => v.path)).toEqual(['C:\\clips\\a.MP4', 'c:\\clips\\A.mp4']);
		expect(page.videos.every((v) => v.metadata === META)).toBe(true);
		expect(page.logs).toEqual([
			['info', '准备导入 4 项路径'],
			['info', '导入素材：图片 +2，视频 +2']
		]);
		expect(page.rebuilds).toEqual([[['/i/a.png', '/i/b.jpg'], ['C:\\clips\\a.MP4', 'c:\\clips\\A.mp4']]]);
	});

	it('counts the same path twice in one list as one skip', async () => {
		const { page, context } = fakePage();
		await importPaths(context, ['/v/a.mp4', '/v/a.mp4']);
		expect(page.videos).toHaveLength(1);
		expect(page.logs).toEqual([
			['info', '准备导入 2 项路径'],
			['info', '导入素材：图片 +0，视频 +1'],
			['warn', '忽略 1 项重复或不支持文件']
		]);
	});

	it('two known paths again: no probe and no rebuild', async () => {
		const { page, context } = fakePage();
		await importPaths(context, ['/v/a.mp4', '/i/a.png']);
		page.logs = [];
		page.probes = [];
		await importPaths(context, ['/v/a.mp4', '/i/a.png']);
		expect(page.logs).toEqual([
			['info', '准备导入 2 项路径'],
			['warn', '未识别到可导入的图片/视频文件'],
			['warn', '未导入新文件：2 项重复或不支持']
		]);
		expect(page.probes).toEqual([]);
		expect(page.rebuilds).toHaveLength(1);
	});

	it('an empty path list logs only the count and the warning', async () => {
		const { page, context } = fakePage();
		await importPaths(context, []);
		expect(page.logs).toEqual([
			['info', '准备导入 0 项路径'],
			['warn', '未识别到可导入的图片/视频文件']
		]);
		expect(page.rebuilds).toEqual([]);
	});

	it('skips and counts unsupported paths', async () => {
		const { page, context } = fakePage();
		await importPaths(context, ['notes.txt', 'clip.mp4.txt', 'C:\\a.b\\clip', '/x/clip.', '/x/ok.flv']);
		expect(page.videos.map((v) => v.path)).toEqual(['/x/ok.flv']);
		expect(page.logs.at(-1)).toEqual(['warn', '忽略 4 项重复或不支持文件']);
	});

	it('probes strictly one at a time, in pool order, and rebuilds only after the last answer', async () => {
		const answers = new Map<string, ReturnType<typeof deferred<ProbeVideoResult>>>();
		const { page, context } = fakePage({
			probe: (path) => {
				const answer = deferred<ProbeVideoResult>();
				answers.set(path, answer);
				return answer.promise;
			}
		});
		const done = importPaths(context, ['/v/1.mp4', '/v/2.mp4', '/v/3.mp4']);
		const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
		for (const path of ['/v/1.mp4', '/v/2.mp4', '/v/3.mp4']) {
			await settle();
			expect(page.probes.at(-1)).toBe(path);
			expect(page.rebuilds).toEqual([]);
			answers.get(path)!.resolve({ success: true, metadata: META, error: null });
		}
		await done;
		expect(page.mostOutstanding).toBe(1);
		expect(page.probes).toEqual(['/v/1.mp4', '/v/2.mp4', '/v/3.mp4']);
		expect(page.rebuilds).toHaveLength(1);
	});

	it('logs a failed and a rejected probe and probes them again with the next import that adds a file', async () => {
		let round = 0;
		const { page, context } = fakePage({
			probe: async (path) => {
				if (round > 0) return { success: true, metadata: META, error: null };
				if (path === '/v/bad.mp4') return { success: false, metadata: null, error: 'FFmpeg execution failed: x' };
				if (path === '/v/none.mp4') return { success: false, metadata: null, error: null };
				if (path === '/v/meta-less.mp4') return { success: true, metadata: null, error: null };
				throw 'bridge gone';
			}
		});
		await importPaths(context, ['/v/bad.mp4', '/v/none.mp4', '/v/meta-less.mp4', '/v/throws.mp4']);
		expect(page.logs.slice(2)).toEqual([
			['warn', '视频探测失败：bad（FFmpeg execution failed: x）'],
			['warn', '视频探测失败：none（未知错误）'],
			['warn', '视频探测失败：meta-less（未知错误）'],
			['warn', '视频探测异常：throws（bridge gone）']
		]);
		expect(page.videos.every((v) => v.metadata === undefined)).toBe(true);
		expect(metaLine(page.videos[0])).toBe('.mp4');
		expect(page.rebuilds).toHaveLength(1);

		round = 1;
		page.probes = [];
		await importPaths(context, ['/v/bad.mp4']);
		expect(page.probes).toEqual([]);
		await importPaths(context, ['/i/cover.png']);
		expect(page.probes).toEqual(['/v/bad.mp4', '/v/none.mp4', '/v/meta-less.mp4', '/v/throws.mp4']);
		expect(page.videos.every((v) => v.metadata === META)).toBe(true);
	});

	it('names a failed video by its display name', async () => {
		const { page, context } = fakePage({ probe: async () => ({ success: false, metadata: null, error: 'E' }) });
		page.videos = [{ path: '/v/a.mp4', name: 'a', alias: '  Intro ', type: 'video' }];
		await importPaths(context, ['/i/x.png']);
		expect(page.logs).toContainEqual(['warn', '视频探测失败：Intro（E）']);
	});
});

describe('importFromDialog', () => {
	it('opens the dialog with the media filter of twelve extensions, no flv', async () => {
		const { page, context } = fakePage();
		await importFromDialog(context);
		expect(page.dialogOptions).toEqual([MEDIA_DIALOG_OPTIONS]);
		expect(MEDIA_DIALOG_OPTIONS).toEqual({
			multiple: true,
			filters: [
				{
					name: 'Media',
					extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'mp4', 'mov', 'avi', 'mkv', 'webm', 'm4v']
				}
			]
		});
	});

	it.each([
		['a cancel', null, [['info', '打开文件选择器'], ['warn', '用户取消了文件选择']]],
		[
			'an empty list',
			[],
			[
				['info', '打开文件选择器'],
				['info', '文件选择返回 0 项'],
				['warn', '选择结果为空或路径格式不支持']
			]
		],
		[
			'entries that hold no path',
			[' ', 5, { name: 'x' }],
			[
				['info', '打开文件选择器'],
				['info', '文件选择返回 3 项'],
				['warn', '选择结果为空或路径格式不支持']
			]
		],
		[
			'a single path text',
			'/v/a.mp4',
			[
				['info', '打开文件选择器'],
				['info', '文件选择返回 1 项'],
				['info', '可解析路径 1 项'],
				['info', '准备导入 1 项路径'],
				['info', '导入素材：图片 +0，视频 +1']
			]
		],
		[
			'a record and a text',
			[{ path: '/i/a.png' }, '  ', '/v/a.mp4'],
			[
				['info', '打开文件选择器'],
				['info', '文件选择返回 3 项'],
				['info', '可解析路径 2 项'],
				['info', '准备导入 2 项路径'],
				['info', '导入素材：图片 +1，视频 +1']
			]
		]
	])('%s logs its sequence', async (_what, answer, logs) => {
		const { page, context } = fakePage({ dialog: async () => answer });
		await importFromDialog(context);
		expect(page.logs).toEqual(logs);
	});

	it('a failing dialog is written to the console and logged as an error', async () => {
		const { page, context } = fakePage({ dialog: () => Promise.reject('Command shell:dialog.open not allowed') });
		await importFromDialog(context);
		expect(page.consoleErrors).toEqual([['选择文件失败:', 'Command shell:dialog.open not allowed']]);
		expect(page.logs.at(-1)).toEqual(['error', '选择文件失败: Command shell:dialog.open not allowed']);
	});

	it('a failure after the import appended keeps what was appended', async () => {
		const { page, context } = fakePage({ dialog: async () => ['/v/a.mp4'] });
		context.rebuildQueue = () => {
			throw new Error('rebuild broke');
		};
		await importFromDialog(context);
		expect(page.videos.map((v) => v.path)).toEqual(['/v/a.mp4']);
		expect(page.logs.at(-1)).toEqual(['error', '选择文件失败: rebuild broke']);
	});
});

function dropPage() {
	const imports: string[][] = [];
	let now = 0;
	const context: DropContext = {
		drag: { isDragging: false, dragDepth: 0, lastDomDropAt: 0, lastNativeDropAt: 0 },
		clock: { now: () => now },
		importPaths: async (paths) => {
			imports.push([...paths]);
		}
	};
	return {
		context,
		imports,
		at(ms: number) {
			now = ms;
		}
	};
}

describe('drag state', () => {
	it('counts enters and leaves from both sources, never below 0', () => {
		const { context } = dropPage();
		const { drag } = context;
		onShellDragEnter(context);
		onQueueDragEnter(context, dragEvent([], ''));
		expect([drag.dragDepth, drag.isDragging]).toEqual([2, true]);
		onShellDragLeave(context);
		expect([drag.dragDepth, drag.isDragging]).toEqual([1, true]);
		onQueueDragLeave(context, dragEvent([], ''));
		expect([drag.dragDepth, drag.isDragging]).toEqual([0, false]);
		onShellDragLeave(context);
		expect([drag.dragDepth, drag.isDragging]).toEqual([0, false]);
	});

	it('a leave without an enter clears the flag', () => {
		const { context } = dropPage();
		context.drag.isDragging = true;
		onShellDragLeave(context);
		expect([context.drag.dragDepth, context.drag.isDragging]).toEqual([0, false]);
	});

	it('the queue area suppresses the default of every drag event; a drop goes no further up', () => {
		const { context } = dropPage();
		const enter = dragEvent([], '');
		const over = dragEvent([], '');
		const leave = dragEvent([], '');
		const drop = dragEvent([], '/v/a.mp4');
		onQueueDragEnter(context, enter);
		onQueueDragOver(context, over);
		onQueueDragLeave(context, leave);
		void onQueueDrop(context, drop);
		expect([enter.calls, over.calls, leave.calls]).toEqual([['preventDefault'], ['preventDefault'], ['preventDefault']]);
		expect(over.dataTransfer!.dropEffect).toBe('copy');
		expect(drop.calls).toEqual(['preventDefault', 'stopPropagation']);
	});

	it('drag-over sets the flag when it is clear', () => {
		const { context } = dropPage();
		onQueueDragOver(context, dragEvent(null, null));
		expect(context.drag.isDragging).toBe(true);
		expect(context.drag.dragDepth).toBe(0);
	});
});

describe('the drop guard', () => {
	it.each([
		[DROP_GUARD_MS - 1, 1],
		[DROP_GUARD_MS, 2]
	])('a shell drop %s ms after an accepted queue drop: %s imports', async (gap, count) => {
		const page = dropPage();
		page.at(10_000);
		await onQueueDrop(page.context, dragEvent([], '/v/a.mp4'));
		page.at(10_000 + gap);
		await onShellDrop(page.context, { paths: ['/v/a.mp4'] });
		expect(page.imports).toHaveLength(count);
		expect(page.context.drag.lastNativeDropAt).toBe(10_000 + gap);
	});

	it.each([
		[DROP_GUARD_MS - 1, 1],
		[DROP_GUARD_MS, 2]
	])('a queue drop %s ms after an ignored shell drop: %s imports', async (gap, count) => {
		const page = dropPage();
		page.at(20_000);
		await onQueueDrop(page.context, dragEvent([], '/v/a.mp4'));
		page.at(20_100);
		await onShellDrop(page.context, { paths: ['/v/a.mp4'] }); // ignored, yet stamped
		page.at(20_100 + gap);
		await onQueueDrop(page.context, dragEvent([], '/v/b.mp4'));
		expect(page.imports).toHaveLength(count);
	});

	it('holds nothing back before the other source has reported a drop', async () => {
		const page = dropPage();
		const t = Date.UTC(2025, 2, 20);
		page.at(t);
		await onShellDrop(page.context, { paths: ['/v/a.mp4'] });
		page.at(t + 100);
		await onShellDrop(page.context, { paths: ['/v/b.mp4'] });
		expect(page.imports).toEqual([['/v/a.mp4'], ['/v/b.mp4']]);
	});

	it('a shell drop imports its paths as they came and resets the drag state', async () => {
		const page = dropPage();
		onShellDragEnter(page.context);
		page.at(5_000);
		await onShellDrop(page.context, { paths: ['  /v/a.mp4', 'file:///v/b.mp4', '/v/a.mp4'] });
		expect(page.imports).toEqual([['  /v/a.mp4', 'file:///v/b.mp4', '/v/a.mp4']]);
		expect([page.context.drag.dragDepth, page.context.drag.isDragging]).toEqual([0, false]);
	});

	it('a queue drop without a usable path resets the drag state and stamps no time', async () => {
		const page = dropPage();
		onQueueDragEnter(page.context, dragEvent([], ''));
		page.at(7_000);
		await onQueueDrop(page.context, dragEvent([{ name: 'x' }], '# only a comment'));
		expect(page.imports).toEqual([]);
		expect(page.context.drag).toEqual({ isDragging: false, dragDepth: 0, lastDomDropAt: 0, lastNativeDropAt: 0 });
	});

	it('an ignored shell drop leaves the drag state alone', async () => {
		const page = dropPage();
		page.at(1_000);
		await onQueueDrop(page.context, dragEvent([], '/v/a.mp4'));
		onShellDragEnter(page.context);
		page.at(1_200);
		await onShellDrop(page.context, { paths: ['/v/a.mp4'] });
		expect([page.context.drag.dragDepth, page.context.drag.isDragging]).toEqual([1, true]);
	});
});
