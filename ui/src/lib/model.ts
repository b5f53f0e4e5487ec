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

import {
	AUDIO_STRATEGIES,
	FILE_NAME_RULES,
	IMAGE_FIT_MODES,
	OUTPUT_DIR_MODES,
	RENDER_STRATEGIES,
	SECTION_KEYS,
	SETTINGS,
	TRANSITION_MODES,
	startValues
} from './settings_table.js';

export { SECTION_KEYS };
export type TransitionMode = (typeof TRANSITION_MODES)[number];
export type RenderStrategy = (typeof RENDER_STRATEGIES)[number];
export type AudioStrategy = (typeof AUDIO_STRATEGIES)[number];
export type ImageFitMode = (typeof IMAGE_FIT_MODES)[number];
export type OutputDirMode = (typeof OUTPUT_DIR_MODES)[number];
export type FileNameRule = (typeof FILE_NAME_RULES)[number];

export type SectionKey = (typeof SECTION_KEYS)[number];
// The five known cards first; a stored object may carry further keys, kept as they came.
export type SectionCollapsed = Record<SectionKey, boolean> & Record<string, unknown>;

type SettingsTable = typeof SETTINGS;
export type SettingKey = keyof SettingsTable;

// The stored settings (the table's keys, in their stored order), each of the type of its start
// value. An emptied number field holds null.
export type PageSettings = {
	[K in SettingKey]: K extends 'sectionCollapsed' ? SectionCollapsed : ReturnType<SettingsTable[K]['start']>;
};

export const SETTINGS_KEYS = Object.keys(SETTINGS) as readonly SettingKey[];

// A fresh copy of the start values (the section map is an object of its own each time).
export function defaultSettings(): PageSettings {
	return startValues() as PageSettings;
}
