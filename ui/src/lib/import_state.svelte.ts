// The import as its module takes it: the pools are the page's own reactive fields, the drag
// values too; this adds the shared media records, the shell's probe and dialog, the log and the
// queue the files join. Components call the import module with it, e.g. `importFromDialog(page.imports)`.
import type { ShellCommands } from './commands';
import { importPaths, type DragState, type DropContext, type ImportContext, type NewMedia } from './media_import';
import type { LogLevel, MediaItem, MediaKind, VideoMetadata } from './model';
import { rebuildQueue, type QueueContext } from './queue';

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

// What the import takes from the page besides the shell.
export interface ImportHost extends DragState {
	images: MediaItem[];
	videos: MediaItem[];
	readonly appendLog: (level: LogLevel, message: string) => void;
}

export class PageImport implements ImportContext, DropContext {
	readonly #host: ImportHost;
	readonly probeVideo: ImportContext['probeVideo'];
	readonly openDialog: ImportContext['openDialog'];
	readonly drag: DragState;
	readonly now: () => number;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly #queue: QueueContext;
	readonly consoleError: (...values: unknown[]) => void;

	constructor(
		host: ImportHost,
		queue: QueueContext,
		commands: Pick<ShellCommands, 'probeVideo' | 'openDialog'>,
		now: () => number,
		consoleError: (...values: unknown[]) => void
	) {
		this.#host = host;
		this.probeVideo = commands.probeVideo.bind(commands);
		this.openDialog = commands.openDialog.bind(commands);
		this.drag = host;
		this.now = now;
		this.appendLog = host.appendLog;
		this.#queue = queue;
		this.consoleError = consoleError;
	}

	get images(): readonly MediaItem[] {
		return this.#host.images;
	}

	get videos(): readonly MediaItem[] {
		return this.#host.videos;
	}

	createItem(fields: NewMedia): MediaItem {
		return new MediaRecord(fields);
	}

	appendMedia(newImages: MediaItem[], newVideos: MediaItem[]): void {
		const host = this.#host;
		if (newImages.length > 0) host.images = [...host.images, ...newImages];
		if (newVideos.length > 0) host.videos = [...host.videos, ...newVideos];
	}

	// The imported files join the pairs; the paths given are those just imported.
	rebuildQueue(newImagePaths: ReadonlySet<string>, newVideoPaths: ReadonlySet<string>): void {
		rebuildQueue(this.#queue, newImagePaths, newVideoPaths);
	}

	// Dropped paths go the way of every other import.
	importPaths(paths: readonly string[]): Promise<void> {
		return importPaths(this, paths);
	}
}
