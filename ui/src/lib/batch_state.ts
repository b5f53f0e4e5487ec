// The batch run as its module takes it: the rows and run values are the page's own reactive
// fields; this adds the shell's render commands, the log, the naming, and the record of every file
// written. Components call the run with it: `runBatch(page.batch)`.
import type { BatchCommands, BatchContext, BatchState } from './batch_run';
import type { LogLevel } from './model';

// What the run takes from the page besides the shell.
export interface BatchHost extends BatchState {
	readonly writtenOutputs: Map<string, string>;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;
}

export class PageBatch implements BatchContext {
	readonly state: BatchHost;
	readonly commands: BatchCommands;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;

	constructor(host: BatchHost, commands: BatchCommands) {
		this.state = host;
		this.commands = commands;
		this.appendLog = host.appendLog;
		this.assignOutputPaths = host.assignOutputPaths;
	}

	outputWritten(outputPath: string, videoPath: string): void {
		this.state.writtenOutputs.set(outputPath, videoPath);
	}
}
