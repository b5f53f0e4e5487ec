// The page's one state and its start-up. The logic lives in plain modules (import, queue, batch
// run, output folder, window); this class holds the values reactively, and its parts (`queue`,
// `imports`, `batch`, `outputFolder`, `window`) are what components hand to those modules, with
// the page's commands, clock and random source inside.
import { tick, untrack } from 'svelte';
import { START_VERSION, queryAppVersion, versionLabel } from './app_version';
import { blockerText, modeLabel, runDependencyCheck } from './batch_run';
import { PageBatch } from './batch_state';
import { commands as defaultCommands, type ShellCommands } from './commands';
import type { Unlisten } from './host';
import { PageImport } from './import_state.svelte';
import { onShellDragEnter, onShellDragLeave, onShellDrop } from './media_import';
import {
	defaultSettings,
	LOG_LIMIT,
	type LogEntry,
	type LogLevel,
	type ManualPair,
	type MediaItem,
	type PageSettings,
	type QueueTask,
	type RenameTarget
} from './model';
import { restoreOutputFolder } from './output_folder';
import { PageOutputFolder } from './output_folder_state';
import { assignOutputPaths } from './output_naming';
import { clockTime, IdSource, type RandomSource } from './page_helpers';
import { PageWindow } from './page_window';
import { isTaskProcessable, refreshAllTasks } from './queue';
import { headerTicked } from './queue_editing';
import { PageQueue } from './queue_state.svelte';
import { loadSettings, SettingsSaver, webStorage, type TextStorage } from './settings_store';
import { browserTimers, type Timers } from './window_state';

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

	// ---- the page's parts, which components hand to the plain modules ----
	readonly queue: PageQueue;
	readonly imports: PageImport;
	readonly batch: PageBatch;
	readonly outputFolder: PageOutputFolder;
	readonly window: PageWindow;

	readonly #deps: PageDeps;
	readonly #hooks: PageHooks;
	readonly #ids: IdSource;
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
		const { commands, clock, console: log } = this.#deps;
		this.queue = new PageQueue(this, commands);
		this.imports = new PageImport(this, this.queue, commands, () => clock.now(), log.error.bind(log));
		this.batch = new PageBatch(this, commands);
		this.outputFolder = new PageOutputFolder(this, commands);
		this.window = new PageWindow(commands, this.#deps.openWindow, log.warn.bind(log), this.#deps.storage, this.#deps.timers);
		this.#settingsSaver = new SettingsSaver(this.#deps.storage, this.#deps.console, this.appendLog);
	}

	// The page's own start-up steps.
	#ownHooks(): PageHooks {
		return {
			loadSettings: () => this.#takeStoredSettings(),
			saveSettings: (_page, settings) => void this.#settingsSaver.save(settings),
			runDependencyCheck: () => void runDependencyCheck(this.batch),
			restoreOutputFolder: () => void restoreOutputFolder(this.outputFolder),
			restoreWindowState: (_page, keepUnlisten) => this.window.restoreState(keepUnlisten)
		};
	}

	// Every stored value that passed its check replaces the start value; the rest stay. The section
	// map comes as loaded: its keys are plain data ("__proto__" included).
	#takeStoredSettings(): void {
		const loaded = loadSettings(this.#deps.storage, this.#deps.console, this.settingsSnapshot());
		this.settings = loaded.settings;
		this.hasStoredOutputChoice = loaded.hasStoredOutputChoice;
	}

	// ---- shared helpers (fields, so the page's parts take them as they are) ----

	readonly newId = (): string => this.#ids.next();

	// The newest 300 entries stay; the shown list scrolls to its end once the entry is drawn.
	readonly appendLog = (level: LogLevel, message: string): void => {
		const entry: LogEntry = { id: this.newId(), time: clockTime(this.#deps.clock.date()), level, message };
		const from = Math.max(0, this.logs.length - LOG_LIMIT + 1);
		const logs = this.logs.slice(from);
		logs.push(entry);
		this.logs = logs;
		void this.#deps.afterRender().then(() => {
			const list = this.logListElement;
			if (list) list.scrollTop = list.scrollHeight;
		});
	};

	isProcessable(task: Pick<QueueTask, 'video' | 'image'>): boolean {
		return isTaskProcessable(task, this.settings);
	}

	// The stored values as they stand, in their stored order; reading it follows every one of them.
	// (A copy of the record's own keys: the section map keeps its keys as plain data, which a deep
	// snapshot would not.)
	settingsSnapshot(): PageSettings {
		return { ...this.settings };
	}

	// Every processable row gets its path; no output may take an imported file's path.
	readonly assignOutputPaths = (): void => {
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
	};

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
		this.#subscribe(() => commands.onDragDrop((payload) => void onShellDrop(this.imports, payload)));
		this.#subscribe(() => commands.onDragEnter(() => onShellDragEnter(this.imports)));
		this.#subscribe(() => commands.onDragLeave(() => onShellDragLeave(this.imports)));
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
			untrack(() => refreshAllTasks(this.queue));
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
