// Where the outputs go, as the "浏览" button and the start-up restore see it: the folder fields of
// the settings and whether the stored settings named a choice. It is itself what the output
// folder module takes: `browseOutputFolder(outputFolder)`.
import type { ShellCommands } from './commands';
import type { LogLevel, PageSettings } from './model';
import type { OutputFolderChoice, OutputFolderPage } from './output_folder';
import type { PageLog } from './log_state.svelte';

export class PageOutputFolder implements OutputFolderPage {
	// The stored settings named a mode or a folder (whatever their values).
	hasStoredOutputChoice = $state(false);

	readonly commands: OutputFolderPage['commands'];
	readonly log: (level: LogLevel, message: string) => void;
	readonly #settings: PageSettings;
	readonly #assignOutputPaths: () => void;

	constructor(
		settings: PageSettings,
		commands: Pick<ShellCommands, 'openDialog' | 'authorizeOutputDirectory' | 'getOutputAuthorization'>,
		log: PageLog,
		assignOutputPaths: () => void
	) {
		this.#settings = settings;
		this.commands = commands;
		this.log = log.append;
		this.#assignOutputPaths = assignOutputPaths;
	}

	choice(): OutputFolderChoice {
		return {
			outputDirMode: this.#settings.outputDirMode,
			outputDirectory: this.#settings.outputDirectory,
			hasStoredOutputChoice: this.hasStoredOutputChoice
		};
	}

	useCustomFolder(folder: string): void {
		this.#settings.outputDirMode = 'custom';
		this.#settings.outputDirectory = folder;
		this.#assignOutputPaths();
	}
}
