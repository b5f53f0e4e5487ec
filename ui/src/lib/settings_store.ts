// The user's settings in the web view's local storage: taken back key by key where each value
// passes its own check, and written whole, as compact JSON in a fixed key order.
import {
	SECTION_KEYS,
	SETTINGS_KEYS,
	defaultSettings,
	type LogLevel,
	type PageSettings,
	type SectionCollapsed
} from './model';
import { SETTINGS } from './settings_table.js';

export const SETTINGS_STORAGE_KEY = 'orvane-tool.settings.v1';

// The part of the web view's local storage this needs; every call may throw.
export interface TextStorage {
	getItem(key: string): string | null;
	setItem(key: string, value: string): void;
}

// The web view's local storage, looked up at each call: reading the property itself can throw
// (storage refused), and that must stay inside the calls that never fail outward.
export const webStorage: TextStorage = {
	getItem: (key) => globalThis.localStorage.getItem(key),
	setItem: (key, value) => globalThis.localStorage.setItem(key, value)
};

export interface WarningConsole {
	warn(...values: unknown[]): void;
}

export interface LoadedSettings {
	settings: PageSettings;
	// The stored object named an output folder mode or folder, whatever their values.
	hasStoredOutputChoice: boolean;
}

function isJsonObject(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function hasOwn(object: object, key: string): boolean {
	return Object.prototype.hasOwnProperty.call(object, key);
}

// Every key as plain data, "__proto__" included, so a stored key never reaches a prototype.
function putData(target: Record<string, unknown>, key: string, value: unknown): void {
	Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}

// The stored flags over the ones in force: the five cards keep their places, further keys follow
// in their stored order. Only booleans count: a stored "false" text would fold the card.
export function mergeSectionCollapsed(current: SectionCollapsed, stored: Record<string, unknown>): SectionCollapsed {
	const merged: Record<string, unknown> = {};
	for (const key of SECTION_KEYS) putData(merged, key, current[key]);
	for (const key of Object.keys(current)) if (!hasOwn(merged, key)) putData(merged, key, current[key]);
	for (const key of Object.keys(stored)) {
		const value = stored[key];
		if (typeof value === 'boolean') putData(merged, key, value);
	}
	return merged as SectionCollapsed;
}

// The render command takes the quality as a whole number only; a fraction stored by an earlier
// version is taken rounded, halves upward, as the field shows it and the run sends it.
function wholeQuality(value: number): number {
	return Math.round(value);
}

// Never throws: an unreadable entry or text that is not JSON warns on the console and leaves the
// start values.
export function loadSettings(storage: TextStorage, console: WarningConsole, current: PageSettings = defaultSettings()): LoadedSettings {
	const settings: PageSettings = { ...current, sectionCollapsed: current.sectionCollapsed };
	let stored: unknown;
	try {
		const text = storage.getItem(SETTINGS_STORAGE_KEY);
		if (text === null || text === '') return { settings, hasStoredOutputChoice: false };
		stored = JSON.parse(text);
	} catch (error) {
		console.warn('load settings failed', error);
		return { settings, hasStoredOutputChoice: false };
	}
	if (!isJsonObject(stored)) return { settings, hasStoredOutputChoice: false };

	const writable = settings as unknown as Record<string, unknown>;
	// each key by its own check; hiresOverwriteOriginal and sectionCollapsed have rules of their own
	for (const key of SETTINGS_KEYS) {
		const check = SETTINGS[key].check;
		if (check && hasOwn(stored, key) && check(stored[key])) writable[key] = stored[key];
	}
	if (typeof settings.crf === 'number') settings.crf = wholeQuality(settings.crf);
	settings.hiresOverwriteOriginal = false;
	if (isJsonObject(stored.sectionCollapsed)) {
		settings.sectionCollapsed = mergeSectionCollapsed(settings.sectionCollapsed, stored.sectionCollapsed);
	}
	return {
		settings,
		hasStoredOutputChoice: hasOwn(stored, 'outputDirMode') || hasOwn(stored, 'outputDirectory')
	};
}

// JSON of the section flags with the five cards first, then the further keys.
function sectionCollapsedJson(flags: SectionCollapsed): string {
	const ordered: Record<string, unknown> = {};
	for (const key of SECTION_KEYS) putData(ordered, key, flags[key]);
	for (const key of Object.keys(flags)) if (!hasOwn(ordered, key)) putData(ordered, key, flags[key]);
	return JSON.stringify(ordered);
}

// The stored text: compact JSON, the 19 keys in their order, hiresOverwriteOriginal false, a
// number that is not finite as null.
export function settingsText(settings: PageSettings): string {
	const parts: string[] = [];
	for (const key of SETTINGS_KEYS) {
		let json: string;
		if (key === 'sectionCollapsed') json = sectionCollapsedJson(settings.sectionCollapsed);
		else if (key === 'hiresOverwriteOriginal') json = 'false';
		else json = JSON.stringify(settings[key] ?? null);
		parts.push(`${JSON.stringify(key)}:${json}`);
	}
	return `{${parts.join(',')}}`;
}

// Writes the settings whole. A write that fails warns on the console every time and tells the
// user once in the log, until a write succeeds again, so typing into a field does not fill it.
export class SettingsSaver {
	readonly #storage: TextStorage;
	readonly #console: WarningConsole;
	readonly #log: (level: LogLevel, message: string) => void;
	#failureShown = false;

	constructor(storage: TextStorage, console: WarningConsole, log: (level: LogLevel, message: string) => void) {
		this.#storage = storage;
		this.#console = console;
		this.#log = log;
	}

	// Never throws; true when the text was written.
	save(settings: PageSettings): boolean {
		try {
			this.#storage.setItem(SETTINGS_STORAGE_KEY, settingsText(settings));
			this.#failureShown = false;
			return true;
		} catch (error) {
			this.#console.warn('save settings failed', error);
			if (!this.#failureShown) {
				this.#failureShown = true;
				this.#log('warn', `设置保存失败，本次更改在重启后不会保留：${errorText(error)}`);
			}
			return false;
		}
	}
}

function errorText(error: unknown): string {
	if (error instanceof Error) return error.message || error.name;
	return String(error);
}
