// Bringing files into the page: by the file dialog, by a drop anywhere on the window (the shell's
// events) or by a drop on the queue area (the web view's own events). Every way ends in
// `importPaths`, which sorts the paths into images and videos, skips duplicates and unsupported
// files, probes the new videos one at a time and then has the queue rebuilt.
import { rejectionText } from './host';
import type { DropPayload, OpenDialogOptions, ShellCommands } from './commands';
import type { LogLevel, MediaItem, MediaKind } from './model';
import { baseName, displayName, extensionOf } from './page_helpers';

export const VIDEO_EXTENSIONS = ['mp4', 'mov', 'avi', 'mkv', 'webm', 'm4v', 'flv'] as const;
export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif'] as const;

const KIND_BY_EXTENSION = new Map<string, MediaKind>([
	...VIDEO_EXTENSIONS.map((ext) => [ext, 'video'] as const),
	...IMAGE_EXTENSIONS.map((ext) => [ext, 'image'] as const)
]);

// The dialog offers every kind but "flv"; a dropped flv file is still imported.
export const MEDIA_DIALOG_OPTIONS: OpenDialogOptions = {
	multiple: true,
	filters: [
		{
			name: 'Media',
			extensions: ['png', 'jpg', 'jpeg', 'webp', 'bmp', 'gif', 'mp4', 'mov', 'avi', 'mkv', 'webm', 'm4v']
		}
	]
};

// Two reports of one physical drop (shell and web view) come closer together than this.
export const DROP_GUARD_MS = 500;

// Only the final suffix counts: "clip.mp4.txt" is no media file, and a point inside a folder
// name leaves a separator in the suffix, which matches nothing.
export function mediaKindOf(path: string): MediaKind | null {
	if (typeof path !== 'string') return null;
	const lower = path.toLowerCase();
	const suffix = lower.slice(lower.lastIndexOf('.') + 1);
	return KIND_BY_EXTENSION.get(suffix) ?? null;
}

const FILE_PREFIX = 'file://';

// A dialog answer's or a dropped object's entry as a path text; null when it holds none.
export function normalizeImportPath(entry: unknown): string | null {
	if (typeof entry === 'string') {
		const text = entry.trim();
		if (text === '') return null;
		if (!text.startsWith(FILE_PREFIX)) return text;
		const rest = text.slice(FILE_PREFIX.length);
		try {
			return decodeURIComponent(rest);
		} catch {
			// a malformed escape or no valid UTF-8: keep the text as it came
			return rest;
		}
	}
	if (entry !== null && typeof entry === 'object' && typeof (entry as { path?: unknown }).path === 'string') {
		return normalizeImportPath((entry as { path: string }).path);
	}
	return null;
}

// What the page reads of the web view's drag data.
export interface DragDataLike {
	readonly files?: ArrayLike<unknown> | null;
	getData(format: string): string;
	dropEffect: string;
}

export interface DragEventLike {
	readonly dataTransfer: DragDataLike | null;
	preventDefault(): void;
	stopPropagation(): void;
}

// The paths of a drop on the queue area: file objects first, then the URI list, each text once.
export function collectDroppedPaths(event: DragEventLike): string[] {
	const data = event.dataTransfer;
	if (!data) return [];
	const found: string[] = [];
	for (const file of Array.from(data.files ?? [])) {
		const path = normalizeImportPath(file);
		if (path !== null) found.push(path);
	}
	let uriList = '';
	try {
		uriList = data.getData('text/uri-list') ?? '';
	} catch {
		uriList = '';
	}
	for (const rawLine of uriList.split(/\r?\n/)) {
		const line = rawLine.trim();
		if (line === '' || line.startsWith('#')) continue;
		const path = normalizeImportPath(line);
		if (path !== null) found.push(path);
	}
	return [...new Set(found)];
}

// The line under a video's name: ".mp4", then " · 1920×1080 · 12.3s" once it is probed.
// toFixed rounds the exact binary value half upward, as the line wants (2.25 gives 2.3).
export function metaLine(video: MediaItem): string {
	const extension = `.${extensionOf(video)}`;
	const metadata = video.metadata;
	if (!metadata) return extension;
	return `${extension} · ${metadata.width}×${metadata.height} · ${Number(metadata.duration).toFixed(1)}s`;
}

export interface NewMedia {
	path: string;
	name: string;
	alias: string;
	type: MediaKind;
}

// The pools an import adds to.
export interface ImportPools {
	readonly images: readonly MediaItem[];
	readonly videos: readonly MediaItem[];
	// Replaces the pools by the old records followed by the new ones.
	appendMedia(newImages: MediaItem[], newVideos: MediaItem[]): void;
}

// What an import reads and changes of the page.
export interface ImportContext {
	readonly pools: ImportPools;
	readonly commands: Pick<ShellCommands, 'probeVideo' | 'openDialog'>;
	readonly console: Pick<Console, 'error'>;
	// Makes the one record that the pools and the rows will share.
	createItem(fields: NewMedia): MediaItem;
	appendLog(level: LogLevel, message: string): void;
	rebuildQueue(newImagePaths: ReadonlySet<string>, newVideoPaths: ReadonlySet<string>): void;
}

export async function importPaths(context: ImportContext, paths: readonly string[]): Promise<void> {
	context.appendLog('info', `准备导入 ${paths.length} 项路径`);
	const { pools } = context;
	const known = new Set<string>();
	for (const item of pools.images) known.add(item.path);
	for (const item of pools.videos) known.add(item.path);
	const newImages: MediaItem[] = [];
	const newVideos: MediaItem[] = [];
	let skipped = 0;
	for (const path of paths) {
		const type = mediaKindOf(path);
		if (type === null || known.has(path)) {
			skipped += 1;
			continue;
		}
		known.add(path);
		const item = context.createItem({ path, name: baseName(path), alias: '', type });
		(type === 'image' ? newImages : newVideos).push(item);
	}
	if (newImages.length === 0 && newVideos.length === 0) {
		context.appendLog('warn', '未识别到可导入的图片/视频文件');
		if (skipped > 0) context.appendLog('warn', `未导入新文件：${skipped} 项重复或不支持`);
		return;
	}
	pools.appendMedia(newImages, newVideos);
	context.appendLog('info', `导入素材：图片 +${newImages.length}，视频 +${newVideos.length}`);
	if (skipped > 0) context.appendLog('warn', `忽略 ${skipped} 项重复或不支持文件`);
	await probePendingVideos(context);
	context.rebuildQueue(
		new Set(newImages.map((item) => item.path)),
		new Set(newVideos.map((item) => item.path))
	);
}

// Strictly one probe at a time, over the videos as they stood when the pass began. A video that
// was removed meanwhile gets its record all the same; nothing shows it any more.
export async function probePendingVideos(context: ImportContext): Promise<void> {
	for (const video of [...context.pools.videos]) {
		if (video.metadata) continue;
		try {
			const answer = await context.commands.probeVideo(video.path);
			if (answer && answer.success === true && answer.metadata && typeof answer.metadata === 'object') {
				video.metadata = answer.metadata;
			} else {
				const error = answer && typeof answer.error === 'string' ? answer.error : '未知错误';
				context.appendLog('warn', `视频探测失败：${displayName(video)}（${error}）`);
			}
		} catch (reason) {
			context.appendLog('warn', `视频探测异常：${displayName(video)}（${rejectionText(reason)}）`);
		}
	}
}

export async function importFromDialog(context: ImportContext): Promise<void> {
	try {
		context.appendLog('info', '打开文件选择器');
		const answer = await context.commands.openDialog(MEDIA_DIALOG_OPTIONS);
		if (answer === null || answer === undefined) {
			context.appendLog('warn', '用户取消了文件选择');
			return;
		}
		const entries: unknown[] = Array.isArray(answer) ? answer : [answer];
		context.appendLog('info', `文件选择返回 ${entries.length} 项`);
		const paths: string[] = [];
		for (const entry of entries) {
			const path = normalizeImportPath(entry);
			if (path !== null) paths.push(path);
		}
		if (paths.length === 0) {
			context.appendLog('warn', '选择结果为空或路径格式不支持');
			return;
		}
		context.appendLog('info', `可解析路径 ${paths.length} 项`);
		await importPaths(context, paths);
	} catch (error) {
		context.console.error('选择文件失败:', error);
		context.appendLog('error', `选择文件失败: ${rejectionText(error)}`);
	}
}

// The drag state behind the drop feedback, and the times the guard compares.
export interface DragState {
	isDragging: boolean;
	dragDepth: number;
	lastDomDropAt: number;
	lastNativeDropAt: number;
}

export interface DropContext {
	readonly drag: DragState;
	// now(): milliseconds since 1970
	readonly clock: { now(): number };
	importPaths(paths: readonly string[]): Promise<void>;
}

function dragEntered(drag: DragState): void {
	drag.dragDepth += 1;
	drag.isDragging = true;
}

function dragLeft(drag: DragState): void {
	drag.dragDepth = Math.max(0, drag.dragDepth - 1);
	if (drag.dragDepth === 0) drag.isDragging = false;
}

function dragEnded(drag: DragState): void {
	drag.dragDepth = 0;
	drag.isDragging = false;
}

export function onShellDragEnter(context: DropContext): void {
	dragEntered(context.drag);
}

export function onShellDragLeave(context: DropContext): void {
	dragLeft(context.drag);
}

// The shell's paths are taken as they came. Its time is stamped even when the guard holds the
// drop back, so the web view's report of the same drop is held back in turn.
export function onShellDrop(context: DropContext, payload: DropPayload): Promise<void> | undefined {
	const now = context.clock.now();
	const { drag } = context;
	drag.lastNativeDropAt = now;
	if (now - drag.lastDomDropAt < DROP_GUARD_MS) return undefined;
	dragEnded(drag);
	return context.importPaths(payload.paths);
}

export function onQueueDragEnter(context: DropContext, event: DragEventLike): void {
	event.preventDefault();
	dragEntered(context.drag);
}

// Suppressing the default is what lets the area take the drop.
export function onQueueDragOver(context: DropContext, event: DragEventLike): void {
	event.preventDefault();
	if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
	if (!context.drag.isDragging) context.drag.isDragging = true;
}

export function onQueueDragLeave(context: DropContext, event: DragEventLike): void {
	event.preventDefault();
	dragLeft(context.drag);
}

export function onQueueDrop(context: DropContext, event: DragEventLike): Promise<void> | undefined {
	event.preventDefault();
	event.stopPropagation();
	const { drag } = context;
	dragEnded(drag);
	const paths = collectDroppedPaths(event);
	if (paths.length === 0) return undefined;
	const now = context.clock.now();
	if (now - drag.lastNativeDropAt < DROP_GUARD_MS) return undefined;
	drag.lastDomDropAt = now;
	return context.importPaths(paths);
}
