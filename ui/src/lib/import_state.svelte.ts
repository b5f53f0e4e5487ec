// The import's state: the drag feedback of both drop paths (the shell's and the queue area's)
// and the times their guard compares. It is itself the context the import module takes, so
// components call it with it: `importFromDialog(imports)`, `onQueueDrop(imports, event)`.
import type { ShellCommands } from './commands';
import type { LogLevel, MediaItem, MediaKind, VideoMetadata } from './model';
import {
	importPaths,
	type DragState,
	type DropContext,
	type ImportContext,
	type NewMedia
} from './media_import';
import type { PageLog } from './log_state.svelte';
import type { PageQueue } from './queue_state.svelte';
import { rebuildQueue } from './queue';

// One imported file, reactive once: the pools and the rows hold this very object, so a probe
// result or a display name shows in every place at once. (A plain object put into two reactive
// lists would become two separate proxies.)
export class MediaRecord implements MediaItem {
	readonly path: string;
	readonly name: string;
	readonly type: MediaKind;
	alias = $state('');
	metadata = $state.raw<VideoMetadata | undefined>(undefined);

	constructor(fields: NewMedia) {
		this.path = fields.path;
		this.name = fields.name;
		this.type = fields.type;
		this.alias = fields.alias;
	}
}

export class PageImport implements ImportContext, DropContext {
	readonly drag: DragState = $state({ isDragging: false, dragDepth: 0, lastDomDropAt: 0, lastNativeDropAt: 0 });

	// The queue whose pools the files go into.
	readonly pools: PageQueue;
	readonly commands: Pick<ShellCommands, 'probeVideo' | 'openDialog'>;
	readonly console: Pick<Console, 'error'>;
	readonly clock: { now(): number };
	readonly appendLog: (level: LogLevel, message: string) => void;

	constructor(
		queue: PageQueue,
		commands: Pick<ShellCommands, 'probeVideo' | 'openDialog'>,
		log: PageLog,
		clock: { now(): number },
		console: Pick<Console, 'error'>
	) {
		this.pools = queue;
		this.commands = commands;
		this.appendLog = log.append;
		this.clock = clock;
		this.console = console;
	}

	createItem(fields: NewMedia): MediaItem {
		return new MediaRecord(fields);
	}

	// An import ends in the queue made again, the rows of the new files marked.
	rebuildQueue(newImagePaths: ReadonlySet<string>, newVideoPaths: ReadonlySet<string>): void {
		rebuildQueue(this.pools, newImagePaths, newVideoPaths);
	}

	// A drop's paths are imported as the dialog's are.
	importPaths(paths: readonly string[]): Promise<void> {
		return importPaths(this, paths);
	}
}
