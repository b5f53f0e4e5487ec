// The output folder setting as its module takes it: the choice is read from the page's settings
// at the moment of the call; a folder the user picks becomes the custom folder and renames the
// rows. Components call the folder module with it: `browseOutputFolder(page.outputFolder)`.
import type { LogLevel, PageSettings } from './model';
import type { OutputFolderChoice, OutputFolderPage } from './output_folder';

// What the folder setting takes from the page besides the shell.
export interface OutputFolderHost {
	readonly settings: Pick<PageSettings, 'outputDirMode' | 'outputDirectory'>;
	readonly hasStoredOutputChoice: boolean;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;
}

export class PageOutputFolder implements OutputFolderPage {
	readonly #host: OutputFolderHost;
	readonly commands: OutputFolderPage['commands'];
	readonly log: (level: LogLevel, message: string) => void;

	constructor(host: OutputFolderHost, commands: OutputFolderPage['commands']) {
		this.#host = host;
		this.commands = commands;
		this.log = host.appendLog;
	}

	choice(): OutputFolderChoice {
		const host = this.#host;
		return {
			outputDirMode: host.settings.outputDirMode,
			outputDirectory: host.settings.outputDirectory,
			hasStoredOutputChoice: host.hasStoredOutputChoice
		};
	}

	useCustomFolder(folder: string): void {
		const host = this.#host;
		host.settings.outputDirMode = 'custom';
		host.settings.outputDirectory = folder;
		host.assignOutputPaths();
	}
}
