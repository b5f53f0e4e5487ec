// A stand-in for the program's bridge that answers each command from a script and records every
// call with its arguments as they were sent (key order included), plus small makers of rows and of
// an empty queue.
import { HostCalls, type HostBridge } from '../../../ui/src/lib/host';
import { shellCommands, type ShellCommands } from '../../../ui/src/lib/commands';
import { defaultSettings, type LogLevel, type MediaItem, type QueueTask } from '../../../ui/src/lib/model';
import type { QueueState } from '../../../ui/src/lib/queue';

export interface SentCall {
	cmd: string;
	args: Record<string, unknown>;
	// The arguments as JSON text, so a test sees the key order the native side reads.
	json: string;
}

export type Script = (cmd: string, args: Record<string, unknown>, call: number) => unknown;

export function scriptedBridge(script: Script) {
	const calls: SentCall[] = [];
	const bridge: HostBridge = {
		async invoke(cmd, args) {
			calls.push({ cmd, args, json: JSON.stringify(args) });
			return script(cmd, args, calls.length - 1);
		},
		async listen() {
			return () => {};
		},
		deliver() {}
	};
	const commands: ShellCommands = shellCommands(new HostCalls(() => bridge));
	return { calls, commands };
}

export interface Deferred<T> {
	promise: Promise<T>;
	resolve(value: T): void;
	reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
	let resolve!: (value: T) => void;
	let reject!: (reason: unknown) => void;
	const promise = new Promise<T>((res, rej) => {
		resolve = res;
		reject = rej;
	});
	return { promise, resolve, reject };
}

// Lets every pending promise callback run.
export async function settle(): Promise<void> {
	for (let i = 0; i < 20; i++) await Promise.resolve();
}

export function media(path: string, alias = ''): MediaItem {
	const file = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
	const point = file.lastIndexOf('.');
	const name = point > 0 ? file.slice(0, point) : file;
	const type = /\.(png|jpe?g|webp|bmp|gif)$/i.test(path) ? 'image' : 'video';
	return { path, name, alias, type };
}

export function row(id: string, image: MediaItem | null, video: MediaItem, fields: Partial<QueueTask> = {}): QueueTask {
	return {
		id,
		image,
		video,
		status: 'pending',
		outputPath: '',
		errorMsg: '',
		selected: true,
		isNew: false,
		...fields
	};
}

// The queue's part of a fresh page: no files, no rows, nothing open; the switches at their start values.
export function queueState(fields: Partial<QueueState> = {}): QueueState {
	const { enableCoverProcessing, enableHiresProcessing } = defaultSettings();
	return {
		settings: { enableCoverProcessing, enableHiresProcessing },
		images: [],
		videos: [],
		tasks: [],
		manualPairs: [],
		pickerTaskId: null,
		pickerFilter: '',
		pickerValue: '',
		renameTarget: null,
		renameText: '',
		progressPercent: 0,
		...fields
	};
}

export function logRecorder() {
	const lines: Array<[LogLevel, string]> = [];
	return {
		lines,
		appendLog(level: LogLevel, message: string) {
			lines.push([level, message]);
		}
	};
}
