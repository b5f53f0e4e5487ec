// The page's typed calls to the native side: one function per program command and per shell
// operation the page uses, with their argument and answer records. Page code calls these and
// never spells a command name or an argument key itself.
import { host as defaultHost, type HostCalls, type Unlisten } from './host';
import type { VideoMetadata } from './model';

// ---- program commands: answers ----

// Ready only when both flags are true; `message` matters only when they are false.
export interface DependencyStatus {
	ffmpeg_available: boolean;
	ffprobe_available: boolean;
	message: string;
}

// `metadata` is set exactly when `success` is true, `error` exactly when it is false.
export interface ProbeVideoResult {
	success: boolean;
	metadata: VideoMetadata | null;
	error: string | null;
}

export interface RenderResult {
	success: boolean;
	message: string;
	output_path: string | null;
}

export interface ActionResult {
	success: boolean;
	message: string;
}

export interface OutputAuthorizationInfo {
	success: boolean;
	message: string;
	authorized_directories: string[];
	last_selected_directory: string | null;
	// Present only when the native store file held no store (its folders are then not listed).
	store_warning?: string;
}

export interface AuthorizeDirectoryResult {
	success: boolean;
	message: string;
	authorized_path: string | null;
}

// ---- program commands: arguments (key order as the native side reads them) ----

// The durations and the quality go out as the page holds them: an emptied field is null, which
// the native side refuses (the row then fails with that refusal).
export interface RenderVideoArgs {
	imagePath: string;
	videoPath: string;
	outputPath: string;
	mode: string;
	coverDuration: number | null;
	transitionDuration: number | null;
	imageFitMode: string;
	renderStrategy: string;
	audioStrategy: string;
	preset: string;
	crf: number | null;
}

export interface RenderHiresAudioArgs {
	videoPath: string;
	outputPath: string;
	overwriteOriginal: boolean;
	forceUpsample: boolean;
}

// ---- shell operations ----

export interface FileFilter {
	name: string;
	extensions: string[];
}

export interface OpenDialogOptions {
	multiple?: boolean;
	directory?: boolean;
	title?: string;
	defaultPath?: string;
	filters?: FileFilter[];
}

// null when the user cancelled; one entry or a list of entries otherwise (each usually a path
// text; the page accepts a record with a text `path` too, so entries stay untyped).
export type OpenDialogAnswer = unknown;

export interface PhysicalSize {
	width: number;
	height: number;
}

export interface DropPayload {
	paths: string[];
}

export interface ShellCommands {
	// program commands
	checkDependencies(): Promise<DependencyStatus>;
	probeVideo(videoPath: string): Promise<ProbeVideoResult>;
	renderVideo(args: RenderVideoArgs): Promise<RenderResult>;
	renderHiresAudio(args: RenderHiresAudioArgs): Promise<RenderResult>;
	openOutputPreview(path: string): Promise<ActionResult>;
	revealFileInFolder(path: string): Promise<ActionResult>;
	getOutputAuthorization(): Promise<OutputAuthorizationInfo>;
	authorizeOutputDirectory(path: string): Promise<AuthorizeDirectoryResult>;
	// shell operations
	openDialog(options: OpenDialogOptions): Promise<OpenDialogAnswer>;
	openUrl(url: string): Promise<void>;
	appVersion(): Promise<string>;
	maximizeWindow(): Promise<void>;
	unmaximizeWindow(): Promise<void>;
	isWindowMaximized(): Promise<boolean>;
	setWindowSize(size: PhysicalSize): Promise<void>;
	windowInnerSize(): Promise<PhysicalSize>;
	windowScaleFactor(): Promise<number>;
	// shell events; each resolves the operation that ends the subscription
	onDragEnter(handler: () => void): Promise<Unlisten>;
	onDragLeave(handler: () => void): Promise<Unlisten>;
	onDragDrop(handler: (payload: DropPayload) => void): Promise<Unlisten>;
	onWindowResize(handler: (size: PhysicalSize) => void): Promise<Unlisten>;
}

// The names as the program knows them.
export const COMMAND = {
	checkDependencies: 'check_dependencies',
	probeVideo: 'probe_video_cmd',
	renderVideo: 'render_video_cmd',
	renderHiresAudio: 'render_hires_audio_cmd',
	openOutputPreview: 'open_output_preview_cmd',
	revealFileInFolder: 'reveal_file_in_folder_cmd',
	getOutputAuthorization: 'get_output_authorization_cmd',
	authorizeOutputDirectory: 'authorize_output_directory_cmd',
	openDialog: 'shell:dialog.open',
	openUrl: 'shell:opener.open_url',
	maximizeWindow: 'shell:window.maximize',
	unmaximizeWindow: 'shell:window.unmaximize',
	isWindowMaximized: 'shell:window.is_maximized',
	setWindowSize: 'shell:window.set_size',
	windowInnerSize: 'shell:window.inner_size',
	windowScaleFactor: 'shell:window.scale_factor'
} as const;

export const SHELL_EVENT = {
	dragEnter: 'orvane://drag-enter',
	dragLeave: 'orvane://drag-leave',
	dragDrop: 'orvane://drag-drop',
	resize: 'orvane://resize'
} as const;

// A drop payload whose `paths` is not a list counts as a drop of nothing.
function dropPayload(payload: unknown): DropPayload {
	const paths = (payload as { paths?: unknown } | null | undefined)?.paths;
	return { paths: Array.isArray(paths) ? (paths as string[]) : [] };
}

export function shellCommands(calls: HostCalls = defaultHost): ShellCommands {
	const invoke = <T>(cmd: string, args: Record<string, unknown> = {}) => calls.invoke<T>(cmd, args);
	return {
		checkDependencies: () => invoke(COMMAND.checkDependencies),
		probeVideo: (videoPath) => invoke(COMMAND.probeVideo, { videoPath }),
		// Written key by key: the native side reads the keys in this order, whatever object came in.
		renderVideo: (args) =>
			invoke(COMMAND.renderVideo, {
				imagePath: args.imagePath,
				videoPath: args.videoPath,
				outputPath: args.outputPath,
				mode: args.mode,
				coverDuration: args.coverDuration,
				transitionDuration: args.transitionDuration,
				imageFitMode: args.imageFitMode,
				renderStrategy: args.renderStrategy,
				audioStrategy: args.audioStrategy,
				preset: args.preset,
				crf: args.crf
			}),
		renderHiresAudio: (args) =>
			invoke(COMMAND.renderHiresAudio, {
				videoPath: args.videoPath,
				outputPath: args.outputPath,
				overwriteOriginal: args.overwriteOriginal,
				forceUpsample: args.forceUpsample
			}),
		openOutputPreview: (path) => invoke(COMMAND.openOutputPreview, { path }),
		revealFileInFolder: (path) => invoke(COMMAND.revealFileInFolder, { path }),
		getOutputAuthorization: () => invoke(COMMAND.getOutputAuthorization),
		authorizeOutputDirectory: (path) => invoke(COMMAND.authorizeOutputDirectory, { path }),
		openDialog: (options) => invoke(COMMAND.openDialog, { ...options }),
		openUrl: async (url) => {
			await invoke(COMMAND.openUrl, { url });
		},
		appVersion: () => calls.appVersion(),
		maximizeWindow: async () => {
			await invoke(COMMAND.maximizeWindow);
		},
		unmaximizeWindow: async () => {
			await invoke(COMMAND.unmaximizeWindow);
		},
		isWindowMaximized: async () => (await invoke<unknown>(COMMAND.isWindowMaximized)) === true,
		setWindowSize: async ({ width, height }) => {
			await invoke(COMMAND.setWindowSize, { width, height });
		},
		windowInnerSize: () => invoke(COMMAND.windowInnerSize),
		windowScaleFactor: () => invoke(COMMAND.windowScaleFactor),
		onDragEnter: (handler) => calls.listen(SHELL_EVENT.dragEnter, () => handler()),
		onDragLeave: (handler) => calls.listen(SHELL_EVENT.dragLeave, () => handler()),
		onDragDrop: (handler) => calls.listen(SHELL_EVENT.dragDrop, (event) => handler(dropPayload(event.payload))),
		onWindowResize: (handler) =>
			calls.listen<PhysicalSize>(SHELL_EVENT.resize, (event) => handler(event.payload))
	};
}

export const commands: ShellCommands = shellCommands();
