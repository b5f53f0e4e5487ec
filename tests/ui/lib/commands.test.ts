import { describe, expect, it } from 'vitest';
import { HostCalls, type HostBridge, type HostEvent } from '../../../ui/src/lib/host';
import { shellCommands, type ShellCommands } from '../../../ui/src/lib/commands';
import { rejection } from './rejection';

// A bridge that records each call as JSON text (so key order shows) and answers from `answers`.
function recordingBridge(answers: Record<string, unknown> = {}) {
	const sent: string[] = [];
	const listeners = new Map<string, (event: HostEvent) => void>();
	const bridge: HostBridge = {
		async invoke(cmd, args) {
			sent.push(`${cmd} ${JSON.stringify(args)}`);
			if (cmd === 'fail') throw new Error('no');
			return answers[cmd] ?? null;
		},
		async listen(event, handler) {
			listeners.set(event, handler);
			return () => listeners.delete(event);
		},
		deliver(event, payload) {
			listeners.get(event)?.({ event, payload });
		}
	};
	return { sent, bridge, commands: shellCommands(new HostCalls(() => bridge)) };
}

describe('the typed command layer', () => {
	it.each<[string, (c: ShellCommands) => Promise<unknown>, string]>([
		['check_dependencies', (c) => c.checkDependencies(), 'check_dependencies {}'],
		['probe_video_cmd', (c) => c.probeVideo('/v/a.mp4'), 'probe_video_cmd {"videoPath":"/v/a.mp4"}'],
		['open_output_preview_cmd', (c) => c.openOutputPreview('/o/a.mp4'), 'open_output_preview_cmd {"path":"/o/a.mp4"}'],
		['reveal_file_in_folder_cmd', (c) => c.revealFileInFolder('/o/a.mp4'), 'reveal_file_in_folder_cmd {"path":"/o/a.mp4"}'],
		['get_output_authorization_cmd', (c) => c.getOutputAuthorization(), 'get_output_authorization_cmd {}'],
		['authorize_output_directory_cmd', (c) => c.authorizeOutputDirectory('/o'), 'authorize_output_directory_cmd {"path":"/o"}'],
		[
			'render_video_cmd, keys in the order the native side reads',
			(c) =>
				c.renderVideo({
					crf: 18,
					preset: 'medium',
					audioStrategy: 'copy',
					renderStrategy: 'smart_copy',
					imageFitMode: 'cover',
					transitionDuration: 0.6,
					coverDuration: 3,
					mode: 'crossfade',
					outputPath: '/o/a.mp4',
					videoPath: '/v/a.mp4',
					imagePath: '/i/a.png'
				}),
			'render_video_cmd {"imagePath":"/i/a.png","videoPath":"/v/a.mp4","outputPath":"/o/a.mp4","mode":"crossfade","coverDuration":3,"transitionDuration":0.6,"imageFitMode":"cover","renderStrategy":"smart_copy","audioStrategy":"copy","preset":"medium","crf":18}'
		],
		[
			'render_hires_audio_cmd',
			(c) => c.renderHiresAudio({ forceUpsample: true, overwriteOriginal: false, outputPath: '/o/a.mkv', videoPath: '/o/a.mkv' }),
			'render_hires_audio_cmd {"videoPath":"/o/a.mkv","outputPath":"/o/a.mkv","overwriteOriginal":false,"forceUpsample":true}'
		],
		[
			'the file dialog',
			(c) => c.openDialog({ multiple: true, filters: [{ name: 'Media', extensions: ['mp4'] }] }),
			'shell:dialog.open {"multiple":true,"filters":[{"name":"Media","extensions":["mp4"]}]}'
		],
		['the folder dialog', (c) => c.openDialog({ directory: true }), 'shell:dialog.open {"directory":true}'],
		['opening an address', (c) => c.openUrl('https://example.org/'), 'shell:opener.open_url {"url":"https://example.org/"}'],
		['maximize', (c) => c.maximizeWindow(), 'shell:window.maximize {}'],
		['unmaximize', (c) => c.unmaximizeWindow(), 'shell:window.unmaximize {}'],
		['is maximized', (c) => c.isWindowMaximized(), 'shell:window.is_maximized {}'],
		['set size', (c) => c.setWindowSize({ width: 1600, height: 1000 }), 'shell:window.set_size {"width":1600,"height":1000}'],
		['inner size', (c) => c.windowInnerSize(), 'shell:window.inner_size {}'],
		['scale factor', (c) => c.windowScaleFactor(), 'shell:window.scale_factor {}']
	])('%s', async (_what, call, expected) => {
		const { sent, commands } = recordingBridge();
		await call(commands);
		expect(sent).toEqual([expected]);
	});

	it('answers the records as they come, and the version through the shell query', async () => {
		const status = { ffmpeg_available: true, ffprobe_available: true, message: 'ok' };
		const { commands } = recordingBridge({
			check_dependencies: status,
			'shell:app.version': '0.1.7',
			'shell:window.is_maximized': true
		});
		expect(await commands.checkDependencies()).toBe(status);
		expect(await commands.appVersion()).toBe('0.1.7');
		expect(await commands.isWindowMaximized()).toBe(true);
	});

	it('passes a rejection on as its plain text', async () => {
		const bridge: HostBridge = {
			invoke: async () => {
				throw new Error('missing field `videoPath` in probe_video_cmd');
			},
			listen: async () => () => {},
			deliver: () => {}
		};
		const commands = shellCommands(new HostCalls(() => bridge));
		expect(await rejection(commands.probeVideo('x'))).toBe('missing field `videoPath` in probe_video_cmd');
	});

	it('delivers the shell drag events; a drop payload without a path list is a drop of nothing', async () => {
		const { bridge, commands } = recordingBridge();
		const seen: unknown[] = [];
		const stop = await commands.onDragDrop((payload) => seen.push(payload));
		await commands.onDragEnter(() => seen.push('enter'));
		await commands.onDragLeave(() => seen.push('leave'));
		await commands.onWindowResize((size) => seen.push(size));
		bridge.deliver('orvane://drag-enter', { paths: [], position: { x: 1, y: 2 } });
		bridge.deliver('orvane://drag-drop', { paths: ['/v/a.mp4'], position: { x: 1, y: 2 } });
		bridge.deliver('orvane://drag-drop', { position: { x: 1, y: 2 } });
		bridge.deliver('orvane://drag-leave', {});
		bridge.deliver('orvane://resize', { width: 1600, height: 1000 });
		stop();
		bridge.deliver('orvane://drag-drop', { paths: ['/v/b.mp4'] });
		expect(seen).toEqual(['enter', { paths: ['/v/a.mp4'] }, { paths: [] }, 'leave', { width: 1600, height: 1000 }]);
	});
});
