// The processing queue: one row per imported video, paired with at most one cover image by the
// user's fixed pairs first and the automatic assignment after. Rows are made again from the pools
// on every rebuild; a new row takes over the state of the earlier row of the same pairing.
import type { LogLevel, ManualPair, MediaItem, QueueTask, RenameTarget } from './model';
import { displayName, pairKey } from './page_helpers';
import { DEFAULT_MATCH_OPTIONS, matchImagesToVideos } from './assignment';

// A row can be run when it has a video, a treatment is on, and the cover treatment has its image.
export function canProcess(hasVideo: boolean, hasImage: boolean, enableCover: boolean, enableHires: boolean): boolean {
	return hasVideo && (enableCover || enableHires) && (!enableCover || hasImage);
}

export interface ProcessingSwitches {
	readonly enableCoverProcessing: boolean;
	readonly enableHiresProcessing: boolean;
}

export function isTaskProcessable(task: Pick<QueueTask, 'video' | 'image'>, switches: ProcessingSwitches): boolean {
	return canProcess(!!task.video, !!task.image, switches.enableCoverProcessing, switches.enableHiresProcessing);
}

// The fields a new row starts with: those of a row itself.
export type NewTask = QueueTask;

// What the queue operations read and change of the page.
export interface QueueState {
	readonly settings: ProcessingSwitches;
	images: MediaItem[];
	videos: MediaItem[];
	tasks: QueueTask[];
	manualPairs: ManualPair[];
	pickerTaskId: string | null;
	pickerFilter: string;
	pickerValue: string;
	renameTarget: RenameTarget | null;
	renameText: string;
	progressPercent: number;
}

export interface QueueContext {
	readonly state: QueueState;
	newId(): string;
	// Makes a row record (the page makes it reactive once).
	createTask(fields: NewTask): QueueTask;
	appendLog(level: LogLevel, message: string): void;
	clearLog(): void;
	assignOutputPaths(): void;
}

// ---- the pairs fixed by hand ----

export function upsertManualPair(state: QueueState, imagePath: string, videoPath: string): void {
	const at = state.manualPairs.findIndex((pair) => pair.imagePath === imagePath);
	const pair = { imagePath, videoPath };
	state.manualPairs =
		at < 0 ? [...state.manualPairs, pair] : state.manualPairs.map((old, i) => (i === at ? pair : old));
}

export function removeManualPair(state: QueueState, imagePath: string): void {
	if (!state.manualPairs.some((pair) => pair.imagePath === imagePath)) return;
	state.manualPairs = state.manualPairs.filter((pair) => pair.imagePath !== imagePath);
}

export function pruneManualPairs(state: QueueState): void {
	const imagePaths = new Set(state.images.map((item) => item.path));
	const videoPaths = new Set(state.videos.map((item) => item.path));
	const kept = state.manualPairs.filter((pair) => imagePaths.has(pair.imagePath) && videoPaths.has(pair.videoPath));
	if (kept.length !== state.manualPairs.length) state.manualPairs = kept;
}

export function closeCoverPicker(state: QueueState): void {
	state.pickerTaskId = null;
	state.pickerFilter = '';
	state.pickerValue = '';
}

export function findTask(tasks: readonly QueueTask[], id: string): QueueTask | undefined {
	return tasks.find((task) => task.id === id);
}

function firstByPath(items: readonly MediaItem[]): Map<string, MediaItem> {
	const byPath = new Map<string, MediaItem>();
	for (const item of items) if (!byPath.has(item.path)) byPath.set(item.path, item);
	return byPath;
}

function countProcessable(tasks: readonly QueueTask[], switches: ProcessingSwitches): number {
	let count = 0;
	for (const task of tasks) if (isTaskProcessable(task, switches)) count += 1;
	return count;
}

// ---- rebuilding ----

export function rebuildQueue(
	context: QueueContext,
	newImagePaths: ReadonlySet<string>,
	newVideoPaths: ReadonlySet<string>
): void {
	const { state } = context;
	pruneManualPairs(state);
	closeCoverPicker(state);

	const earlier = new Map<string, QueueTask>();
	for (const task of state.tasks) earlier.set(pairKey(task.image, task.video), task);

	const imagesByPath = firstByPath(state.images);
	const videosByPath = firstByPath(state.videos);
	const takenImages = new Set<MediaItem>();
	const takenVideos = new Set<MediaItem>();
	const pairs: Array<[MediaItem | null, MediaItem]> = [];
	// Each image and each video goes into one pair at most.
	const takePair = (image: MediaItem | undefined, video: MediaItem | undefined) => {
		if (!image || !video || takenImages.has(image) || takenVideos.has(video)) return;
		takenImages.add(image);
		takenVideos.add(video);
		pairs.push([image, video]);
	};

	// pruned above, and one pair per image and per video; kept defensive against a hand-built list
	for (const pair of state.manualPairs) takePair(imagesByPath.get(pair.imagePath), videosByPath.get(pair.videoPath));

	const freeImages = state.images.filter((item) => !takenImages.has(item));
	const freeVideos = state.videos.filter((item) => !takenVideos.has(item));
	if (freeImages.length > 0 && freeVideos.length > 0) {
		const freeImagesByPath = firstByPath(freeImages);
		const freeVideosByPath = firstByPath(freeVideos);
		for (const match of matchImagesToVideos(freeImages, freeVideos, DEFAULT_MATCH_OPTIONS)) {
			takePair(freeImagesByPath.get(match.imagePath), freeVideosByPath.get(match.videoPath));
		}
	}

	for (const video of state.videos) if (!takenVideos.has(video)) pairs.push([null, video]);

	const hiresOnly = state.settings.enableHiresProcessing && !state.settings.enableCoverProcessing;
	const position = new Map<MediaItem, number>();
	state.videos.forEach((video, index) => position.set(video, index));

	const rows = pairs.map(([image, video]) => {
		const markedNew = image !== null && (newImagePaths.has(image.path) || newVideoPaths.has(video.path));
		const fields: NewTask = {
			id: '',
			image,
			video,
			status: 'pending',
			outputPath: '',
			errorMsg: '',
			selected: image !== null || hiresOnly,
			isNew: markedNew
		};
		const before = earlier.get(pairKey(image, video));
		if (before) {
			fields.id = before.id;
			fields.status = before.status === 'processing' ? 'pending' : before.status;
			fields.errorMsg = before.errorMsg;
			fields.outputPath = before.outputPath;
			fields.selected = markedNew ? true : before.selected;
			fields.isNew = markedNew || before.isNew;
		} else {
			fields.id = context.newId();
		}
		return { order: position.get(video) ?? 0, fields };
	});
	rows.sort((a, b) => a.order - b.order);

	state.tasks = rows.map((row) => context.createTask(row.fields));
	context.assignOutputPaths();
	const processable = countProcessable(state.tasks, state.settings);
	context.appendLog(
		'info',
		`自动配对完成：可处理 ${processable} 项，阻塞 ${state.tasks.length - processable} 项`
	);
}

// ---- re-evaluation ----

export function refreshTask(state: ProcessingSwitches, task: QueueTask): void {
	task.status = 'pending';
	task.errorMsg = '';
	if (isTaskProcessable(task, state)) {
		task.selected = true;
	} else {
		task.selected = false;
		task.outputPath = '';
		task.isNew = false;
	}
}

export function refreshAllTasks(context: QueueContext): void {
	for (const task of context.state.tasks) refreshTask(context.state.settings, task);
	context.assignOutputPaths();
}

// ---- removal ----

export function deleteTask(context: QueueContext, id: string): void {
	const { state } = context;
	const task = findTask(state.tasks, id);
	if (!task) return;
	if (task.image) {
		const image = task.image;
		removeManualPair(state, image.path);
		state.images = state.images.filter((item) => item !== image);
	}
	state.videos = state.videos.filter((item) => item !== task.video);
	state.tasks = state.tasks.filter((row) => row !== task);
	closeCoverPicker(state);
	context.appendLog('warn', `移除任务：${displayName(task.image)} / ${displayName(task.video)}`);
	rebuildQueue(context, new Set(), new Set());
}

export function clearQueue(context: QueueContext): void {
	const { state } = context;
	state.images = [];
	state.videos = [];
	state.tasks = [];
	context.clearLog();
	state.manualPairs = [];
	closeCoverPicker(state);
	state.renameTarget = null;
	state.renameText = '';
	state.progressPercent = 0;
	context.appendLog('info', '已清空全部任务');
}
