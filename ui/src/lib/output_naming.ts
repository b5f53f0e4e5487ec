// Output paths of the queue rows: the folder choice, the three naming rules, the cleaning of file
// names and the numbering of clashing paths. Plain functions over plain data; the caller passes
// the settings, the date and the processable test, and publishes the rows afterwards.
import type { FileNameRule, OutputDirMode, QueueTask } from './model';
import { baseName } from './page_helpers';

// What naming reads of a row; the batch and the view read the path it writes.
export type NamedRow = Pick<QueueTask, 'video' | 'image' | 'status' | 'outputPath'>;

export interface NamingSettings {
	enableCoverProcessing: boolean;
	enableHiresProcessing: boolean;
	fileNameRule: FileNameRule | string;
	fileNameSuffix: string;
	fileNameTemplate: string;
	outputDirMode: OutputDirMode | string;
	outputDirectory: string;
}

export interface NamingContext {
	settings: NamingSettings;
	// The local date of this assignment, for "{date}".
	today: Date;
	isProcessable: (row: NamedRow) => boolean;
	// Paths no output may take: every imported file. A name that equals a source would have the
	// render overwrite that source.
	reservedPaths: Iterable<string>;
	// Files the batch has written, each with the video path of the row that wrote it. No other row
	// may take one; the row that wrote it may take it again (a re-run under the same name).
	writtenOutputs?: ReadonlyMap<string, string>;
}

export type OutputExtension = 'mkv' | 'mp4';

// The HiRes command writes only Matroska files.
export function outputExtension(enableHiresProcessing: boolean): OutputExtension {
	return enableHiresProcessing ? 'mkv' : 'mp4';
}

// Used while the suffix field is empty; also the field's placeholder ("_hires" with both off).
export function defaultSuffix(enableCoverProcessing: boolean, enableHiresProcessing: boolean): string {
	if (enableCoverProcessing && enableHiresProcessing) return '_covered_hires';
	if (enableCoverProcessing) return '_covered';
	return '_hires';
}

// Local date as eight digits, e.g. 20250320.
export function dateStamp(today: Date): string {
	const month = String(today.getMonth() + 1).padStart(2, '0');
	const day = String(today.getDate()).padStart(2, '0');
	return `${today.getFullYear()}${month}${day}`;
}

// Characters a file name may not hold (reserved on Windows, separators everywhere) and controls.
const FORBIDDEN_CHARACTERS = /[<>:"/\\|?*\u0000-\u001f]/g;
// White space as naming counts it; tabs and line breaks are already "_" by then.
const WHITE_SPACE = '\u0020\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff';
const WHITE_SPACE_RUN = new RegExp(`[${WHITE_SPACE}]+`, 'g');
const EDGE_WHITE_SPACE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, 'g');
const TRAILING_POINTS = /\.+$/;

// A name that can reach neither into a sub-folder nor out of its folder; never empty.
export function sanitizeFileName(text: string): string {
	const cleaned = text
		.replace(FORBIDDEN_CHARACTERS, '_')
		.replace(WHITE_SPACE_RUN, ' ')
		.replace(EDGE_WHITE_SPACE, '')
		.replace(TRAILING_POINTS, '');
	return cleaned === '' ? 'output' : cleaned;
}

// Keeps a name that already ends in the extension (any letter case) as it is.
export function ensureExtension(name: string, extension: string): string {
	const ending = `.${extension}`.toLowerCase();
	return name.toLowerCase().endsWith(ending) ? name : `${name}.${extension}`;
}

function lastSeparator(path: string): number {
	return Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

export function splitFolder(path: string): { folder: string; file: string } {
	const at = lastSeparator(path);
	if (at < 0) return { folder: '', file: path };
	return { folder: path.slice(0, at), file: path.slice(at + 1) };
}

// "." for a bare file name; a file in the root folder keeps the root ("/a.mp4" lies in "/").
export function folderOf(path: string): string {
	const at = lastSeparator(path);
	if (at < 0) return '.';
	if (at === 0) return path[0];
	return path.slice(0, at);
}

export function joinFolder(folder: string, file: string): string {
	const trimmed = folder.trim();
	if (trimmed === '') return file;
	if (trimmed.endsWith('/') || trimmed.endsWith('\\')) return trimmed + file;
	const separator = trimmed.includes('\\') && !trimmed.includes('/') ? '\\' : '/';
	return trimmed + separator + file;
}

// The n-th variant of a taken path: "clip_covered.mp4" gives "clip_covered_2.mp4". A file
// without a stem (".mkv") keeps the extension its output needs.
export function collisionVariant(path: string, n: number, extension: OutputExtension = 'mp4'): string {
	const { folder, file } = splitFolder(path);
	const point = file.lastIndexOf('.');
	const hasStem = point > 0;
	const stem = hasStem ? file.slice(0, point) : file;
	const fileExtension = hasStem ? file.slice(point) : `.${extension}`;
	return joinFolder(folder, `${stem}_${n}${fileExtension}`);
}

// Inserted names are plain text: no "$&"-style patterns.
function replaceEvery(text: string, placeholder: string, value: string): string {
	return text.includes(placeholder) ? text.split(placeholder).join(value) : text;
}

function fillTemplate(template: string, video: string, image: string, index: number, date: string): string {
	// Each placeholder is filled over the text the step before left, in this order.
	let text = replaceEvery(template, '{video}', video);
	text = replaceEvery(text, '{image}', image);
	text = replaceEvery(text, '{index}', String(index));
	return replaceEvery(text, '{date}', date);
}

// The file name of a row at a position (from 1) among the processable rows, extension included.
export function buildOutputFileName(row: NamedRow, index: number, settings: NamingSettings, today: Date): string {
	const video = row.video ? baseName(row.video.path) : '';
	const image = row.image ? baseName(row.image.path) : 'image';
	let raw: string;
	switch (settings.fileNameRule) {
		case 'image_video':
			raw = `${image}_${video}`;
			break;
		case 'template':
			raw = fillTemplate(settings.fileNameTemplate, video, image, index, dateStamp(today));
			break;
		default: {
			const suffix =
				settings.fileNameSuffix !== ''
					? settings.fileNameSuffix
					: defaultSuffix(settings.enableCoverProcessing, settings.enableHiresProcessing);
			raw = video + suffix;
		}
	}
	return ensureExtension(sanitizeFileName(raw), outputExtension(settings.enableHiresProcessing));
}

// The custom folder when one is chosen, else the video's own folder.
export function outputFolder(videoPath: string, settings: NamingSettings): string {
	const custom = settings.outputDirectory.trim();
	return settings.outputDirMode === 'custom' && custom !== '' ? custom : folderOf(videoPath);
}

export function outputPathFor(row: NamedRow, index: number, settings: NamingSettings, today: Date): string {
	if (!row.video) return '';
	return joinFolder(outputFolder(row.video.path, settings), buildOutputFileName(row, index, settings, today));
}

// Names every processable row, in row order, so that no two rows, no imported file and no file
// another row has written share a path. Finished rows are named like every other row, so a
// changed rule, suffix or folder gives them their new path; rows that are not processable keep
// whatever they hold.
export function assignOutputPaths(rows: readonly NamedRow[], context: NamingContext): void {
	const { settings, today, isProcessable } = context;
	const extension = outputExtension(settings.enableHiresProcessing);
	const written = context.writtenOutputs ?? new Map<string, string>();
	const writers = new Set(written.values());
	const taken = new Set<string>(context.reservedPaths);
	// The last variant number tried per first candidate. Every variant up to it is taken or written
	// by another row, so a later row that wrote nothing starts after it instead of retrying each.
	const lastVariant = new Map<string, number>();
	let index = 1;
	for (const row of rows) {
		if (!isProcessable(row)) continue;
		const position = index++;
		const videoPath = row.video?.path ?? '';
		const free = (path: string) => {
			if (taken.has(path)) return false;
			const writer = written.get(path);
			return writer === undefined || writer === videoPath;
		};
		const candidate = outputPathFor(row, position, settings, today);
		let chosen = candidate;
		if (!free(candidate)) {
			const skipped = lastVariant.get(candidate) ?? 1;
			// a row that wrote files of its own may find one of them among the skipped variants
			let n = writers.has(videoPath) ? 1 : skipped;
			do {
				n += 1;
				chosen = collisionVariant(candidate, n, extension);
			} while (!free(chosen));
			lastVariant.set(candidate, Math.max(skipped, n));
		}
		taken.add(chosen);
		if (row.outputPath !== chosen) row.outputPath = chosen;
	}
}
