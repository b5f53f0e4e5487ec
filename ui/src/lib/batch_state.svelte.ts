// The batch run's state: whether a run goes and whether the tools are ready, and why the run
// cannot start now. It is itself the context the run takes, so the page starts it with it:
// `runBatch(batch)`; the rows and the progress are the queue's.
import type { LogLevel, PageSettings } from './model';
import { blockerText, canStartBatch, type BatchCommands, type BatchContext, type BatchState } from './batch_run';
import type { PageLog } from './log_state.svelte';
import type { PageQueue } from './queue_state.svelte';

export class PageBatch implements BatchState, BatchContext {
	isProcessing = $state(false);
	dependenciesReady = $state(true);
	// The header's start button and the log's hint both read these two.
	readonly #startConditions = $derived.by(() => ({
		isProcessing: this.isProcessing,
		dependenciesReady: this.dependenciesReady,
		selectedProcessableCount: this.queue.selectedProcessableCount
	}));
	readonly blockerText = $derived(blockerText(this.#startConditions));
	readonly canStart = $derived(canStartBatch(this.#startConditions));

	// The page's one settings record.
	readonly settings: PageSettings;
	readonly queue: PageQueue;
	readonly commands: BatchCommands;
	readonly appendLog: (level: LogLevel, message: string) => void;
	readonly assignOutputPaths: () => void;

	constructor(settings: PageSettings, queue: PageQueue, commands: BatchCommands, log: PageLog) {
		this.settings = settings;
		this.queue = queue;
		this.commands = commands;
		this.appendLog = log.append;
		this.assignOutputPaths = queue.assignOutputPaths;
	}

	// The run takes the fields it changes as `state`, beside its services; here both are this
	// one object.
	get state(): this {
		return this;
	}

	outputWritten(outputPath: string, videoPath: string): void {
		this.queue.writtenOutputs.set(outputPath, videoPath);
	}
}
