// The page's state and its start-up: one small state class per concern (settings, log, queue,
// import, batch run, output folder, window), which components use directly with the plain modules
// that hold the logic, and the standing rules that tie them together.
import { tick, untrack } from 'svelte';
import { START_VERSION, queryAppVersion, versionLabel } from './app_version';
import { runDependencyCheck } from './batch_run';
import { PageBatch } from './batch_state.svelte';
import { commands as defaultCommands, type ShellCommands } from './commands';
import type { Unlisten } from './host';
import { PageImport } from './import_state.svelte';
import { PageLog } from './log_state.svelte';
import { onShellDragEnter, onShellDragLeave, onShellDrop } from './media_import';
import type { PageSettings } from './model';
import { restoreOutputFolder } from './output_folder';
import { PageOutputFolder } from './output_folder_state.svelte';
import { IdSource, systemClock, type PageClock, type RandomSource } from './page_helpers';
import { PageWindow } from './page_window';
import { refreshAllTasks } from './queue';
import { PageQueue } from './queue_state.svelte';
import { SettingsState } from './settings_state.svelte';
import { loadSettings, SettingsSaver, webStorage, type TextStorage } from './settings_store';
import { browserTimers, type Timers } from './window_state';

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

export class PageState {
	readonly settings = new SettingsState();
	readonly log: PageLog;
	readonly queue: PageQueue;
	readonly imports: PageImport;
	readonly batch: PageBatch;
	readonly outputFolder: PageOutputFolder;
	readonly window: PageWindow;
	appVersion = $state(START_VERSION);
	readonly versionLabel = $derived(versionLabel(this.appVersion));

	readonly #deps: PageDeps;
	readonly #hooks: PageHooks;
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
		const { commands, clock, console: out, storage, timers } = this.#deps;
		// Rows and log entries draw their ids from one source, so no two are ever alike.
		const ids = new IdSource(this.#deps.random);
		const newId = () => ids.next();
		const settings = this.settings.values;
		this.log = new PageLog(newId, clock, this.#deps.afterRender);
		this.queue = new PageQueue(settings, commands, this.log, newId, () => clock.date());
		this.imports = new PageImport(this.queue, commands, this.log, clock, out);
		this.batch = new PageBatch(settings, this.queue, commands, this.log);
		this.outputFolder = new PageOutputFolder(settings, commands, this.log, this.queue.assignOutputPaths);
		this.window = new PageWindow(commands, this.#deps.openWindow, out, storage, timers);
		this.#settingsSaver = new SettingsSaver(storage, out, this.log.append);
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
		const loaded = loadSettings(this.#deps.storage, this.#deps.console, this.settings.snapshot());
		Object.assign(this.settings.values, loaded.settings);
		this.outputFolder.hasStoredOutputChoice = loaded.hasStoredOutputChoice;
	}

	// ---- life cycle ----

	// Runs once when the page is first shown; nothing here waits for an answer.
	start(): void {
		if (this.#started) return;
		this.#started = true;
		const hooks = this.#hooks;
		const commands = this.#deps.commands;
		this.#guard('settings load', () => hooks.loadSettings(this));
		this.settings.loaded = true;
		this.log.append('info', '界面已初始化');
		if (this.#deps.reloaded) {
			this.log.append('warn', PAGE_RELOADED_TEXT);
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
			void this.settings.values.enableCoverProcessing;
			void this.settings.values.enableHiresProcessing;
			void this.settings.values.hiresForceUpsample;
			untrack(() => refreshAllTasks(this.queue));
		});
	}

	// Every change of a stored value saves them all, once the stored ones are loaded.
	#saveSettingsOnChange(): void {
		$effect(() => {
			const settings = this.settings.snapshot();
			if (!this.settings.loaded) return;
			untrack(() => this.#hooks.saveSettings(this, settings));
		});
	}

	// The folder and naming inputs give the rows new paths.
	#renameOutputsOnNamingChange(): void {
		$effect(() => {
			void this.settings.values.outputDirMode;
			void this.settings.values.outputDirectory;
			void this.settings.values.fileNameRule;
			void this.settings.values.fileNameSuffix;
			void this.settings.values.fileNameTemplate;
			untrack(() => this.queue.assignOutputPaths());
		});
	}
}
