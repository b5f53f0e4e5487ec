// The header, the settings column and the row pieces as the server renderer writes them: the
// texts, classes and states each shows for a given page state.
import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import AppHeader, { type AppHeaderState } from '../../../ui/src/lib/components/AppHeader.svelte';
import SettingsColumn, { type SettingsColumnState } from '../../../ui/src/lib/components/SettingsColumn.svelte';
import CoverPicker from '../../../ui/src/lib/components/CoverPicker.svelte';
import RowActions from '../../../ui/src/lib/components/RowActions.svelte';
import { defaultSettings, type PageSettings } from '../../../ui/src/lib/model';
import { optionsShowing, toggleSection, PRESET_OPTIONS } from '../../../ui/src/lib/settings_controls';
import { AUTHOR_HOME_URL, openExternalLink } from '../../../ui/src/lib/external_link';
import { blockerText, canStartBatch, type StartConditions } from '../../../ui/src/lib/batch_run';
import { media, row, scriptedBridge } from './scripted_bridge';

function html(body: string): string {
	return body.replace(/<!--.*?-->/g, '');
}

type HeaderFields = Pick<AppHeaderState, 'appVersion'> &
	AppHeaderState['settings']['values'] &
	StartConditions &
	AppHeaderState['queue'];

function header(fields: Partial<HeaderFields>): string {
	const {
		appVersion = '0.1.7',
		enableCoverProcessing = true,
		enableHiresProcessing = false,
		isProcessing = false,
		dependenciesReady = true,
		progressPercent = 0,
		selectedProcessableCount = 1
	} = fields;
	const conditions: StartConditions = { isProcessing, dependenciesReady, selectedProcessableCount };
	const page: AppHeaderState = {
		appVersion,
		settings: { values: { enableCoverProcessing, enableHiresProcessing } },
		// as the page's batch state derives them from the start rules
		batch: { isProcessing, dependenciesReady, canStart: canStartBatch(conditions), blockerText: blockerText(conditions) },
		queue: { progressPercent }
	};
	return html(render(AppHeader, { props: { page, onstart: () => {}, onopenlink: () => {} } }).body);
}

function settings(fields: Partial<PageSettings> = {}): string {
	const settings: SettingsColumnState = { ...defaultSettings(), ...fields };
	return html(render(SettingsColumn, { props: { settings, onbrowse: () => {} } }).body);
}

const allOpen = { source: false, pipeline: false, output: false, filename: false, advanced: false };

function startButton(body: string): string {
	return body.match(/<button type="button" class="btn primary"[^>]*>[^<]*<\/button>/)?.[0] ?? '';
}

describe('the header', () => {
	it.each([
		{ fields: {}, disabled: false, title: null, caption: '开始处理' },
		{ fields: { selectedProcessableCount: 0 }, disabled: true, title: '请先在队列中勾选可处理任务', caption: '开始处理' },
		{ fields: { dependenciesReady: false }, disabled: true, title: '依赖异常，请先修复 ffmpeg / ffprobe', caption: '开始处理' },
		{ fields: { isProcessing: true }, disabled: true, title: '正在处理中', caption: '处理中...' }
	])('start button with $fields', ({ fields, disabled, title, caption }) => {
		const button = startButton(header(fields));
		expect(button).toContain(`>${caption}</button>`);
		expect(button.includes('disabled')).toBe(disabled);
		expect(button.match(/title="([^"]*)"/)?.[1] ?? null).toBe(title);
	});

	it('brand, version, credit, pills in order; the progress pill only while a run goes', () => {
		const idle = header({ appVersion: '2.0.1', enableHiresProcessing: true });
		expect(idle).toContain('<div class="brand-mark">OR</div>');
		expect(idle).toContain('<h1>Orvane Studio</h1>');
		expect(idle).toContain('<p class="brand-version">v2.0.1</p>');
		expect(idle).toMatch(/<button type="button" class="designer-label" title="前往作者主页">[^<]+<\/button>/);
		expect([...idle.matchAll(/<span class="(pill[^"]*)">([^<]*)<\/span>/g)].map((m) => [m[1], m[2]])).toEqual([
			['pill ready', '依赖 就绪'],
			['pill neutral', '封面 + HiRes']
		]);
		const running = header({ isProcessing: true, progressPercent: 67, dependenciesReady: false });
		expect([...running.matchAll(/<span class="(pill[^"]*)">([^<]*)<\/span>/g)].map((m) => [m[1], m[2]])).toEqual([
			['pill error', '依赖 异常'],
			['pill neutral', '仅封面'],
			['pill progress', '进度 67%']
		]);
	});
});

describe('the settings column', () => {
	it('first start: cards 1 and 2 open, 3 to 5 folded; the cover fields with crossfade', () => {
		const body = settings();
		expect([...body.matchAll(/<h3>([^<]*)<\/h3>\s*<span>([^<]*)<\/span>/g)].map((m) => [m[1], m[2]])).toEqual([
			['处理组合', '收起'],
			['封面与 HiRes 参数', '收起'],
			['编码策略', '展开'],
			['输出目录', '展开'],
			['命名规则', '展开']
		]);
		expect(body.match(/class="section-body/g)).toHaveLength(2);
		expect(body).toContain('<option value="crossfade" selected="">淡入淡出</option>');
		expect(body).toContain('<span>过渡时长（秒）</span>');
		expect(body).toContain('<small class="hint-line">当前组合：仅封面</small>');
		expect(body).not.toContain('强制升采样 96k');
	});

	it('both switches off: the parameters card is empty and the encoding controls are disabled', () => {
		const body = settings({ enableCoverProcessing: false, enableHiresProcessing: false, sectionCollapsed: allOpen });
		expect(body).toMatch(/<h3>封面与 HiRes 参数<\/h3>\s*<span>收起<\/span><\/button>\s*<div class="section-body field-grid compact">\s*<\/div>/);
		const encoding = body.slice(body.indexOf('<h3>编码策略</h3>'), body.indexOf('<h3>输出目录</h3>'));
		expect(encoding.match(/<select[^>]*>/g)).toEqual(['<select disabled="">', '<select disabled="">']);
		expect(body).toContain('当前组合：未启用');
	});

	it('hard cut has no transition field; smart copy hides preset and CRF; HiRes shows its switch and note', () => {
		const body = settings({ mode: 'hardcut', enableHiresProcessing: true, sectionCollapsed: allOpen });
		expect(body).not.toContain('过渡时长');
		expect(body).not.toContain('编码预设');
		expect(body).not.toContain('CRF 质量');
		expect(body).toContain('<strong>强制升采样 96k</strong>');
		expect(body).toContain('HiRes 结果统一输出为 MKV，音频转为 FLAC 24bit，并尽量保持视频流 copy。');
	});

	it('a stored preset that no option offers stays chosen; the CRF shows the whole number sent', () => {
		const body = settings({ renderStrategy: 'full_reencode', preset: 'veryslow', crf: 23.5, sectionCollapsed: allOpen });
		const preset = body.slice(body.indexOf('<span>编码预设</span>'), body.indexOf('<span>CRF 质量</span>'));
		expect([...preset.matchAll(/<option value="([^"]*)"( selected="")?>/g)].map((m) => [m[1], !!m[2]])).toEqual([
			['fast', false],
			['medium', false],
			['slow', false],
			['veryslow', true]
		]);
		expect(body).toContain('<input type="number" min="0" max="51" step="1" value="24"/>');
	});

	it('an emptied cover duration shows an empty field', () => {
		const body = settings({ coverDuration: null });
		expect(body).toMatch(/<span>封面时长（秒）<\/span> <input type="number" min="0.1" step="0.1"\/>/);
	});

	it.each([
		['source', '', false, ''],
		['custom', '', true, ''],
		['custom', 'D:\\out\\<b>x</b>', true, 'D:\\out\\&lt;b>x&lt;/b>']
	] as const)('folder mode %s with folder %j: picker shown %s', (outputDirMode, outputDirectory, shown, value) => {
		const body = settings({ outputDirMode, outputDirectory, sectionCollapsed: allOpen });
		expect(body.includes('class="path-picker"')).toBe(shown);
		if (shown) {
			expect(body).toContain(`<input type="text" readonly="" placeholder="请选择输出目录并授权"${value ? ` value="${value}"` : ''}`);
			expect(body).toContain('<button type="button" class="path-btn">浏览</button>');
		}
	});

	it.each([
		[true, true, '_covered_hires'],
		[true, false, '_covered'],
		[false, true, '_hires'],
		[false, false, '_hires']
	])('cover %s, HiRes %s: the suffix field suggests %s', (enableCoverProcessing, enableHiresProcessing, placeholder) => {
		const body = settings({ enableCoverProcessing, enableHiresProcessing, sectionCollapsed: allOpen });
		expect(body).toContain(`<span>文件名后缀</span> <input type="text" placeholder="${placeholder}"`);
		expect(body).not.toContain('命名模板');
	});

	it('the template rule shows its field and the variables with their braces', () => {
		const body = settings({ fileNameRule: 'template', sectionCollapsed: allOpen });
		expect(body).toContain('<label class="full"><span>命名模板</span> <input type="text" placeholder="{video}_{date}_{index}" value="{video}_covered"/>');
		expect(body).toContain('<small>可用变量：{video} {image} {date} {index}</small>');
		expect(body).not.toContain('文件名后缀');
	});
});

describe('the settings controls', () => {
	it('folding a card flips only its key and keeps the order and keys of its own', () => {
		const stored = { source: false, pipeline: false, output: true, filename: true, advanced: true, mine: 'x' };
		const next = toggleSection(stored, 'output');
		expect(Object.entries(next)).toEqual([
			['source', false],
			['pipeline', false],
			['output', false],
			['filename', true],
			['advanced', true],
			['mine', 'x']
		]);
		expect(stored.output).toBe(true);
	});

	it('a value no option offers is added as an option of its own', () => {
		expect(optionsShowing(PRESET_OPTIONS, 'medium')).toBe(PRESET_OPTIONS);
		expect(optionsShowing(PRESET_OPTIONS, ' slow').map((option) => option.value)).toEqual(['fast', 'medium', 'slow', ' slow']);
	});
});

describe('the credit link', () => {
	it('opens the address through the shell', async () => {
		const { calls, commands } = scriptedBridge(() => null);
		const opened: unknown[] = [];
		await openExternalLink({ commands, openWindow: (...args) => opened.push(args), warn: () => {} }, AUTHOR_HOME_URL);
		expect(calls.map((call) => [call.cmd, call.json])).toEqual([['shell:opener.open_url', JSON.stringify({ url: AUTHOR_HOME_URL })]]);
		expect(AUTHOR_HOME_URL).toMatch(/^https:\/\//);
		expect(opened).toEqual([]);
	});

	it('falls back to a new window without opener or referrer when the shell refuses', async () => {
		const { commands } = scriptedBridge(() => Promise.reject('Command shell:opener.open_url not allowed by ACL'));
		const opened: unknown[] = [];
		const warned: unknown[] = [];
		await openExternalLink(
			{ commands, openWindow: (...args) => opened.push(args), warn: (...args) => warned.push(args) },
			'https://example.org/'
		);
		expect(warned).toEqual([['open external link failed', 'Command shell:opener.open_url not allowed by ACL']]);
		expect(opened).toEqual([['https://example.org/', '_blank', 'noopener,noreferrer']]);
	});
});

describe('row pieces', () => {
	it('the picker lists its options in order and shows file names as text', () => {
		const own = media('/c/own.png');
		const tricky = media('/c/<img src=x onerror=alert(1)>.png');
		const task = row('A', own, media('/v/a.mp4'));
		const body = html(
			render(CoverPicker, {
				props: { images: [own, tricky], task, filter: '', value: own.path, onchoose: () => {} }
			}).body
		);
		expect(body).toContain('<input class="picker-input" type="text" placeholder="输入关键词筛选图片" value=""/>');
		expect(body).not.toContain('<img');
		expect([...body.matchAll(/<option value="([^"]*)"( selected="")?>([^<]*)<\/option>/g)].map((m) => [m[1], !!m[2], m[3]])).toEqual([
			['', false, '空（不选）'],
			['/c/own.png', true, '当前：own（.png）'],
			['/c/&lt;img src=x onerror=alert(1)>.png', false, '&lt;img src=x onerror=alert(1)>（.png）']
		]);
	});

	it.each([
		[{ status: 'done' as const, outputPath: '/o/a.mp4' }, false, ['预览', '打开', '删除']],
		[{ status: 'done' as const, outputPath: '' }, false, ['打开', '删除']],
		[{ status: 'error' as const, outputPath: '/o/a.mp4' }, false, ['打开', '删除']],
		[{ status: 'done' as const, outputPath: '/o/a.mp4' }, true, ['预览', '打开', '删除']]
	])('row %j while processing %s offers %j', (fields, isProcessing, buttons) => {
		const task = row('A', null, media('/v/a.mp4'), fields);
		const body = html(
			render(RowActions, { props: { task, isProcessing, onpreview: () => {}, onreveal: () => {}, ondelete: () => {} } }).body
		);
		const found = [...body.matchAll(/<button type="button" class="(btn-tiny[^"]*)"( disabled="")?>([^<]*)<\/button>/g)];
		expect(found.map((m) => m[3])).toEqual(buttons);
		expect(found.every((m) => !!m[2] === isProcessing)).toBe(true);
		if (buttons[0] === '预览') expect(found[0][1]).toBe('btn-tiny preview');
	});
});
