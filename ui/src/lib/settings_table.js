// The user's 19 settings in one table, in their stored order: each with its start value and the
// check a stored value must pass to be taken back. The page's record type, its start values and
// the store are all made from it. Plain JavaScript (typed in JSDoc), so that the window tests,
// which node runs without a build, import the very same table.

/** @typedef {(value: unknown) => boolean} Check */
/**
 * @template T
 * @typedef {{ readonly start: () => T, readonly check: Check | null }} Setting
 */

/** @type {Check} */
const isBoolean = (value) => typeof value === 'boolean';
/** @type {Check} */
const isText = (value) => typeof value === 'string';
/** @type {Check} */
const isNonBlankText = (value) => typeof value === 'string' && value.trim() !== '';
/** @type {Check} */
const isPositiveNumber = (value) => typeof value === 'number' && Number.isFinite(value) && value > 0;
/** @type {Check} */
const isCrf = (value) => typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= 51;
/**
 * @param {readonly string[]} allowed
 * @returns {Check}
 */
const oneOf = (allowed) => (value) => typeof value === 'string' && allowed.includes(value);

export const TRANSITION_MODES = /** @type {const} */ (['hardcut', 'crossfade']);
export const RENDER_STRATEGIES = /** @type {const} */ (['smart_copy', 'full_reencode']);
export const AUDIO_STRATEGIES = /** @type {const} */ (['copy', 'aac']);
export const IMAGE_FIT_MODES = /** @type {const} */ (['cover', 'blur', 'contain']);
export const OUTPUT_DIR_MODES = /** @type {const} */ (['source', 'custom']);
export const FILE_NAME_RULES = /** @type {const} */ (['video_suffix', 'image_video', 'template']);
// The settings cards, in the order they are shown and stored.
export const SECTION_KEYS = /** @type {const} */ (['source', 'pipeline', 'output', 'filename', 'advanced']);

/**
 * A setting whose start value is a plain value, taken back from storage by `check` (null: the
 * store has a rule of its own for it).
 * @template T
 * @param {T} start
 * @param {Check | null} check
 * @returns {Setting<T>}
 */
function setting(start, check) {
	return { start: () => start, check };
}

export const SETTINGS = {
	enableCoverProcessing: setting(true, isBoolean),
	enableHiresProcessing: setting(false, isBoolean),
	mode: setting(/** @type {(typeof TRANSITION_MODES)[number]} */ ('crossfade'), oneOf(TRANSITION_MODES)),
	// an emptied number field holds null
	coverDuration: setting(/** @type {number | null} */ (3), isPositiveNumber),
	transitionDuration: setting(/** @type {number | null} */ (0.6), isPositiveNumber),
	// any non-blank stored text is kept, so not narrowed to the three offered presets
	preset: setting('medium', isNonBlankText),
	crf: setting(/** @type {number | null} */ (18), isCrf),
	renderStrategy: setting(/** @type {(typeof RENDER_STRATEGIES)[number]} */ ('smart_copy'), oneOf(RENDER_STRATEGIES)),
	audioStrategy: setting(/** @type {(typeof AUDIO_STRATEGIES)[number]} */ ('copy'), oneOf(AUDIO_STRATEGIES)),
	imageFitMode: setting(/** @type {(typeof IMAGE_FIT_MODES)[number]} */ ('cover'), oneOf(IMAGE_FIT_MODES)),
	outputDirMode: setting(/** @type {(typeof OUTPUT_DIR_MODES)[number]} */ ('source'), oneOf(OUTPUT_DIR_MODES)),
	outputDirectory: setting('', isText),
	fileNameRule: setting(/** @type {(typeof FILE_NAME_RULES)[number]} */ ('video_suffix'), oneOf(FILE_NAME_RULES)),
	fileNameSuffix: setting('_covered', isText),
	fileNameTemplate: setting('{video}_covered', isNonBlankText),
	hiresForceUpsample: setting(false, isBoolean),
	// reserved: always false, never offered to the user; loading forces it
	hiresOverwriteOriginal: setting(/** @type {false} */ (false), null),
	// a fresh map each time; merged key by key on loading
	sectionCollapsed: {
		start: () => ({ source: false, pipeline: false, output: true, filename: true, advanced: true }),
		check: null
	},
	isLogCollapsed: setting(false, isBoolean)
};

/** The start values, a fresh record (and section map) each time. */
export function startValues() {
	/** @type {Record<string, unknown>} */
	const values = {};
	for (const [key, entry] of Object.entries(SETTINGS)) values[key] = entry.start();
	return values;
}
