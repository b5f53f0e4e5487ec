import { describe, expect, it } from 'vitest';
import {
	assignOutputPaths,
	buildOutputFileName,
	collisionVariant,
	dateStamp,
	defaultSuffix,
	ensureExtension,
	folderOf,
	joinFolder,
	outputPathFor,
	sanitizeFileName,
	splitFolder,
	type NamedRow,
	type NamingSettings
} from '../../../ui/src/lib/output_naming';
import type { MediaItem, TaskStatus } from '../../../ui/src/lib/model';

const MARCH_20 = new Date(2025, 2, 20, 23, 59, 59);

function item(path: string, type: 'image' | 'video'): MediaItem {
	return { path, name: '', alias: '', type };
}

function row(videoPath: string, imagePath: string | null = null, status: TaskStatus = 'pending', outputPath = ''): NamedRow {
	return {
		video: item(videoPath, 'video'),
		image: imagePath === null ? null : item(imagePath, 'image'),
		status,
		outputPath
	};
}

function settings(overrides: Partial<NamingSettings> = {}): NamingSettings {
	return {
		enableCoverProcessing: true,
		enableHiresProcessing: false,
		fileNameRule: 'video_suffix',
		fileNameSuffix: '_covered',
		fileNameTemplate: '{video}_covered',
		outputDirMode: 'source',
		outputDirectory: '',
		...overrides
	};
}

// The page's processable rule: a video, a switch on, and an image whenever covers are rendered.
function processableWith(s: NamingSettings) {
	return (r: NamedRow) =>
		Boolean(r.video) && (s.enableCoverProcessing || s.enableHiresProcessing) && (!s.enableCoverProcessing || Boolean(r.image));
}

// Names the rows as the page does: every video of the rows counts as imported; `written` maps
// each file a render wrote to the video of its row.
function assign(rows: NamedRow[], s: NamingSettings, extraImports: string[] = [], written = new Map<string, string>()): string[] {
	const imported = [...rows.map((r) => r.video.path), ...rows.flatMap((r) => (r.image ? [r.image.path] : [])), ...extraImports];
	assignOutputPaths(rows, { settings: s, today: MARCH_20, isProcessable: processableWith(s), reservedPaths: imported, writtenOutputs: written });
	return rows.map((r) => r.outputPath);
}

describe('sanitizeFileName', () => {
	it.each([
		['a/b:c?', 'a_b_c_'],
		['<>:"/\\|?*', '_________'],
		['tab\there\nline\u0000\u001f', 'tab_here_line__'],
		['Talk  01', 'Talk 01'],
		['Talk\u3000\u3000 01', 'Talk 01'],
		['a\u00a0\u2000\u200a\u202f\u205f\ufeff\u1680\u2028\u2029b', 'a b'],
		['  padded  ', 'padded'],
		['ends...', 'ends'],
		// Points go after the blanks were trimmed: a blank before the last point stays.
		['a. .', 'a. '],
		['  ...  ', 'output'],
		[' . ', 'output'],
		['', 'output'],
		['{Video}', '{Video}'],
		['中文 名称', '中文 名称']
	])('%j gives %j', (text, expected) => {
		expect(sanitizeFileName(text)).toBe(expected);
	});
});

describe('ensureExtension', () => {
	it.each([
		['Talk 01', 'mp4', 'Talk 01.mp4'],
		['Talk 01.mp4', 'mp4', 'Talk 01.mp4'],
		['Talk 01.MP4', 'mp4', 'Talk 01.MP4'],
		['Talk 01.mp4', 'mkv', 'Talk 01.mp4.mkv'],
		['clipmp4', 'mp4', 'clipmp4.mp4'],
		['.mkv', 'mkv', '.mkv']
	])('%j with %s gives %j', (name, extension, expected) => {
		expect(ensureExtension(name, extension)).toBe(expected);
	});
});

describe('folders', () => {
	it.each([
		['D:\\clips\\Talk 01.mov', 'D:\\clips', 'Talk 01.mov', 'D:\\clips'],
		['C:\\a.mp4', 'C:', 'a.mp4', 'C:'],
		['a.mp4', '', 'a.mp4', '.'],
		['/home/u/a.mp4', '/home/u', 'a.mp4', '/home/u'],
		// A file in the root folder lies in the root, not in the working folder.
		['/a.mp4', '', 'a.mp4', '/'],
		['mixed/dir\\a.mp4', 'mixed/dir', 'a.mp4', 'mixed/dir']
	])('%j splits into %j and %j, folder %j', (path, folder, file, of) => {
		expect(splitFolder(path)).toEqual({ folder, file });
		expect(folderOf(path)).toBe(of);
	});

	it.each([
		['', 'x.mp4', 'x.mp4'],
		['  ', 'x.mp4', 'x.mp4'],
		['D:\\', 'x.mp4', 'D:\\x.mp4'],
		['/', 'x.mp4', '/x.mp4'],
		['C:', 'x.mp4', 'C:/x.mp4'],
		['\\\\?\\D:\\out', 'x.mp4', '\\\\?\\D:\\out\\x.mp4'],
		['D:\\a/b', 'x.mp4', 'D:\\a/b/x.mp4'],
		[' /srv/out ', 'x.mp4', '/srv/out/x.mp4']
	])('joinFolder(%j, %j) is %j', (folder, file, expected) => {
		expect(joinFolder(folder, file)).toBe(expected);
	});

	it.each([
		['E:\\out\\clip_covered.mp4', 2, 'mp4', 'E:\\out\\clip_covered_2.mp4'],
		['/o/a.b.mkv', 3, 'mkv', '/o/a.b_3.mkv'],
		['/o/noext', 2, 'mp4', '/o/noext_2.mp4'],
		// A name without stem keeps the extension its output needs.
		['/o/.mkv', 2, 'mkv', '/o/.mkv_2.mkv'],
		['/o/.mp4', 2, 'mp4', '/o/.mp4_2.mp4'],
		['clip.mp4', 10, 'mp4', 'clip_10.mp4']
	])('collisionVariant(%j, %i, %s) is %j', (path, n, extension, expected) => {
		expect(collisionVariant(path, n, extension as 'mp4' | 'mkv')).toBe(expected);
	});
});

describe('dateStamp and default suffix', () => {
	it('writes the local date as eight digits', () => {
		expect(dateStamp(MARCH_20)).toBe('20250320');
		expect(dateStamp(new Date(987, 0, 5))).toBe('9870105');
	});

	it.each([
		[true, true, '_covered_hires'],
		[true, false, '_covered'],
		[false, true, '_hires'],
		[false, false, '_hires']
	])('cover %s, HiRes %s: %s', (cover, hires, expected) => {
		expect(defaultSuffix(cover, hires)).toBe(expected);
	});
});

describe('one row', () => {
	const talk = () => row('D:\\clips\\Talk 01.mov', 'D:\\covers\\Talk 01.png');
	const noImage = () => row('D:\\clips\\Talk 01.mov');

	it.each([
		['cover only, suffix', talk, {}, 'D:\\clips\\Talk 01_covered.mp4'],
		['both, emptied suffix', talk, { enableHiresProcessing: true, fileNameSuffix: '' }, 'D:\\clips\\Talk 01_covered_hires.mkv'],
		['cover only, emptied suffix', talk, { fileNameSuffix: '' }, 'D:\\clips\\Talk 01_covered.mp4'],
		['HiRes alone, suffix kept', talk, { enableCoverProcessing: false, enableHiresProcessing: true }, 'D:\\clips\\Talk 01_covered.mkv'],
		['HiRes alone, emptied suffix', noImage, { enableCoverProcessing: false, enableHiresProcessing: true, fileNameSuffix: '' }, 'D:\\clips\\Talk 01_hires.mkv'],
		['HiRes alone, no image, image_video', noImage, { enableCoverProcessing: false, enableHiresProcessing: true, fileNameRule: 'image_video' }, 'D:\\clips\\image_Talk 01.mkv'],
		['image_video', talk, { fileNameRule: 'image_video' }, 'D:\\clips\\Talk 01_Talk 01.mp4'],
		['template {video}.mp4, cover only', talk, { fileNameRule: 'template', fileNameTemplate: '{video}.mp4' }, 'D:\\clips\\Talk 01.mp4'],
		['template {video}.mp4, HiRes on', talk, { fileNameRule: 'template', fileNameTemplate: '{video}.mp4', enableHiresProcessing: true }, 'D:\\clips\\Talk 01.mp4.mkv'],
		['template {video}.MP4', talk, { fileNameRule: 'template', fileNameTemplate: '{video}.MP4' }, 'D:\\clips\\Talk 01.MP4'],
		['template a/b:c?', talk, { fileNameRule: 'template', fileNameTemplate: 'a/b:c?' }, 'D:\\clips\\a_b_c_.mp4'],
		['template of blanks and points', talk, { fileNameRule: 'template', fileNameTemplate: ' .. ' }, 'D:\\clips\\output.mp4'],
		['emptied template', talk, { fileNameRule: 'template', fileNameTemplate: '' }, 'D:\\clips\\output.mp4'],
		['placeholders are exact', talk, { fileNameRule: 'template', fileNameTemplate: '{Video}_{IMAGE}' }, 'D:\\clips\\{Video}_{IMAGE}.mp4'],
		['every placeholder', talk, { fileNameRule: 'template', fileNameTemplate: '{image}-{video}-{date}-{index}-{video}' }, 'D:\\clips\\Talk 01-Talk 01-20250320-7-Talk 01.mp4'],
		['custom verbatim folder', talk, { outputDirMode: 'custom', outputDirectory: '\\\\?\\D:\\out' }, '\\\\?\\D:\\out\\Talk 01_covered.mp4'],
		['custom drive root', talk, { outputDirMode: 'custom', outputDirectory: 'D:\\' }, 'D:\\Talk 01_covered.mp4'],
		['custom folder of blanks', talk, { outputDirMode: 'custom', outputDirectory: '   ' }, 'D:\\clips\\Talk 01_covered.mp4'],
		['custom folder trimmed', talk, { outputDirMode: 'custom', outputDirectory: '  /srv/out  ' }, '/srv/out/Talk 01_covered.mp4'],
		['source mode ignores the folder', talk, { outputDirectory: '/srv/out' }, 'D:\\clips\\Talk 01_covered.mp4']
	])('%s', (_name, make, overrides, expected) => {
		expect(outputPathFor(make(), 7, settings(overrides), MARCH_20)).toBe(expected);
	});

	it.each([
		['D:\\clips\\Talk  01.mov', 'D:\\clips\\Talk 01_covered.mp4'],
		['D:\\clips\\Talk\u300001.mov', 'D:\\clips\\Talk 01_covered.mp4'],
		['C:\\a.mp4', 'C:/a_covered.mp4'],
		['a.mp4', './a_covered.mp4'],
		['/a.mp4', '/a_covered.mp4'],
		['/home/u/archive.tar.gz', '/home/u/archive.tar_covered.mp4'],
		['/home/u/.mp4', '/home/u/_covered.mp4']
	])('video %j gives %j', (videoPath, expected) => {
		expect(outputPathFor(row(videoPath, '/c/x.png'), 1, settings(), MARCH_20)).toBe(expected);
	});

	it('gives the empty text for a row without video', () => {
		const empty = { video: null, image: null, status: 'pending', outputPath: '' } as unknown as NamedRow;
		expect(outputPathFor(empty, 1, settings(), MARCH_20)).toBe('');
	});

	it('inserts names with dollar signs as plain text', () => {
		const dollars = row('/v/a$&b$1$$.mp4', "/i/$'x$`.png");
		const s = settings({ fileNameRule: 'template', fileNameTemplate: '{video}+{image}' });
		expect(buildOutputFileName(dollars, 1, s, MARCH_20)).toBe("a$&b$1$$+$'x$`.mp4");
		expect(buildOutputFileName(row('/v/$&.mp4', '/i/c.png'), 1, settings(), MARCH_20)).toBe('$&_covered.mp4');
	});

	it('fills placeholders that came in with a name in the later steps', () => {
		const s = settings({ fileNameRule: 'template', fileNameTemplate: '{video}' });
		expect(buildOutputFileName(row('/v/x{image}{index}{date}.mp4', '/i/pic.png'), 4, s, MARCH_20)).toBe('xpic420250320.mp4');
		// "{video}" is filled first, so an image named "{video}" stays as it is.
		const t = settings({ fileNameRule: 'template', fileNameTemplate: '{image}' });
		expect(buildOutputFileName(row('/v/clip.mp4', '/i/{video}.png'), 1, t, MARCH_20)).toBe('{video}.mp4');
	});
});

describe('assignOutputPaths', () => {
	it('numbers the processable rows only, in queue order, whatever is selected', () => {
		const rows = [row('D:\\a\\x.mp4', '/i/x.png'), row('D:\\n\\none.mp4'), row('D:\\b\\y.mp4', '/i/y.png'), row('D:\\c\\Talk 01.mov', '/i/t.png')];
		rows[1].outputPath = 'kept';
		expect(assign(rows, settings({ fileNameRule: 'template', fileNameTemplate: '{video}_{date}_{index}' }))).toEqual([
			'D:\\a\\x_20250320_1.mp4',
			'kept',
			'D:\\b\\y_20250320_2.mp4',
			'D:\\c\\Talk 01_20250320_3.mp4'
		]);
	});

	it('numbers clashing candidates in row order', () => {
		const rows = ['F:\\1', 'F:\\2', 'F:\\3', 'F:\\4'].map((folder) => row(`${folder}\\clip.mov`, `${folder}\\c.png`));
		expect(assign(rows, settings({ outputDirMode: 'custom', outputDirectory: 'E:\\out' }))).toEqual([
			'E:\\out\\clip_covered.mp4',
			'E:\\out\\clip_covered_2.mp4',
			'E:\\out\\clip_covered_3.mp4',
			'E:\\out\\clip_covered_4.mp4'
		]);
	});

	it('passes over a variant that another row already holds', () => {
		const rows = [row('/a/clip.mov', '/i/1.png'), row('/b/clip.mov', '/i/2.png'), row('/c/clip_2.mov', '/i/3.png')];
		expect(assign(rows, settings({ outputDirMode: 'custom', outputDirectory: 'E:\\out', fileNameRule: 'template', fileNameTemplate: '{video}' }))).toEqual([
			'E:\\out\\clip.mp4',
			'E:\\out\\clip_2.mp4',
			'E:\\out\\clip_2_2.mp4'
		]);
	});

	it('numbers an emptied template for every row', () => {
		const rows = [row('/v/a.mp4', '/i/a.png'), row('/v/b.mp4', '/i/b.png'), row('/v/c.mp4', '/i/c.png')];
		expect(assign(rows, settings({ fileNameRule: 'template', fileNameTemplate: '' }))).toEqual(['/v/output.mp4', '/v/output_2.mp4', '/v/output_3.mp4']);
	});

	it('leaves rows that are not processable alone', () => {
		const rows = [row('/v/a.mp4'), row('/v/b.mp4', '/i/b.png')];
		rows[0].outputPath = '/v/old.mp4';
		expect(assign(rows, settings())).toEqual(['/v/old.mp4', '/v/b_covered.mp4']);
	});

	it('numbers a thousand equal names output, output_2 ... output_1000', () => {
		const rows = Array.from({ length: 1000 }, (_, i) => row(`/v/${i}.mp4`, `/i/${i}.png`));
		const paths = assign(rows, settings({ fileNameRule: 'template', fileNameTemplate: 'same' }));
		expect(paths[0]).toBe('/v/same.mp4');
		expect(paths.slice(1)).toEqual(Array.from({ length: 999 }, (_, i) => `/v/same_${i + 2}.mp4`));
	});

	it('gives the same paths as trying every variant from 2 on (random clashing names)', () => {
		let seed = 20250320;
		const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
		const pick = <T>(list: T[]) => list[Math.floor(random() * list.length)];
		for (let round = 0; round < 200; round++) {
			const names = ['clip', 'clip_2', 'clip_2_2', 'clip_3', 'a', 'a_2'];
			const rows = Array.from({ length: 1 + Math.floor(random() * 12) }, (_, i) =>
				row(`/src${i}/${pick(names)}.mov`, `/i/${i}.png`, random() < 0.2 ? 'done' : 'pending', random() < 0.2 ? `/o/${pick(names)}.mp4` : '')
			);
			const extra = Array.from({ length: Math.floor(random() * 4) }, () => `/o/${pick(names)}.mp4`);
			// earlier outputs, some of them variants, each written by one of the rows
			const written = new Map<string, string>();
			for (let i = Math.floor(random() * 6); i > 0; i--) {
				const variant = random() < 0.5 ? '' : `_${2 + Math.floor(random() * 3)}`;
				written.set(`/o/${pick(names)}${variant}.mp4`, pick(rows).video.path);
			}
			const s = settings({ outputDirMode: 'custom', outputDirectory: '/o', fileNameRule: 'template', fileNameTemplate: '{video}' });
			const expected = naiveAssign(rows.map((r) => ({ ...r })), s, [...rows.map((r) => r.video.path), ...extra], written);
			expect(assign(rows, s, extra, written)).toEqual(expected);
		}
	});
});

// Straightforward reading of the rule, for the differential test above.
function naiveAssign(rows: NamedRow[], s: NamingSettings, reserved: string[], written: Map<string, string>): string[] {
	const taken = new Set(reserved);
	let index = 1;
	const processable = processableWith(s);
	for (const r of rows) {
		if (!processable(r)) continue;
		const position = index++;
		const blocked = (path: string) => taken.has(path) || (written.has(path) && written.get(path) !== r.video.path);
		const first = outputPathFor(r, position, s, MARCH_20);
		let chosen = first;
		for (let n = 2; blocked(chosen); n++) chosen = collisionVariant(first, n, s.enableHiresProcessing ? 'mkv' : 'mp4');
		taken.add(chosen);
		r.outputPath = chosen;
	}
	return rows.map((r) => r.outputPath);
}

describe('no output names a source file', () => {
	it.each([
		['template {video}', '/m/clip.mp4', { fileNameRule: 'template', fileNameTemplate: '{video}' }, '/m/clip_2.mp4'],
		['suffix "."', '/m/clip.mp4', { fileNameSuffix: '.' }, '/m/clip_2.mp4'],
		['suffix of blanks', '/m/clip.mp4', { fileNameSuffix: '   ' }, '/m/clip_2.mp4'],
		['HiRes alone, template {video} on a Matroska source', '/m/clip.mkv', { enableCoverProcessing: false, enableHiresProcessing: true, fileNameRule: 'template', fileNameTemplate: '{video}' }, '/m/clip_2.mkv'],
		['source in the custom folder', '/out/clip.mp4', { outputDirMode: 'custom', outputDirectory: '/out', fileNameRule: 'template', fileNameTemplate: '{video}' }, '/out/clip_2.mp4']
	])('%s', (_name, videoPath, overrides, expected) => {
		expect(assign([row(videoPath, '/i/cover.png')], settings(overrides))).toEqual([expected]);
	});

	it('rule image_video meeting an imported a_b.mp4', () => {
		const rows = [row('/m/b.mp4', '/m/a.png'), row('/m/a_b.mp4')];
		expect(assign(rows, settings({ fileNameRule: 'image_video' }))[0]).toBe('/m/a_b_2.mp4');
	});

	it('a re-imported earlier output', () => {
		const rows = [row('/m/x.mp4', '/m/x.png'), row('/m/x_covered.mp4')];
		expect(assign(rows, settings())[0]).toBe('/m/x_covered_2.mp4');
	});

	it('a name without stem keeps the Matroska extension when it clashes', () => {
		const s = settings({ enableHiresProcessing: true, fileNameRule: 'template', fileNameTemplate: '.mkv' });
		expect(assign([row('/m/a.mp4', '/i/a.png'), row('/m/b.mp4', '/i/b.png')], s)).toEqual(['/m/.mkv', '/m/.mkv_2.mkv']);
	});
});

describe('a finished row is named again; the files rows wrote stay theirs', () => {
	const custom = settings({ outputDirMode: 'custom', outputDirectory: '/out' });

	it('an earlier row whose new name is another row\'s written file takes a variant', () => {
		// The first row's cover was just picked again; the second row rendered clip_covered.mp4.
		const rows = [row('/a/clip.mov', '/i/new.png'), row('/b/clip.mov', '/i/old.png', 'done', '/out/clip_covered.mp4')];
		const written = new Map([['/out/clip_covered.mp4', '/b/clip.mov']]);
		expect(assign(rows, custom, [], written)).toEqual(['/out/clip_covered_2.mp4', '/out/clip_covered.mp4']);
	});

	it.each<[string, Partial<NamingSettings>, string]>([
		['a changed suffix', { fileNameSuffix: '_B2' }, '/v/a_B2.mp4'],
		['a changed rule', { fileNameRule: 'image_video' }, '/v/a_a.mp4'],
		['a custom folder chosen', { outputDirMode: 'custom', outputDirectory: '/out' }, '/out/a_covered.mp4'],
		['unchanged naming: its own file again', {}, '/v/a_covered.mp4']
	])('%s gives the finished row its new path', (_what, change, expected) => {
		const rows = [row('/v/a.mp4', '/i/a.png', 'done', '/v/a_covered.mp4')];
		const written = new Map([['/v/a_covered.mp4', '/v/a.mp4']]);
		expect(assign(rows, settings(change), [], written)).toEqual([expected]);
	});

	it('the finished row takes its index like any other row', () => {
		const rows = [row('/v/a.mp4', '/i/a.png', 'done', '/v/a_covered.mp4'), row('/v/b.mp4', '/i/b.png')];
		const written = new Map([['/v/a_covered.mp4', '/v/a.mp4']]);
		expect(assign(rows, settings({ fileNameRule: 'template', fileNameTemplate: '{video}_{index}' }), [], written)).toEqual([
			'/v/a_1.mp4',
			'/v/b_2.mp4'
		]);
	});

	it('a file a row wrote, under any earlier name, is reserved against every other row', () => {
		// The first row wrote x_B1.mp4 and then x_B2.mp4; another row's names now meet both.
		const written = new Map([
			['/out/x_B1.mp4', '/v/x.mp4'],
			['/out/x_B1_2.mp4', '/v/x.mp4'],
			['/out/x_B2.mp4', '/v/x.mp4']
		]);
		const s = settings({ outputDirMode: 'custom', outputDirectory: '/out', fileNameSuffix: '_B1' });
		const rows = [row('/w/x.mp4', '/i/w.png'), row('/v/x.mp4', '/i/v.png', 'done', '/out/x_B2.mp4')];
		// the other row skips both files of the writer; the writer takes its own file back
		expect(assign(rows, s, [], written)).toEqual(['/out/x_B1_3.mp4', '/out/x_B1.mp4']);
		expect(assign(rows, { ...s, fileNameSuffix: '_B2' }, [], written)).toEqual(['/out/x_B2_2.mp4', '/out/x_B2.mp4']);
	});

	it('a row that wrote a variant may take it again after other rows passed it', () => {
		const written = new Map([
			['/out/c_covered.mp4', '/a/c.mp4'],
			['/out/c_covered_2.mp4', '/c/c.mp4']
		]);
		const rows = [row('/b/c.mp4', '/i/b.png'), row('/c/c.mp4', '/i/c.png', 'done'), row('/a/c.mp4', '/i/a.png', 'done')];
		expect(assign(rows, custom, [], written)).toEqual(['/out/c_covered_3.mp4', '/out/c_covered_2.mp4', '/out/c_covered.mp4']);
	});

	it('the row status plays no part: a finished row without a written file is named like any other', () => {
		const rows = (['pending', 'processing', 'error', 'done'] as TaskStatus[]).map((status, i) => row(`/v/${i}.mp4`, `/i/${i}.png`, status, '/v/stale.mp4'));
		expect(assign(rows, settings())).toEqual(['/v/0_covered.mp4', '/v/1_covered.mp4', '/v/2_covered.mp4', '/v/3_covered.mp4']);
	});
});
