// Editing the queue row by row: the cover picker with its swap rule, display names, the ticks of
// the next batch, and the preview / show-in-folder actions. Plain functions over the page state's
// fields, with the log, the path assignment and the commands passed in.
import type { LogLevel, MediaItem, QueueTask } from './model';
import type { ShellCommands } from './commands';
import { rejectionText } from './host';
import { displayName, extensionOf } from './page_helpers';
import {
	closeCoverPicker,
	findTask,
	isTaskProcessable,
	refreshTask,
	removeManualPair,
	upsertManualPair,
	type QueueState
} from './queue';

export type EditingState = QueueState;

export interface EditingContext {
	readonly state: EditingState;
	appendLog(level: LogLevel, message: string): void;
	assignOutputPaths(): void;
}

export type RowActionCommands = Pick<ShellCommands, 'openOutputPreview' | 'revealFileInFolder'>;

export interface RowActionContext {
	readonly commands: RowActionCommands;
	appendLog(level: LogLevel, message: string): void;
}

// ---- the cover picker ----

export function openCoverPicker(state: EditingState, taskId: string): void {
	const task = findTask(state.tasks, taskId);
	if (!task) return;
	state.pickerTaskId = task.id;
	state.pickerFilter = '';
	state.pickerValue = task.image?.path ?? '';
}

// Every pooled image but the row's own, those that other rows hold included; a filter matches
// display name, name and path, without regard to case.
export function pickerCandidates(images: readonly MediaItem[], task: QueueTask, filter: string): MediaItem[] {
	const needle = filter.trim().toLowerCase();
	return images.filter((image) => {
		if (image.path === task.image?.path) return false;
		if (needle === '') return true;
		return `${displayName(image)} ${image.name} ${image.path}`.toLowerCase().includes(needle);
	});
}

export interface PickerOption {
	value: string;
	label: string;
}

function withExtension(item: MediaItem): string {
	return `${displayName(item)}（.${extensionOf(item)}）`;
}

// The entries of the open picker's list, in order.
export function pickerOptions(images: readonly MediaItem[], task: QueueTask, filter: string): PickerOption[] {
	const options: PickerOption[] = [{ value: '', label: '空（不选）' }];
	if (task.image) options.push({ value: task.image.path, label: `当前：${withExtension(task.image)}` });
	for (const image of pickerCandidates(images, task, filter)) {
		options.push({ value: image.path, label: withExtension(image) });
	}
	return options;
}

// A row takes the chosen image (or none); a row that held that image gets the chooser's previous
// image instead. Only the chooser's new pairing is fixed.
export function chooseCoverImage(context: EditingContext, taskId: string, imagePath: string): void {
	const { state } = context;
	const task = findTask(state.tasks, taskId);
	if (!task) return;
	const previous = task.image;
	if (imagePath === (previous?.path ?? '')) {
		closeCoverPicker(state);
		return;
	}
	const chosen = imagePath === '' ? null : state.images.find((image) => image.path === imagePath);
	if (chosen === undefined) {
		context.appendLog('warn', '选图失败：目标图片不存在');
		return;
	}
	// Compared by path: the pools and the rows may hand out different proxies of one record.
	const holder = chosen
		? state.tasks.find((other) => other.id !== task.id && other.image?.path === chosen.path)
		: undefined;

	task.image = chosen;
	if (holder && chosen) {
		holder.image = previous;
		removeManualPair(state, chosen.path);
		refreshTask(state.settings, holder);
	}
	if (previous && previous.path !== chosen?.path) removeManualPair(state, previous.path);
	if (chosen) upsertManualPair(state, chosen.path, task.video.path);
	refreshTask(state.settings, task);

	closeCoverPicker(state);
	context.assignOutputPaths();
}

// ---- display names ----

export function startRename(state: EditingState, taskId: string, side: 'video' = 'video'): void {
	const task = findTask(state.tasks, taskId);
	if (!task || !task.video) return;
	state.renameTarget = { pairId: task.id, side };
	state.renameText = displayName(task.video);
}

export function cancelRename(state: EditingState): void {
	state.renameTarget = null;
	state.renameText = '';
}

// The alias lives only in the page: no file is renamed and output names stay as they are.
export function commitRename(context: EditingContext): void {
	const { state } = context;
	const target = state.renameTarget;
	if (!target) return;
	const item = findTask(state.tasks, target.pairId)?.[target.side];
	if (!item) {
		cancelRename(state);
		return;
	}
	const alias = state.renameText.trim();
	if (alias === '') {
		context.appendLog('warn', '重命名失败：名称为空');
		return;
	}
	item.alias = alias;
	context.appendLog('info', `已更新显示名：${item.name} -> ${alias}`);
	cancelRename(state);
}

// ---- selection ----

export type SelectionMode = 'all' | 'none' | 'new' | 'pending' | 'failed';

const TICK_RULES: Record<SelectionMode, (task: QueueTask) => boolean> = {
	all: () => true,
	none: () => false,
	new: (task) => task.isNew,
	pending: (task) => task.status !== 'done',
	failed: (task) => task.status === 'error'
};

// Only processable rows can carry a tick; every selection also clears the others.
export function selectTasks(state: EditingState, mode: SelectionMode): void {
	const rule = TICK_RULES[mode];
	for (const task of state.tasks) task.selected = isTaskProcessable(task, state.settings) && rule(task);
}

export function invertSelection(state: EditingState): void {
	for (const task of state.tasks) task.selected = isTaskProcessable(task, state.settings) && !task.selected;
}

export interface SelectionCounts {
	readonly processableCount: number;
	readonly selectedProcessableCount: number;
}

export function headerTicked(counts: SelectionCounts): boolean {
	return counts.selectedProcessableCount > 0 && counts.selectedProcessableCount === counts.processableCount;
}

export function headerTickMode(counts: SelectionCounts): SelectionMode {
	return counts.selectedProcessableCount === counts.processableCount ? 'none' : 'all';
}

export function toggleHeaderTick(state: EditingState, counts: SelectionCounts): void {
	selectTasks(state, headerTickMode(counts));
}

// ---- row actions ----

export function showsPreview(task: Pick<QueueTask, 'status' | 'outputPath'>): boolean {
	return task.status === 'done' && task.outputPath !== '';
}

export async function previewOutput(context: RowActionContext, task: QueueTask): Promise<void> {
	const path = task.outputPath;
	if (path.trim() === '') {
		context.appendLog('warn', '预览失败：输出路径为空');
		return;
	}
	try {
		const answer = await context.commands.openOutputPreview(path);
		if (answer.success) context.appendLog('info', `打开预览：${path}`);
		else context.appendLog('error', `打开预览失败：${answer.message}`);
	} catch (reason) {
		context.appendLog('error', `打开预览失败：${rejectionText(reason)}`);
	}
}

// A finished row shows its output; any other row its source video.
export function revealTarget(task: QueueTask): string {
	if (task.status === 'done' && task.outputPath.trim() !== '') return task.outputPath;
	return task.video?.path ?? '';
}

export async function revealInFolder(context: RowActionContext, task: QueueTask): Promise<void> {
	const path = revealTarget(task);
	if (path.trim() === '') {
		context.appendLog('warn', '打开位置失败：目标路径为空');
		return;
	}
	try {
		const answer = await context.commands.revealFileInFolder(path);
		if (answer.success) context.appendLog('info', `已定位文件：${path}`);
		else context.appendLog('error', `定位失败：${answer.message}`);
	} catch (reason) {
		context.appendLog('error', `定位失败：${rejectionText(reason)}`);
	}
}
