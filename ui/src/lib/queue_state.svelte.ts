// The queue as its modules take it: the rows, pools, picker and rename values are the page's own
// reactive fields; this adds the row records, ids, log and naming that listing, editing and the
// row buttons need. Components call the queue modules with it, e.g. `clearQueue(page.queue)`.
import type { LogLevel, MediaItem, QueueTask, TaskStatus } from './model';
import type { NewTask, QueueContext, QueueState } from './queue';
import type { EditingContext, RowActionCommands, RowActionContext } from './queue_editing';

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

// What the queue takes from the page besides its values.
export interface QueueHost extends QueueState {
	logs: unknown[];
	readonly newId: () => string;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;
}

export class PageQueue implements QueueContext, EditingContext, RowActionContext {
	readonly state: QueueHost;
	readonly commands: RowActionCommands;
	readonly newId: () => string;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;

	constructor(host: QueueHost, commands: RowActionCommands) {
		this.state = host;
		this.commands = commands;
		this.newId = host.newId;
		this.appendLog = host.appendLog;
		this.assignOutputPaths = host.assignOutputPaths;
	}

	createTask(fields: NewTask): QueueTask {
		return new TaskRecord(fields);
	}

	clearLog(): void {
		this.state.logs = [];
	}
}
