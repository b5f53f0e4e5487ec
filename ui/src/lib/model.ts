// The records the page's modules share: imported files, queue rows, hand-made pairs, the log, and
// the user's settings with their start values. One definition each; every module imports them here.

export type MediaKind = 'image' | 'video';

// The probe record exactly as the native side sends it; a number that is not finite arrives as null.
export interface VideoMetadata {
	width: number;
	height: number;
	fps: number | null;
	duration: number | null;
}

// One imported file. The pools and the queue rows hold the very same record (never a copy), so a
// probe result or a display name shows everywhere at once.
export interface MediaItem {
	readonly path: string;
	readonly name: string;
	alias: string;
	readonly type: MediaKind;
	metadata?: VideoMetadata;
}

export type TaskStatus = 'pending' | 'processing' | 'done' | 'error';

// One queue row: a video with at most one cover image.
export interface QueueTask {
	id: string;
	image: MediaItem | null;
	video: MediaItem;
	status: TaskStatus;
	outputPath: string;
	errorMsg: string;
	selected: boolean;
	isNew: boolean;
}

// A pairing fixed by the user with the cover picker; survives rebuilds.
export interface ManualPair {
	imagePath: string;
	videoPath: string;
}

// The display name being edited; the page edits only the video's name.
export interface RenameTarget {
	pairId: string;
	side: 'video';
}

export type LogLevel = 'info' | 'warn' | 'error';

export interface LogEntry {
	id: string;
	time: string;
	level: LogLevel;
	message: string;
}

// The run log keeps its newest entries only.
export const LOG_LIMIT = 300;

export type TransitionMode = 'hardcut' | 'crossfade';
export type RenderStrategy = 'smart_copy' | 'full_reencode';
export type AudioStrategy = 'copy' | 'aac';
export type ImageFitMode = 'cover' | 'blur' | 'contain';
export type OutputDirMode = 'source' | 'custom';
export type FileNameRule = 'video_suffix' | 'image_video' | 'template';

// The settings cards, in the order they are shown and stored.
export const SECTION_KEYS = ['source', 'pipeline', 'output', 'filename', 'advanced'] as const;
export type SectionKey = (typeof SECTION_KEYS)[number];
// The five known cards first; a stored object may carry further keys, kept as they came.
export type SectionCollapsed = Record<SectionKey, boolean> & Record<string, unknown>;

// The stored settings, keys in their stored order. An emptied number field holds null.
export interface PageSettings {
	enableCoverProcessing: boolean;
	enableHiresProcessing: boolean;
	mode: TransitionMode;
	coverDuration: number | null;
	transitionDuration: number | null;
	// Any non-blank stored text is kept, so not narrowed to the three offered presets.
	preset: string;
	crf: number | null;
	renderStrategy: RenderStrategy;
	audioStrategy: AudioStrategy;
	imageFitMode: ImageFitMode;
	outputDirMode: OutputDirMode;
	outputDirectory: string;
	fileNameRule: FileNameRule;
	fileNameSuffix: string;
	fileNameTemplate: string;
	hiresForceUpsample: boolean;
	// Reserved: always false, never offered to the user.
	hiresOverwriteOriginal: false;
	sectionCollapsed: SectionCollapsed;
	isLogCollapsed: boolean;
}

export const SETTINGS_KEYS = [
	'enableCoverProcessing',
	'enableHiresProcessing',
	'mode',
	'coverDuration',
	'transitionDuration',
	'preset',
	'crf',
	'renderStrategy',
	'audioStrategy',
	'imageFitMode',
	'outputDirMode',
	'outputDirectory',
	'fileNameRule',
	'fileNameSuffix',
	'fileNameTemplate',
	'hiresForceUpsample',
	'hiresOverwriteOriginal',
	'sectionCollapsed',
	'isLogCollapsed'
] as const satisfies readonly (keyof PageSettings)[];

// A fresh copy of the start values (the section map is an object of its own each time).
export function defaultSettings(): PageSettings {
	return {
		enableCoverProcessing: true,
		enableHiresProcessing: false,
		mode: 'crossfade',
		coverDuration: 3,
		transitionDuration: 0.6,
		preset: 'medium',
		crf: 18,
		renderStrategy: 'smart_copy',
		audioStrategy: 'copy',
		imageFitMode: 'cover',
		outputDirMode: 'source',
		outputDirectory: '',
		fileNameRule: 'video_suffix',
		fileNameSuffix: '_covered',
		fileNameTemplate: '{video}_covered',
		hiresForceUpsample: false,
		hiresOverwriteOriginal: false,
		sectionCollapsed: { source: false, pipeline: false, output: true, filename: true, advanced: true },
		isLogCollapsed: false
	};
}
