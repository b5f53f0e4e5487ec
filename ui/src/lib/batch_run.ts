// The batch run: the selected processable rows, strictly one after another, through the cover
// render and the HiRes audio replacement; the start-up dependency check; and the header's display
// rules that follow from them (start button, dependency pill, progress pill, combination label).
// Plain functions over the page state's fields, with the commands and the log passed in.
import type { LogLevel, PageSettings, QueueTask } from './model';
import type { RenderHiresAudioArgs, RenderResult, RenderVideoArgs, ShellCommands } from './commands';
import { rejectionText } from './host';
import { displayName } from './page_helpers';
import { findTask, isTaskProcessable } from './queue';

// ---- display rules ----

export function modeLabel(enableCover: boolean, enableHires: boolean): string {
	if (enableCover && enableHires) return '封面 + HiRes';
	if (enableCover) return '仅封面';
	if (enableHires) return '仅 HiRes';
	return '未启用';
}

export interface StartConditions {
	readonly isProcessing: boolean;
	readonly dependenciesReady: boolean;
	readonly selectedProcessableCount: number;
}

// Why the batch cannot start now; empty when it can.
export function blockerText(conditions: StartConditions): string {
	if (conditions.isProcessing) return '正在处理中';
	if (!conditions.dependenciesReady) return '依赖异常，请先修复 ffmpeg / ffprobe';
	return conditions.selectedProcessableCount === 0 ? '请先在队列中勾选可处理任务' : '';
}

export function canStartBatch(conditions: StartConditions): boolean {
	return !conditions.isProcessing && conditions.dependenciesReady && conditions.selectedProcessableCount > 0;
}

export function startButtonCaption(isProcessing: boolean): string {
	return isProcessing ? '处理中...' : '开始处理';
}

export function dependencyPillText(dependenciesReady: boolean): string {
	return `依赖 ${dependenciesReady ? '就绪' : '异常'}`;
}

// A failed check must not wear the green "ready" look.
export function dependencyPillClass(dependenciesReady: boolean): string {
	return dependenciesReady ? 'pill ready' : 'pill error';
}

export function progressPillText(progressPercent: number): string {
	return `进度 ${progressPercent}%`;
}

// Finished rows out of n as a whole percentage, halves upward.
export function progressPercentOf(finished: number, total: number): number {
	if (total <= 0) return 0;
	return Math.round((finished * 100) / total);
}

// The render command takes the quality only as a whole number: the field shows, and the run
// sends, the value rounded halves upward (a stored 23.5 is 24). An empty field stays null.
export function wholeCrf(crf: number | null): number | null {
	return typeof crf === 'number' ? Math.round(crf) : null;
}

// ---- the run ----

export type RunSettings = Pick<
	PageSettings,
	| 'enableCoverProcessing'
	| 'enableHiresProcessing'
	| 'mode'
	| 'coverDuration'
	| 'transitionDuration'
	| 'imageFitMode'
	| 'renderStrategy'
	| 'audioStrategy'
	| 'preset'
	| 'crf'
	| 'hiresForceUpsample'
	| 'outputDirMode'
	| 'outputDirectory'
	| 'isLogCollapsed'
>;

// What the run reads and writes of its own.
export interface BatchState {
	readonly settings: RunSettings;
	isProcessing: boolean;
	dependenciesReady: boolean;
}

// The queue the run goes through: its rows as they stand at each step, and how far the run is.
export interface BatchQueue {
	readonly tasks: readonly QueueTask[];
	progressPercent: number;
}

export type BatchCommands = Pick<ShellCommands, 'checkDependencies' | 'renderVideo' | 'renderHiresAudio'>;

export interface BatchContext {
	readonly state: BatchState;
	readonly queue: BatchQueue;
	readonly commands: BatchCommands;
	appendLog(level: LogLevel, message: string): void;
	assignOutputPaths(): void;
	// A render reported the file it wrote for the row of this video (whether or not the row still
	// takes the answer): naming keeps that file from every other row.
	outputWritten(outputPath: string, videoPath: string): void;
}

export async function runDependencyCheck(context: BatchContext): Promise<void> {
	const { state } = context;
	try {
		const status = await context.commands.checkDependencies();
		const ready = status?.ffmpeg_available === true && status?.ffprobe_available === true;
		state.dependenciesReady = ready;
		if (ready) context.appendLog('info', '依赖检查通过：ffmpeg / ffprobe 可用');
		else context.appendLog('error', String(status?.message ?? ''));
	} catch (reason) {
		state.dependenciesReady = false;
		context.appendLog('error', `依赖检查失败: ${rejectionText(reason)}`);
	}
}

export function renderVideoArgs(state: RunSettings, task: QueueTask, outputPath: string): RenderVideoArgs {
	return {
		imagePath: task.image?.path ?? '',
		videoPath: task.video.path,
		outputPath,
		mode: state.mode,
		// An emptied duration field goes out as null, as the page holds it; the native side
		// refuses the call and the row fails with that refusal.
		coverDuration: state.coverDuration,
		transitionDuration: state.transitionDuration,
		imageFitMode: state.imageFitMode,
		renderStrategy: state.renderStrategy,
		audioStrategy: state.audioStrategy,
		preset: state.preset,
		crf: wholeCrf(state.crf)
	};
}

// With the cover rendered first, the HiRes step rewrites that file in place; alone, it reads the
// source video and writes a new file at the row's output path.
export function renderHiresArgs(
	state: Pick<RunSettings, 'hiresForceUpsample'>,
	coverOutput: string | null,
	videoPath: string,
	outputPath: string
): RenderHiresAudioArgs {
	return coverOutput !== null
		? { videoPath: coverOutput, outputPath: coverOutput, overwriteOriginal: true, forceUpsample: state.hiresForceUpsample }
		: { videoPath, outputPath, overwriteOriginal: false, forceUpsample: state.hiresForceUpsample };
}

type RowOutcome = 'succeeded' | 'failed' | 'reset';

// What a row's calls were made for; when the row no longer matches it on an answer, the user
// re-evaluated the row meanwhile (a picker choice, a switch) and the answer is for a stale plan.
interface RowPlan {
	imagePath: string | null;
	videoPath: string;
	cover: boolean;
	hires: boolean;
	upsample: boolean;
	// the pairing's names as they were when its calls went out
	names: string;
}

function planOf(state: RunSettings, task: QueueTask): RowPlan {
	return {
		imagePath: task.image?.path ?? null,
		videoPath: task.video.path,
		cover: state.enableCoverProcessing,
		hires: state.enableHiresProcessing,
		upsample: state.hiresForceUpsample,
		names:
			state.enableCoverProcessing && task.image
				? `${displayName(task.image)} -> ${displayName(task.video)}`
				: displayName(task.video)
	};
}

function planStillHolds(plan: RowPlan, state: RunSettings, task: QueueTask): boolean {
	return (
		plan.imagePath === (task.image?.path ?? null) &&
		plan.videoPath === task.video.path &&
		plan.cover === state.enableCoverProcessing &&
		plan.hires === state.enableHiresProcessing &&
		plan.upsample === state.hiresForceUpsample
	);
}

class BatchRow {
	readonly #context: BatchContext;
	readonly #held: QueueTask;

	constructor(context: BatchContext, held: QueueTask) {
		this.#context = context;
		this.#held = held;
	}

	// A rebuild during the run replaces the row records; the row of the same pairing keeps the
	// id, so every write goes to the row that has the id when it is made.
	get task(): QueueTask {
		return findTask(this.#context.queue.tasks, this.#held.id) ?? this.#held;
	}

	fail(errorMsg: string, selected: boolean | null, logLine: string): RowOutcome {
		const task = this.task;
		task.status = 'error';
		task.errorMsg = errorMsg;
		if (selected !== null) task.selected = selected;
		this.#context.appendLog('error', logLine);
		return 'failed';
	}

	// The row was re-evaluated while its call was outstanding: the answer belongs to the pairing
	// or treatment it had before, so it is not taken as the row's result.
	reset(plan: RowPlan, outcome: string): RowOutcome {
		const task = this.task;
		task.status = 'pending';
		task.selected = true;
		this.#context.appendLog('warn', `未采用结果：${plan.names} 在处理中被重新设置，保留为待处理（${outcome}）`);
		return 'reset';
	}

	async run(): Promise<RowOutcome> {
		const { state, commands } = this.#context;
		let task = this.task;
		task.status = 'processing';
		const outputPath = task.outputPath;
		if (outputPath.trim() === '') {
			return this.fail('输出路径为空，请检查配对项', null, `失败：${task.video.name} (输出路径为空)`);
		}
		const plan = planOf(state.settings, task);
		let resultPath = outputPath;
		let coverOutput: string | null = null;
		try {
			if (state.settings.enableCoverProcessing) {
				if (!task.image) {
					return this.fail('缺少对应图片', null, `失败：${displayName(task.video)}（缺少对应图片）`);
				}
				const answer = await commands.renderVideo(renderVideoArgs(state.settings, task, outputPath));
				if (answer?.success) this.#context.outputWritten(answer.output_path ?? outputPath, plan.videoPath);
				task = this.task;
				if (this.#isStale(plan, task)) return this.reset(plan, answerText(answer));
				if (!answer.success) {
					return this.fail(
						answer.message,
						true,
						`失败：${displayName(task.image)} -> ${displayName(task.video)} (${answer.message})`
					);
				}
				coverOutput = answer.output_path ?? outputPath;
				resultPath = coverOutput;
			}
			if (state.settings.enableHiresProcessing) {
				task.status = 'processing';
				const answer = await commands.renderHiresAudio(
					renderHiresArgs(state.settings, coverOutput, task.video.path, outputPath)
				);
				if (answer?.success) this.#context.outputWritten(answer.output_path ?? coverOutput ?? outputPath, plan.videoPath);
				task = this.task;
				if (this.#isStale(plan, task)) return this.reset(plan, answerText(answer));
				if (!answer.success) {
					return this.fail(answer.message, true, `失败：${displayName(task.video)}（${answer.message}）`);
				}
				resultPath = answer.output_path ?? resultPath;
			}
		} catch (reason) {
			const error = rejectionText(reason);
			task = this.task;
			if (this.#isStale(plan, task)) return this.reset(plan, error);
			const line =
				state.settings.enableCoverProcessing && task.image
					? `异常：${displayName(task.image)} -> ${displayName(task.video)} (${error})`
					: `异常：${displayName(task.video)}（${error}）`;
			return this.fail(error, true, line);
		}

		task = this.task;
		if (!state.settings.enableCoverProcessing && !state.settings.enableHiresProcessing) {
			return this.fail('未启用处理项', true, `失败：${displayName(task.video)}（未启用处理项）`);
		}
		task.status = 'done';
		task.errorMsg = '';
		task.outputPath = resultPath;
		task.selected = false;
		task.isNew = false;
		this.#context.appendLog('info', successLine(state.settings, task));
		return 'succeeded';
	}

	// Both switches turned off is no re-evaluation to keep the row for: the row cannot run at
	// all then, and fails as "未启用处理项" once its calls are over.
	#isStale(plan: RowPlan, task: QueueTask): boolean {
		const { state } = this.#context;
		if (!state.settings.enableCoverProcessing && !state.settings.enableHiresProcessing) return false;
		return !planStillHolds(plan, state.settings, task);
	}
}

function answerText(answer: RenderResult): string {
	const message = String(answer?.message ?? '');
	return answer?.success && answer.output_path ? `${message}：${answer.output_path}` : message;
}

function successLine(state: RunSettings, task: QueueTask): string {
	if (state.enableCoverProcessing && task.image) {
		const pair = `${displayName(task.image)} -> ${displayName(task.video)}`;
		return state.enableHiresProcessing ? `完成：${pair}（封面+HiRes）` : `完成：${pair}`;
	}
	return `完成：${displayName(task.video)}（HiRes 音频替换）`;
}

export async function runBatch(context: BatchContext): Promise<void> {
	const { state, queue } = context;
	if (state.isProcessing) return;
	if (!state.dependenciesReady) {
		context.appendLog('error', '依赖未就绪，无法处理');
		return;
	}
	if (state.settings.outputDirMode === 'custom' && state.settings.outputDirectory.trim() === '') {
		context.appendLog('warn', '输出目录模式为“指定目录”，但尚未选择目录');
		return;
	}
	if (!state.settings.enableCoverProcessing && !state.settings.enableHiresProcessing) {
		context.appendLog('warn', '请至少启用一项处理：封面或 HiRes');
		return;
	}
	context.assignOutputPaths();
	const rows = queue.tasks.filter((task) => task.selected && isTaskProcessable(task, state.settings));
	if (rows.length === 0) {
		context.appendLog('warn', '没有勾选可处理的配对项');
		return;
	}

	state.isProcessing = true;
	state.settings.isLogCollapsed = false;
	queue.progressPercent = 0;
	let succeeded = 0;
	let failed = 0;
	let reset = 0;
	context.appendLog(
		'info',
		`开始批处理（${modeLabel(state.settings.enableCoverProcessing, state.settings.enableHiresProcessing)}），共 ${rows.length} 项`
	);
	try {
		for (const held of rows) {
			const outcome = await new BatchRow(context, held).run();
			if (outcome === 'succeeded') succeeded += 1;
			else if (outcome === 'failed') failed += 1;
			else reset += 1;
			queue.progressPercent = progressPercentOf(succeeded + failed + reset, rows.length);
		}
	} finally {
		state.isProcessing = false;
	}
	context.appendLog(failed > 0 || reset > 0 ? 'warn' : 'info', `完成: ${succeeded} 成功, ${failed} 失败`);
}
