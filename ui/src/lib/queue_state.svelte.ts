// The queue's state: the imported files, the rows made from them, the pairs fixed by hand, the
// open cover picker and name editor, the run's progress through the rows, and the files renders
// wrote. It is itself the context the queue, editing and import modules take, so components call
// them with it: `clearQueue(queue)`, `selectTasks(queue, 'all')`.
import type { LogLevel, ManualPair, MediaItem, PageSettings, QueueTask, RenameTarget, TaskStatus } from './model';
import type { ImportPools } from './media_import';
import { assignOutputPaths } from './output_naming';
import type { PageLog } from './log_state.svelte';
import { isTaskProcessable, type NewTask, type QueueContext, type QueueState } from './queue';
import { headerTicked, type EditingContext, type RowActionCommands, type RowActionContext } from './queue_editing';

// One queue row; each field is its own reactive value, so a status change redraws one cell.
export class TaskRecord implements QueueTask {
	id = $state('');
	image = $state.raw<MediaItem | null>(null);
	video = $state.raw<MediaItem>(undefined as unknown as MediaItem);
	status = $state<TaskStatus>('pending');
	outputPath = $state('');
	errorMsg = $state('');
	selected = $state(false);
	isNew = $state(false);

	constructor(fields: NewTask) {
		this.id = fields.id;
		this.image = fields.image;
		this.video = fields.video;
		this.status = fields.status;
		this.outputPath = fields.outputPath;
		this.errorMsg = fields.errorMsg;
		this.selected = fields.selected;
		this.isNew = fields.isNew;
	}
}

export class PageQueue implements QueueState, QueueContext, EditingContext, RowActionContext, ImportPools {
	images = $state.raw<MediaItem[]>([]);
	videos = $state.raw<MediaItem[]>([]);
	tasks = $state.raw<QueueTask[]>([]);
	manualPairs = $state.raw<ManualPair[]>([]);
	pickerTaskId = $state<string | null>(null);
	pickerFilter = $state('');
	pickerValue = $state('');
	renameTarget = $state.raw<RenameTarget | null>(null);
	renameText = $state('');
	progressPercent = $state(0);
	// Every file a render of this page has written, with the video of the row that wrote it; kept
	// for the page's life, so no later row of any queue is named onto an earlier output.
	readonly writtenOutputs = new Map<string, string>();

	readonly processableCount = $derived(this.tasks.filter((task) => isTaskProcessable(task, this.settings)).length);
	readonly blockedCount = $derived(this.tasks.length - this.processableCount);
	readonly doneCount = $derived(this.tasks.filter((task) => task.status === 'done').length);
	readonly selectedProcessableCount = $derived(
		this.tasks.filter((task) => task.selected && isTaskProcessable(task, this.settings)).length
	);
	readonly headerTicked = $derived(headerTicked(this));

	// The page's one settings record.
	readonly settings: PageSettings;
	readonly commands: RowActionCommands;
	readonly newId: () => string;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly clearLog: () => void;
	readonly #today: () => Date;

	constructor(settings: PageSettings, commands: RowActionCommands, log: PageLog, newId: () => string, today: () => Date) {
		this.settings = settings;
		this.commands = commands;
		this.newId = newId;
		this.appendLog = log.append;
		this.clearLog = log.clear;
		this.#today = today;
	}

	// The modules take the fields they change as `state`, beside their services; here both are
	// this one object.
	get state(): this {
		return this;
	}

	createTask(fields: NewTask): QueueTask {
		return new TaskRecord(fields);
	}

	appendMedia(newImages: MediaItem[], newVideos: MediaItem[]): void {
		if (newImages.length > 0) this.images = [...this.images, ...newImages];
		if (newVideos.length > 0) this.videos = [...this.videos, ...newVideos];
	}

	// Every processable row gets its path; no output may take an imported file's path. A field,
	// so the batch run and the output folder take it as it is.
	readonly assignOutputPaths = (): void => {
		const reserved: string[] = [];
		for (const item of this.images) reserved.push(item.path);
		for (const item of this.videos) reserved.push(item.path);
		assignOutputPaths(this.tasks, {
			settings: this.settings,
			today: this.#today(),
			isProcessable: (row) => isTaskProcessable(row, this.settings),
			reservedPaths: reserved,
			writtenOutputs: this.writtenOutputs
		});
	};
}
