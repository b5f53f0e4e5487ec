import { describe, expect, it } from 'vitest';
import {
	SETTINGS_STORAGE_KEY,
	SettingsSaver,
	loadSettings,
	mergeSectionCollapsed,
	settingsText,
	webStorage
} from '../../../ui/src/lib/settings_store';
import { defaultSettings, type PageSettings } from '../../../ui/src/lib/model';
import { DEFAULT_SETTINGS_TEXT as DEFAULT_TEXT } from './stored_defaults';
import { memoryStorage } from './page_state_fakes';

function recordingConsole() {
	const warnings: unknown[][] = [];
	return { warnings, warn: (...values: unknown[]) => warnings.push(values) };
}

function loadText(text: string | null) {
	const console = recordingConsole();
	const storage = memoryStorage(text === null ? {} : { [SETTINGS_STORAGE_KEY]: text });
	const loaded = loadSettings(storage, console);
	return { ...loaded, warnings: console.warnings };
}

// The stored object with one key changed.
function storedWith(fields: Record<string, unknown>): string {
	return JSON.stringify({ ...JSON.parse(DEFAULT_TEXT), ...fields });
}

describe('the stored text', () => {
	it('writes the start values byte for byte', () => {
		expect(settingsText(defaultSettings())).toBe(DEFAULT_TEXT);
	});

	it('writes numbers in their shortest form, an emptied field and a number that is not finite as null', () => {
		const settings: PageSettings = { ...defaultSettings(), coverDuration: null, transitionDuration: Infinity, crf: NaN };
		const stored = JSON.parse(settingsText(settings));
		expect([stored.coverDuration, stored.transitionDuration, stored.crf]).toEqual([null, null, null]);
		expect(settingsText({ ...defaultSettings(), coverDuration: 0.1 + 0.2 })).toContain('"coverDuration":0.30000000000000004,');
	});

	it('keeps non-ASCII text as itself and escapes backslashes as JSON requires', () => {
		const text = settingsText({ ...defaultSettings(), outputDirectory: '\\\\?\\D:\\输出 目录', fileNameSuffix: '_封面"' });
		expect(text).toContain('"outputDirectory":"\\\\\\\\?\\\\D:\\\\输出 目录"');
		expect(text).toContain('"fileNameSuffix":"_封面\\""');
	});

	it('always writes hiresOverwriteOriginal as false', () => {
		const settings = { ...defaultSettings(), hiresOverwriteOriginal: true } as unknown as PageSettings;
		expect(settingsText(settings)).toContain('"hiresOverwriteOriginal":false,');
	});

	it('writes the five cards first and further keys after them, "__proto__" as plain data', () => {
		const flags = mergeSectionCollapsed(defaultSettings().sectionCollapsed, JSON.parse('{"zeta":true,"__proto__":false,"output":false}'));
		expect(settingsText({ ...defaultSettings(), sectionCollapsed: flags })).toContain(
			'"sectionCollapsed":{"source":false,"pipeline":false,"output":false,"filename":true,"advanced":true,"zeta":true,"__proto__":false}'
		);
	});

	it('loads back what it wrote', () => {
		const settings: PageSettings = {
			...defaultSettings(),
			enableHiresProcessing: true,
			mode: 'hardcut',
			coverDuration: 1.25,
			preset: ' veryslow ',
			crf: 0,
			outputDirMode: 'custom',
			outputDirectory: '/srv/输出',
			fileNameRule: 'template',
			fileNameSuffix: '',
			fileNameTemplate: ' {video}_{date} ',
			sectionCollapsed: { source: true, pipeline: true, output: false, filename: false, advanced: false },
			isLogCollapsed: true
		};
		expect(loadText(settingsText(settings)).settings).toEqual(settings);
	});
});

describe('loading', () => {
	it.each([
		['nothing stored', null],
		['an empty text', '']
	])('%s: start values, no stored output choice, no warning', (_name, text) => {
		const loaded = loadText(text);
		expect(loaded.settings).toEqual(defaultSettings());
		expect(loaded.hasStoredOutputChoice).toBe(false);
		expect(loaded.warnings).toEqual([]);
	});

	it.each([['[]'], ['true'], ['null'], ['5'], ['"text"']])('stored %s: start values, silently', (text) => {
		const loaded = loadText(text);
		expect(loaded.settings).toEqual(defaultSettings());
		expect(loaded.hasStoredOutputChoice).toBe(false);
		expect(loaded.warnings).toEqual([]);
	});

	it('stored text that is not JSON ("{"): a console warning and the start values', () => {
		const loaded = loadText('{');
		expect(loaded.settings).toEqual(defaultSettings());
		expect(loaded.hasStoredOutputChoice).toBe(false);
		expect(loaded.warnings).toHaveLength(1);
		expect(loaded.warnings[0][0]).toBe('load settings failed');
		expect(loaded.warnings[0][1]).toBeInstanceOf(SyntaxError);
	});

	it('an unreadable storage: a console warning and the start values', () => {
		const console = recordingConsole();
		const refused = new Error('SecurityError');
		const loaded = loadSettings({ getItem: () => { throw refused; }, setItem: () => {} }, console);
		expect(loaded.settings).toEqual(defaultSettings());
		expect(console.warnings).toEqual([['load settings failed', refused]]);
	});

	// key, stored value (JSON text), the value the page holds afterwards
	it.each([
		// The quality: the range holds, a fraction is taken as the whole number the run sends.
		['crf', '23.5', 24],
		['crf', '23.4', 23],
		['crf', '51', 51],
		['crf', '0', 0],
		['crf', '51.5', 18],
		['crf', '-1', 18],
		['crf', '1e400', 18],
		['crf', '"20"', 18],
		['crf', 'null', 18],
		['coverDuration', '0', 3],
		['coverDuration', '-2', 3],
		['coverDuration', '"3"', 3],
		['coverDuration', 'null', 3],
		['coverDuration', '0.05', 0.05],
		['coverDuration', '1e400', 3],
		['transitionDuration', '1.5', 1.5],
		['transitionDuration', '0', 0.6],
		['preset', '"   "', 'medium'],
		['preset', '""', 'medium'],
		['preset', '"ultrafast"', 'ultrafast'],
		['preset', '" slow "', ' slow '],
		['fileNameTemplate', '""', '{video}_covered'],
		['fileNameTemplate', '" \\t "', '{video}_covered'],
		['fileNameTemplate', '" {video} "', ' {video} '],
		['fileNameSuffix', '""', ''],
		['fileNameSuffix', '5', '_covered'],
		['outputDirMode', '5', 'source'],
		['outputDirMode', '"custom"', 'custom'],
		['outputDirMode', '"Custom"', 'source'],
		['outputDirectory', 'null', ''],
		['outputDirectory', '"/srv/out"', '/srv/out'],
		['mode', '"hardcut"', 'hardcut'],
		['mode', '"fade"', 'crossfade'],
		['renderStrategy', '"full_reencode"', 'full_reencode'],
		['renderStrategy', '"copy"', 'smart_copy'],
		['audioStrategy', '"aac"', 'aac'],
		['audioStrategy', '"mp3"', 'copy'],
		['imageFitMode', '"blur"', 'blur'],
		['imageFitMode', '"fill"', 'cover'],
		['fileNameRule', '"template"', 'template'],
		['fileNameRule', '"other"', 'video_suffix'],
		['enableCoverProcessing', 'false', false],
		['enableCoverProcessing', '"false"', true],
		['enableCoverProcessing', '0', true],
		['enableHiresProcessing', 'true', true],
		['hiresForceUpsample', 'true', true],
		['hiresForceUpsample', '1', false],
		['isLogCollapsed', 'true', true],
		['isLogCollapsed', 'null', false],
		['hiresOverwriteOriginal', 'true', false]
	])('stored %s of %s gives %j; every other key is still taken', (key, json, expected) => {
		// The other keys hold values that differ from the start values, to show they are taken.
		const text = storedWith({ mode: 'hardcut', fileNameSuffix: '_x', [key]: JSON.parse(json) });
		const { settings } = loadText(text);
		expect((settings as unknown as Record<string, unknown>)[key]).toEqual(expected);
		if (key !== 'mode') expect(settings.mode).toBe('hardcut');
		if (key !== 'fileNameSuffix') expect(settings.fileNameSuffix).toBe('_x');
	});

	it.each([
		['a lone outputDirectory null', '{"outputDirectory":null}', true],
		['an outputDirMode of 5', '{"outputDirMode":5}', true],
		['an outputDirMode alone', '{"outputDirMode":"source"}', true],
		['neither key', '{"mode":"hardcut"}', false],
		['the empty object', '{}', false]
	])('%s: stored output choice %s', (_name, text, expected) => {
		const loaded = loadText(text);
		expect(loaded.hasStoredOutputChoice).toBe(expected);
		expect(loaded.settings.outputDirMode).toBe('source');
		expect(loaded.settings.outputDirectory).toBe('');
	});

	it('ignores keys it does not know', () => {
		const { settings } = loadText('{"unknown":1,"crf":30}');
		expect(settings).toEqual({ ...defaultSettings(), crf: 30 });
		expect(settingsText(settings)).not.toContain('unknown');
	});

	it('takes values over the settings in force, not over fresh start values', () => {
		const current: PageSettings = { ...defaultSettings(), preset: 'slow' };
		const { settings } = loadSettings(memoryStorage({ [SETTINGS_STORAGE_KEY]: '{"preset":" "}' }), recordingConsole(), current);
		expect(settings.preset).toBe('slow');
	});
});

describe('folded cards', () => {
	it('merges a stored map key by key, further keys after the five cards', () => {
		const { settings } = loadText('{"sectionCollapsed":{"mine":true,"output":false}}');
		expect(settings.sectionCollapsed).toEqual({ source: false, pipeline: false, output: false, filename: true, advanced: true, mine: true });
		expect(Object.keys(settings.sectionCollapsed)).toEqual(['source', 'pipeline', 'output', 'filename', 'advanced', 'mine']);
		expect(settingsText(settings)).toContain(
			'"sectionCollapsed":{"source":false,"pipeline":false,"output":false,"filename":true,"advanced":true,"mine":true}'
		);
	});

	it.each([
		['a text "false"', '"false"'],
		['a number', '0'],
		['null', 'null'],
		['an object', '{}'],
		['a list', '[]']
	])('ignores a card flag that is %s', (_name, json) => {
		const { settings } = loadText(`{"sectionCollapsed":{"source":${json},"filename":false,"extra":${json}}}`);
		expect(settings.sectionCollapsed).toEqual({ source: false, pipeline: false, output: true, filename: false, advanced: true });
	});

	it.each([['null'], ['[true, false]'], ['true'], ['"source"']])('ignores a stored map that is %s', (json) => {
		expect(loadText(`{"sectionCollapsed":${json}}`).settings.sectionCollapsed).toEqual(defaultSettings().sectionCollapsed);
	});

	it('keeps a "__proto__" key as plain data and leaves every prototype alone', () => {
		const { settings } = loadText('{"sectionCollapsed":{"__proto__":true,"source":true},"__proto__":{"polluted":true}}');
		const flags = settings.sectionCollapsed;
		expect(Object.getPrototypeOf(flags)).toBe(Object.prototype);
		expect(Object.keys(flags)).toEqual(['source', 'pipeline', 'output', 'filename', 'advanced', '__proto__']);
		expect(Object.getOwnPropertyDescriptor(flags, '__proto__')?.value).toBe(true);
		expect(flags.source).toBe(true);
		expect(({} as Record<string, unknown>).polluted).toBeUndefined();
		expect(Object.getPrototypeOf(settings)).toBe(Object.prototype);
		// A card's toggle copies the map by spreading it: the key stays data there too.
		const toggled = { ...flags, output: false };
		expect(Object.getPrototypeOf(toggled)).toBe(Object.prototype);
		expect(Object.keys(toggled)).toContain('__proto__');
	});

	it('a "__proto__" map holding an object is ignored like any other non-flag', () => {
		const { settings } = loadText('{"sectionCollapsed":{"__proto__":{"source":true}}}');
		expect(settings.sectionCollapsed).toEqual(defaultSettings().sectionCollapsed);
		expect(Object.keys(settings.sectionCollapsed)).toHaveLength(5);
	});
});

describe('saving', () => {
	it('replaces the entry with the whole text', () => {
		const storage = memoryStorage({ [SETTINGS_STORAGE_KEY]: '{' });
		const logs: string[] = [];
		const saver = new SettingsSaver(storage, recordingConsole(), (level, message) => logs.push(`${level} ${message}`));
		expect(saver.save(defaultSettings())).toBe(true);
		expect(storage.getItem(SETTINGS_STORAGE_KEY)).toBe(DEFAULT_TEXT);
		expect(logs).toEqual([]);
	});

	it('a refused write warns on the console each time and in the log once until a write succeeds', () => {
		const storage = memoryStorage();
		const console = recordingConsole();
		const logs: string[] = [];
		const saver = new SettingsSaver(storage, console, (level, message) => logs.push(`${level} ${message}`));
		const full = new Error('The quota has been exceeded.');
		storage.failWrites = full;
		expect(saver.save(defaultSettings())).toBe(false);
		expect(saver.save({ ...defaultSettings(), crf: 20 })).toBe(false);
		expect(console.warnings).toEqual([
			['save settings failed', full],
			['save settings failed', full]
		]);
		expect(logs).toEqual(['warn 设置保存失败，本次更改在重启后不会保留：The quota has been exceeded.']);
		storage.failWrites = null;
		expect(saver.save({ ...defaultSettings(), crf: 21 })).toBe(true);
		expect(JSON.parse(storage.getItem(SETTINGS_STORAGE_KEY)!).crf).toBe(21);
		storage.failWrites = 'refused';
		saver.save(defaultSettings());
		expect(logs).toHaveLength(2);
		expect(logs[1]).toBe('warn 设置保存失败，本次更改在重启后不会保留：refused');
	});
});

describe('the web view storage', () => {
	it('reaches localStorage at each call, so a refused storage fails inside load and save', () => {
		const console = recordingConsole();
		const had = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');
		Object.defineProperty(globalThis, 'localStorage', {
			configurable: true,
			get() {
				throw new Error('SecurityError: storage refused');
			}
		});
		try {
			expect(loadSettings(webStorage, console).settings).toEqual(defaultSettings());
			const logs: string[] = [];
			expect(new SettingsSaver(webStorage, console, (_level, message) => logs.push(message)).save(defaultSettings())).toBe(false);
			expect(console.warnings.map((warning) => warning[0])).toEqual(['load settings failed', 'save settings failed']);
			expect(logs).toHaveLength(1);
		} finally {
			if (had) Object.defineProperty(globalThis, 'localStorage', had);
			else delete (globalThis as Record<string, unknown>).localStorage;
		}
	});
});
