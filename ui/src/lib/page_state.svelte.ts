// The page's one state and its start-up; components only bind to it and render it. The logic
// lives in plain modules (import, queue, naming); this class holds the values reactively and
// hands those modules the page's commands, clock and random source.
import { tick, untrack } from 'svelte';
import { START_VERSION, queryAppVersion, versionLabel } from './app_version';
import { blockerText, modeLabel, runBatch, runDependencyCheck, type BatchContext } from './batch_run';
import { commands as defaultCommands, type DropPayload, type ShellCommands } from './commands';
import type { Unlisten } from './host';
import { openExternalLink } from './external_link';
import { browseOutputFolder, restoreOutputFolder, type OutputFolderPage } from './output_folder';
import { loadSettings, SettingsSaver, webStorage, type TextStorage } from './settings_store';
import { browserTimers, WindowStateKeeper, type Timers } from './window_state';
import {
	importFromDialog,
	importPaths,
	onQueueDragEnter,
	onQueueDragLeave,
	onQueueDragOver,
	onQueueDrop,
	onShellDragEnter,
	onShellDragLeave,
	onShellDrop,
	type DragEventLike,
	type DropContext,
	type ImportContext,
	type NewMedia
} from './media_import';
import {
	defaultSettings,
	LOG_LIMIT,
	type LogEntry,
	type LogLevel,
	type ManualPair,
	type MediaItem,
	type MediaKind,
	type PageSettings,
	type QueueTask,
	type RenameTarget,
	type TaskStatus,
	type VideoMetadata
} from './model';
import { assignOutputPaths } from './output_naming';
import {
	cancelRename,
	chooseCoverImage,
	commitRename,
	headerTicked,
	invertSelection,
	openCoverPicker,
	previewOutput,
	revealInFolder,
	selectTasks,
	startRename,
	toggleHeaderTick,
	type EditingContext,
	type RowActionContext,
	type SelectionMode
} from './queue_editing';
import { clockTime, IdSource, type RandomSource } from './page_helpers';
import {
	clearQueue,
	deleteTask,
	findTask,
	isTaskProcessable,
	rebuildQueue,
	refreshAllTasks,
	type NewTask,
	type QueueContext
} from './queue';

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

export interface PageClock {
	// Milliseconds since 1970.
	now(): number;
	// The local date and time.
	date(): Date;
}

// The start-up steps and the settings save, in the order start() runs them; none may wait, and a
// throw is only reported on the console. The page fills each with its own step; a test may put
// its own in place.
export interface PageHooks {
	loadSettings(page: PageState): void;
	saveSettings(page: PageState, settings: PageSettings): void;
	runDependencyCheck(page: PageState): void;
	restoreOutputFolder(page: PageState): void;
	restoreWindowState(page: PageState, keepUnlisten: (unlisten: Unlisten) => void): void;
}

export type PageCommands = Pick<
	ShellCommands,
	| 'appVersion'
	| 'probeVideo'
	| 'openDialog'
	| 'onDragDrop'
	| 'onDragEnter'
	| 'onDragLeave'
	| 'checkDependencies'
	| 'renderVideo'
	| 'renderHiresAudio'
	| 'openOutputPreview'
	| 'revealFileInFolder'
	| 'openUrl'
	| 'getOutputAuthorization'
	| 'authorizeOutputDirectory'
	| 'maximizeWindow'
	| 'unmaximizeWindow'
	| 'setWindowSize'
	| 'isWindowMaximized'
	| 'onWindowResize'
>;

export interface PageDeps {
	commands: PageCommands;
	clock: PageClock;
	random: RandomSource;
	console: Pick<Console, 'error' | 'warn'>;
	hooks: Partial<PageHooks>;
	// Resolves after the view has shown the latest change.
	afterRender(): Promise<void>;
	// The web view's local storage (settings and window state).
	storage: TextStorage;
	timers: Timers;
	// The browser's own window opener, the credit link's fallback.
	openWindow(url: string, target: string, features: string): unknown;
	// Whether the shell loaded this page again after the earlier one's web process ended.
	reloaded: boolean;
}

// Logged when the shell has loaded the page again: what the earlier page was running goes on in
// the program, but its results no longer reach this page.
export const PAGE_RELOADED_TEXT = '界面已重新加载：显示进程意外结束，此前进行中的任务结果不再显示';

// The shell loads the page again at "/?reloaded=1".
export function pageAddressSaysReloaded(search: string | undefined): boolean {
	return new URLSearchParams(search ?? '').get('reloaded') === '1';
}

const systemClock: PageClock = { now: () => Date.now(), date: () => new Date() };

export class PageState {
	// ---- queue and files ----
	images = $state.raw<MediaItem[]>([]);
	videos = $state.raw<MediaItem[]>([]);
	tasks = $state.raw<QueueTask[]>([]);
	manualPairs = $state.raw<ManualPair[]>([]);
	logs = $state.raw<LogEntry[]>([]);
	logListElement = $state.raw<HTMLElement | null>(null);
	// Every file a render of this page has written, with the video of the row that wrote it; kept
	// for the page's life, so no later row of any queue is named onto an earlier output.
	readonly writtenOutputs = new Map<string, string>();

	// ---- settings: the stored record, replaced whole when the stored one is loaded ----
	settings = $state<PageSettings>(defaultSettings());

	// ---- interaction and run state ----
	isDragging = $state(false);
	dragDepth = $state(0);
	lastDomDropAt = $state(0);
	lastNativeDropAt = $state(0);
	isProcessing = $state(false);
	dependenciesReady = $state(true);
	progressPercent = $state(0);
	pickerTaskId = $state<string | null>(null);
	pickerFilter = $state('');
	pickerValue = $state('');
	renameTarget = $state.raw<RenameTarget | null>(null);
	renameText = $state('');
	settingsLoaded = $state(false);
	hasStoredOutputChoice = $state(false);
	appVersion = $state(START_VERSION);

	// ---- derived ----
	readonly versionLabel = $derived(versionLabel(this.appVersion));
	readonly processableCount = $derived(this.tasks.filter((task) => this.isProcessable(task)).length);
	readonly blockedCount = $derived(this.tasks.length - this.processableCount);
	readonly doneCount = $derived(this.tasks.filter((task) => task.status === 'done').length);
	readonly selectedProcessableCount = $derived(
		this.tasks.filter((task) => task.selected && this.isProcessable(task)).length
	);
	readonly modeLabel = $derived(modeLabel(this.settings.enableCoverProcessing, this.settings.enableHiresProcessing));
	readonly blockerText = $derived(blockerText(this));
	readonly headerTicked = $derived(headerTicked(this));

	readonly #deps: PageDeps;
	readonly #hooks: PageHooks;
	readonly #ids: IdSource;
	readonly #importContext: ImportContext;
	readonly #dropContext: DropContext;
	readonly #queueContext: QueueContext;
	readonly #editingContext: EditingContext;
	readonly #rowActionContext: RowActionContext;
	readonly #batchContext: BatchContext;
	readonly #outputFolderPage: OutputFolderPage;
	readonly #settingsSaver: SettingsSaver;
	#unlisteners: Unlisten[] = [];
	#started = false;
	#stopped = false;
	#stopRules: (() => void) | null = null;

	constructor(deps: Partial<PageDeps> = {}) {
		this.#deps = {
			commands: deps.commands ?? defaultCommands,
			clock: deps.clock ?? systemClock,
			random: deps.random ?? Math.random,
			console: deps.console ?? console,
			hooks: deps.hooks ?? {},
			afterRender: deps.afterRender ?? tick,
			storage: deps.storage ?? webStorage,
			timers: deps.timers ?? browserTimers,
			openWindow: deps.openWindow ?? ((url, target, features) => globalThis.window?.open(url, target, features)),
			reloaded: deps.reloaded ?? pageAddressSaysReloaded(globalThis.location?.search)
		};
		this.#hooks = { ...this.#ownHooks(), ...this.#deps.hooks };
		this.#ids = new IdSource(this.#deps.random);
		const page = this;
		const commands = this.#deps.commands;
		this.#importContext = {
			get images() {
				return page.images;
			},
			get videos() {
				return page.videos;
			},
			createItem: (fields) => new MediaRecord(fields),
			appendMedia: (newImages, newVideos) => {
				if (newImages.length > 0) this.images = [...this.images, ...newImages];
				if (newVideos.length > 0) this.videos = [...this.videos, ...newVideos];
			},
			appendLog: (level, message) => this.appendLog(level, message),
			probeVideo: (videoPath) => commands.probeVideo(videoPath),
			openDialog: (options) => commands.openDialog(options),
			rebuildQueue: (newImagePaths, newVideoPaths) => this.rebuildQueue(newImagePaths, newVideoPaths),
			consoleError: (...values) => this.#deps.console.error(...values)
		};
		this.#dropContext = {
			drag: this,
			now: () => this.#deps.clock.now(),
			importPaths: (paths) => this.importPaths(paths)
		};
		this.#queueContext = {
			state: this,
			newId: () => this.newId(),
			createTask: (fields) => new TaskRecord(fields),
			appendLog: (level, message) => this.appendLog(level, message),
			clearLog: () => {
				this.logs = [];
			},
			assignOutputPaths: () => this.assignOutputPaths()
		};
		const appendLog = (level: LogLevel, message: string) => this.appendLog(level, message);
		this.#editingContext = { state: this, appendLog, assignOutputPaths: () => this.assignOutputPaths() };
		this.#rowActionContext = { commands, appendLog };
		this.#batchContext = {
			state: this,
			commands,
			appendLog,
			assignOutputPaths: () => this.assignOutputPaths(),
			outputWritten: (outputPath, videoPath) => this.writtenOutputs.set(outputPath, videoPath)
		};
		this.#outputFolderPage = {
			commands,
			choice: () => ({
				outputDirMode: this.settings.outputDirMode,
				outputDirectory: this.settings.outputDirectory,
				hasStoredOutputChoice: this.hasStoredOutputChoice
			}),
			useCustomFolder: (folder) => {
				this.settings.outputDirMode = 'custom';
				this.settings.outputDirectory = folder;
				this.assignOutputPaths();
			},
			log: appendLog
		};
		this.#settingsSaver = new SettingsSaver(this.#deps.storage, this.#deps.console, appendLog);
	}

	// The page's own start-up steps.
	#ownHooks(): PageHooks {
		return {
			loadSettings: () => this.#takeStoredSettings(),
			saveSettings: (_page, settings) => void this.#settingsSaver.save(settings),
			runDependencyCheck: () => void runDependencyCheck(this.#batchContext),
			restoreOutputFolder: () => void restoreOutputFolder(this.#outputFolderPage),
			restoreWindowState: (_page, keepUnlisten) => {
				const keeper = new WindowStateKeeper({
					shell: this.#deps.commands,
					storage: this.#deps.storage,
					timers: this.#deps.timers
				});
				void keeper.restore().then((unlisten) => {
					if (unlisten) keepUnlisten(unlisten);
				});
			}
		};
	}

	// Every stored value that passed its check replaces the start value; the rest stay. The section
	// map comes as loaded: its keys are plain data ("__proto__" included).
	#takeStoredSettings(): void {
		const loaded = loadSettings(this.#deps.storage, this.#deps.console, this.settingsSnapshot());
		this.settings = loaded.settings;
		this.hasStoredOutputChoice = loaded.hasStoredOutputChoice;
	}

	// ---- shared helpers ----

	newId(): string {
		return this.#ids.next();
	}

	clockTime(): string {
		return clockTime(this.#deps.clock.date());
	}

	// The newest 300 entries stay; the shown list scrolls to its end once the entry is drawn.
	appendLog(level: LogLevel, message: string): void {
		const entry: LogEntry = { id: this.newId(), time: this.clockTime(), level, message };
		const from = Math.max(0, this.logs.length - LOG_LIMIT + 1);
		const logs = this.logs.slice(from);
		logs.push(entry);
		this.logs = logs;
		void this.#deps.afterRender().then(() => {
			const list = this.logListElement;
			if (list) list.scrollTop = list.scrollHeight;
		});
	}

	findTask(id: string): QueueTask | undefined {
		return findTask(this.tasks, id);
	}

	isProcessable(task: Pick<QueueTask, 'video' | 'image'>): boolean {
		return isTaskProcessable(task, this.settings);
	}

	// The stored values as they stand, in their stored order; reading it follows every one of them.
	// (A copy of the record's own keys: the section map keeps its keys as plain data, which a deep
	// snapshot would not.)
	settingsSnapshot(): PageSettings {
		return { ...this.settings };
	}

	// ---- import ----

	importPaths(paths: readonly string[]): Promise<void> {
		return importPaths(this.#importContext, paths);
	}

	importFromDialog(): Promise<void> {
		return importFromDialog(this.#importContext);
	}

	onShellDragEnter(): void {
		onShellDragEnter(this.#dropContext);
	}

	onShellDragLeave(): void {
		onShellDragLeave(this.#dropContext);
	}

	onShellDrop(payload: DropPayload): Promise<void> | undefined {
		return onShellDrop(this.#dropContext, payload);
	}

	onQueueDragEnter(event: DragEventLike): void {
		onQueueDragEnter(this.#dropContext, event);
	}

	onQueueDragOver(event: DragEventLike): void {
		onQueueDragOver(this.#dropContext, event);
	}

	onQueueDragLeave(event: DragEventLike): void {
		onQueueDragLeave(this.#dropContext, event);
	}

	onQueueDrop(event: DragEventLike): Promise<void> | undefined {
		return onQueueDrop(this.#dropContext, event);
	}

	// ---- queue ----

	rebuildQueue(newImagePaths: ReadonlySet<string> = new Set(), newVideoPaths: ReadonlySet<string> = new Set()): void {
		rebuildQueue(this.#queueContext, newImagePaths, newVideoPaths);
	}

	refreshAllTasks(): void {
		refreshAllTasks(this.#queueContext);
	}

	deleteTask(id: string): void {
		deleteTask(this.#queueContext, id);
	}

	clearQueue(): void {
		clearQueue(this.#queueContext);
	}

	selectTasks(mode: SelectionMode): void {
		selectTasks(this, mode);
	}

	invertSelection(): void {
		invertSelection(this);
	}

	toggleHeaderTick(): void {
		toggleHeaderTick(this, this);
	}

	// ---- queue editing ----

	openCoverPicker(taskId: string): void {
		openCoverPicker(this, taskId);
	}

	chooseCoverImage(taskId: string, imagePath: string): void {
		chooseCoverImage(this.#editingContext, taskId, imagePath);
	}

	startRename(taskId: string): void {
		startRename(this, taskId);
	}

	commitRename(): void {
		commitRename(this.#editingContext);
	}

	cancelRename(): void {
		cancelRename(this);
	}

	previewOutput(task: QueueTask): Promise<void> {
		return previewOutput(this.#rowActionContext, task);
	}

	revealInFolder(task: QueueTask): Promise<void> {
		return revealInFolder(this.#rowActionContext, task);
	}

	// ---- batch, output folder, header ----

	runBatch(): Promise<void> {
		return runBatch(this.#batchContext);
	}

	browseOutputFolder(): Promise<void> {
		return browseOutputFolder(this.#outputFolderPage);
	}

	openExternalLink(url: string): Promise<void> {
		return openExternalLink(
			{
				commands: this.#deps.commands,
				openWindow: (target, name, features) => this.#deps.openWindow(target, name, features),
				warn: (message, error) => this.#deps.console.warn(message, error)
			},
			url
		);
	}

	// Every processable row gets its path; no output may take an imported file's path.
	assignOutputPaths(): void {
		const reserved: string[] = [];
		for (const item of this.images) reserved.push(item.path);
		for (const item of this.videos) reserved.push(item.path);
		assignOutputPaths(this.tasks, {
			settings: this.settings,
			today: this.#deps.clock.date(),
			isProcessable: (row) => this.isProcessable(row),
			reservedPaths: reserved,
			writtenOutputs: this.writtenOutputs
		});
	}

	// ---- life cycle ----

	// Runs once when the page is first shown; nothing here waits for an answer.
	start(): void {
		if (this.#started) return;
		this.#started = true;
		const hooks = this.#hooks;
		const commands = this.#deps.commands;
		this.#guard('settings load', () => hooks.loadSettings(this));
		this.settingsLoaded = true;
		this.appendLog('info', '界面已初始化');
		if (this.#deps.reloaded) {
			this.appendLog('warn', PAGE_RELOADED_TEXT);
			// Also for whoever reads the program's output: the window's log went with the old page.
			this.#deps.console.warn(PAGE_RELOADED_TEXT);
		}
		this.#guard('dependency check', () => hooks.runDependencyCheck(this));
		this.#guard('output folder restore', () => hooks.restoreOutputFolder(this));
		void queryAppVersion(commands, (version) => {
			this.appVersion = version;
		});
		this.#subscribe(() => commands.onDragDrop((payload) => void this.onShellDrop(payload)));
		this.#subscribe(() => commands.onDragEnter(() => this.onShellDragEnter()));
		this.#subscribe(() => commands.onDragLeave(() => this.onShellDragLeave()));
		this.#guard('window state restore', () =>
			hooks.restoreWindowState(this, (unlisten) => this.#keepUnlisten(unlisten))
		);
		this.#stopRules = $effect.root(() => this.#standingRules());
	}

	// The page goes away: end every subscription received by now (and any that arrives later).
	stop(): void {
		this.#stopped = true;
		this.#stopRules?.();
		this.#stopRules = null;
		const unlisteners = this.#unlisteners;
		this.#unlisteners = [];
		for (const unlisten of unlisteners) unlisten();
	}

	#keepUnlisten(unlisten: Unlisten): void {
		if (this.#stopped) unlisten();
		else this.#unlisteners.push(unlisten);
	}

	#subscribe(subscribe: () => Promise<Unlisten>): void {
		// A refused subscription leaves that event unhandled; nothing is logged.
		let pending: Promise<Unlisten>;
		try {
			pending = subscribe();
		} catch {
			return;
		}
		void pending.then(
			(unlisten) => this.#keepUnlisten(unlisten),
			() => {}
		);
	}

	#guard(step: string, run: () => void): void {
		try {
			run();
		} catch (error) {
			this.#deps.console.warn(`${step} failed`, error);
		}
	}

	// Run once right after start-up, then whenever what they read changes.
	#standingRules(): void {
		this.#reevaluateRowsOnSwitchChange();
		this.#saveSettingsOnChange();
		this.#renameOutputsOnNamingChange();
	}

	// A processing switch or the upsample option changed: every row is evaluated again (the first
	// run, at start-up, meets an empty queue).
	#reevaluateRowsOnSwitchChange(): void {
		$effect(() => {
			void this.settings.enableCoverProcessing;
			void this.settings.enableHiresProcessing;
			void this.settings.hiresForceUpsample;
			untrack(() => this.refreshAllTasks());
		});
	}

	// Every change of a stored value saves them all, once the stored ones are loaded.
	#saveSettingsOnChange(): void {
		$effect(() => {
			const settings = this.settingsSnapshot();
			if (!this.settingsLoaded) return;
			untrack(() => this.#hooks.saveSettings(this, settings));
		});
	}

	// The folder and naming inputs give the rows new paths.
	#renameOutputsOnNamingChange(): void {
		$effect(() => {
			void this.settings.outputDirMode;
			void this.settings.outputDirectory;
			void this.settings.fileNameRule;
			void this.settings.fileNameSuffix;
			void this.settings.fileNameTemplate;
			untrack(() => this.assignOutputPaths());
		});
	}
}
