// What the settings column offers: the cards in their order, the options of each select with
// their texts, and the folding of a card. The controls only bind to the page's values.
import type { SectionCollapsed, SectionKey } from './model';
import { defaultSuffix } from './output_naming';

export interface SelectOption {
	value: string;
	label: string;
}

export const SETTINGS_CARDS: ReadonlyArray<{ key: SectionKey; title: string }> = [
	{ key: 'source', title: '处理组合' },
	{ key: 'pipeline', title: '封面与 HiRes 参数' },
	{ key: 'advanced', title: '编码策略' },
	{ key: 'output', title: '输出目录' },
	{ key: 'filename', title: '命名规则' }
];

export const MODE_OPTIONS: readonly SelectOption[] = [
	{ value: 'hardcut', label: '硬切' },
	{ value: 'crossfade', label: '淡入淡出' }
];

export const IMAGE_FIT_OPTIONS: readonly SelectOption[] = [
	{ value: 'cover', label: '铺满裁切（推荐）' },
	{ value: 'blur', label: '背景模糊' },
	{ value: 'contain', label: '完整保留（可能黑边）' }
];

export const RENDER_STRATEGY_OPTIONS: readonly SelectOption[] = [
	{ value: 'smart_copy', label: '智能 copy（默认）' },
	{ value: 'full_reencode', label: '全量重编码' }
];

export const AUDIO_STRATEGY_OPTIONS: readonly SelectOption[] = [
	{ value: 'copy', label: 'copy（默认）' },
	{ value: 'aac', label: 'aac 重编码' }
];

export const PRESET_OPTIONS: readonly SelectOption[] = [
	{ value: 'fast', label: 'fast' },
	{ value: 'medium', label: 'medium' },
	{ value: 'slow', label: 'slow' }
];

export const OUTPUT_DIR_OPTIONS: readonly SelectOption[] = [
	{ value: 'source', label: '跟随源视频目录' },
	{ value: 'custom', label: '指定目录' }
];

export const FILE_NAME_RULE_OPTIONS: readonly SelectOption[] = [
	{ value: 'video_suffix', label: '视频名 + 后缀' },
	{ value: 'image_video', label: '图片名_视频名' },
	{ value: 'template', label: '自定义模板' }
];

// A value the options do not offer (a stored preset of its own) is shown as an option of its
// own, so the select keeps it instead of falling back to its first option.
export function optionsShowing(options: readonly SelectOption[], value: string): readonly SelectOption[] {
	return options.some((option) => option.value === value) ? options : [...options, { value, label: value }];
}

// Every key as plain data: a stored "__proto__" card key must stay a key, not a prototype change.
function putData(target: Record<string, unknown>, key: string, value: unknown): void {
	Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}

// The card keeps its place in the map; only its flag flips.
export function toggleSection(collapsed: SectionCollapsed, key: string): SectionCollapsed {
	const next: Record<string, unknown> = {};
	for (const [name, value] of Object.entries(collapsed)) putData(next, name, name === key ? !value : value);
	if (!Object.prototype.hasOwnProperty.call(collapsed, key)) putData(next, key, true);
	return next as SectionCollapsed;
}

export function isCollapsed(collapsed: SectionCollapsed, key: SectionKey): boolean {
	return Boolean(collapsed[key]);
}

export function suffixPlaceholder(enableCover: boolean, enableHires: boolean): string {
	return defaultSuffix(enableCover, enableHires);
}
