import { describe, expect, it } from 'vitest';
import {
	browseOutputFolder,
	restoreOutputFolder,
	storedChoiceStands,
	type OutputFolderChoice,
	type OutputFolderPage
} from '../../../ui/src/lib/output_folder';
import type { AuthorizeDirectoryResult, OpenDialogOptions, OutputAuthorizationInfo } from '../../../ui/src/lib/commands';

interface Script {
	dialog?: () => Promise<unknown>;
	authorize?: (path: string) => Promise<AuthorizeDirectoryResult>;
	authorization?: () => Promise<OutputAuthorizationInfo>;
}

// A page whose choice, log and calls the test can read back.
function fakePage(choice: OutputFolderChoice, script: Script) {
	const state = { ...choice, assignments: 0 };
	const logs: string[] = [];
	const calls: string[] = [];
	const dialogOptions: OpenDialogOptions[] = [];
	const page: OutputFolderPage = {
		commands: {
			openDialog: async (options) => {
				calls.push('dialog');
				dialogOptions.push(options);
				return script.dialog ? script.dialog() : null;
			},
			authorizeOutputDirectory: async (path) => {
				calls.push(`authorize ${JSON.stringify(path)}`);
				if (!script.authorize) throw new Error('unexpected authorize');
				return script.authorize(path);
			},
			getOutputAuthorization: async () => {
				calls.push('authorization');
				if (!script.authorization) throw new Error('unexpected authorization read');
				return script.authorization();
			}
		},
		choice: () => ({ outputDirMode: state.outputDirMode, outputDirectory: state.outputDirectory, hasStoredOutputChoice: state.hasStoredOutputChoice }),
		useCustomFolder: (folder) => {
			state.outputDirMode = 'custom';
			state.outputDirectory = folder;
			state.assignments += 1;
		},
		log: (level, message) => logs.push(`${level} ${message}`)
	};
	return { page, state, logs, calls, dialogOptions };
}

const SOURCE: OutputFolderChoice = { outputDirMode: 'source', outputDirectory: '', hasStoredOutputChoice: false };

function authorizationInfo(last: string | null, success = true, message = 'ok'): OutputAuthorizationInfo {
	return { success, message, authorized_directories: last ? [last] : [], last_selected_directory: last };
}

describe('restoreOutputFolder decision', () => {
	// stored choice (has, mode, folder), the store's answer, then what the page holds and logs.
	it.each([
		['first start, a last selection', false, 'source', '', authorizationInfo('\\\\?\\D:\\out'), 'custom', '\\\\?\\D:\\out', ['info 已恢复授权输出目录：\\\\?\\D:\\out']],
		['first start, no last selection', false, 'source', '', authorizationInfo(null), 'source', '', []],
		['first start, an empty last selection', false, 'source', '', authorizationInfo(''), 'source', '', []],
		['stored source', true, 'source', '', authorizationInfo('/srv/out'), 'source', '', []],
		['stored source with a folder kept aside', true, 'source', '/old', authorizationInfo('/srv/out'), 'source', '/old', []],
		['stored custom with a folder the store does not list', true, 'custom', '/mine', authorizationInfo('/srv/out'), 'custom', '/mine', []],
		['stored custom without folder, a last selection', true, 'custom', '', authorizationInfo('/srv/out'), 'custom', '/srv/out', ['info 已恢复授权输出目录：/srv/out']],
		['stored custom with a blank folder, a last selection', true, 'custom', '   ', authorizationInfo('/srv/out'), 'custom', '/srv/out', ['info 已恢复授权输出目录：/srv/out']],
		['stored custom without folder, no last selection', true, 'custom', '', authorizationInfo(null), 'custom', '', []],
		// A stored mode of another value left the mode at "source" but counts as a stored choice.
		['stored invalid mode', true, 'source', '', authorizationInfo('/srv/out'), 'source', '', []],
		['the store cannot be read', false, 'source', '', authorizationInfo(null, false, '读取授权配置失败: denied'), 'source', '', ['warn 读取目录授权配置失败：读取授权配置失败: denied']],
		['the store cannot be read, stored choice', true, 'custom', '', authorizationInfo('/srv/out', false, '获取配置目录失败: x'), 'custom', '', ['warn 读取目录授权配置失败：获取配置目录失败: x']],
		// A store file that held no store reads as empty: the page says its folders are gone.
		['the store held no store', false, 'source', '', { ...authorizationInfo(null), store_warning: '/c/s.json 不是有效的授权配置' }, 'source', '', ['warn 已授权的输出目录无法读取：/c/s.json 不是有效的授权配置']],
		['the store held no store, stored choice', true, 'custom', '/mine', { ...authorizationInfo(null), store_warning: 'w' }, 'custom', '/mine', ['warn 已授权的输出目录无法读取：w']]
	])('%s', async (_name, has, mode, folder, info, expectedMode, expectedFolder, expectedLogs) => {
		const fake = fakePage({ hasStoredOutputChoice: has, outputDirMode: mode, outputDirectory: folder }, { authorization: async () => info });
		await restoreOutputFolder(fake.page);
		expect([fake.state.outputDirMode, fake.state.outputDirectory]).toEqual([expectedMode, expectedFolder]);
		expect(fake.logs).toEqual(expectedLogs);
		// Paths are reassigned exactly when a folder was put in place.
		expect(fake.state.assignments).toBe(expectedLogs.some((line) => line.startsWith('info')) ? 1 : 0);
	});

	it('a rejected read is a warning with its text', async () => {
		const fake = fakePage(SOURCE, { authorization: () => Promise.reject('desktop shell unavailable') });
		await restoreOutputFolder(fake.page);
		expect(fake.logs).toEqual(['warn 读取目录授权配置失败：desktop shell unavailable']);
		expect(fake.state.outputDirMode).toBe('source');
	});

	it('decides on the choice of the moment the answer arrives', async () => {
		let answer!: (info: OutputAuthorizationInfo) => void;
		const fake = fakePage(SOURCE, { authorization: () => new Promise((resolve) => (answer = resolve)) });
		const restore = restoreOutputFolder(fake.page);
		// Meanwhile the user picked a folder of their own.
		fake.state.outputDirMode = 'custom';
		fake.state.outputDirectory = '/picked';
		fake.state.hasStoredOutputChoice = true;
		await Promise.resolve();
		answer(authorizationInfo('/srv/out'));
		await restore;
		expect(fake.state.outputDirectory).toBe('/picked');
		expect(fake.logs).toEqual([]);
	});

	it.each([
		[false, 'custom', '', false],
		[true, 'source', '', true],
		[true, 'custom', '', false],
		[true, 'custom', ' \t', false],
		[true, 'custom', '/x', true],
		[true, 'elsewhere', '', true]
	])('stored %s, mode %s, folder %j: stored choice stands %s', (has, mode, folder, stands) => {
		expect(storedChoiceStands({ hasStoredOutputChoice: has, outputDirMode: mode, outputDirectory: folder })).toBe(stands);
	});
});

describe('browseOutputFolder', () => {
	it('authorizes the folder as the dialog gave it and switches to it', async () => {
		const fake = fakePage(SOURCE, {
			dialog: async () => ' /home/u/out ',
			authorize: async () => ({ success: true, message: '目录已授权并持久化', authorized_path: '/home/u/out' })
		});
		await browseOutputFolder(fake.page);
		expect(fake.calls).toEqual(['dialog', 'authorize " /home/u/out "']);
		expect(fake.dialogOptions).toEqual([{ directory: true, multiple: false }]);
		expect(Object.keys(fake.dialogOptions[0])).toEqual(['directory', 'multiple']);
		expect([fake.state.outputDirMode, fake.state.outputDirectory, fake.state.assignments]).toEqual(['custom', '/home/u/out', 1]);
		expect(fake.logs).toEqual(['info 输出目录已授权：/home/u/out']);
	});

	it('opens the dialog at the current folder', async () => {
		const fake = fakePage({ outputDirMode: 'source', outputDirectory: '/kept', hasStoredOutputChoice: true }, { dialog: async () => null });
		await browseOutputFolder(fake.page);
		expect(fake.dialogOptions).toEqual([{ directory: true, multiple: false, defaultPath: '/kept' }]);
	});

	it.each([
		['nothing', null],
		['an empty text', ''],
		['white space', '  \n'],
		['a list', ['/a']],
		['a number', 5]
	])('a dialog answering %s is a cancel: no call, no change, no log', async (_name, answer) => {
		const fake = fakePage(SOURCE, { dialog: async () => answer });
		await browseOutputFolder(fake.page);
		expect(fake.calls).toEqual(['dialog']);
		expect(fake.logs).toEqual([]);
		expect(fake.state).toMatchObject({ outputDirMode: 'source', outputDirectory: '', assignments: 0 });
	});

	it.each([
		['refused', { success: false, message: '目标不是目录', authorized_path: null }, 'error 目录授权失败：目标不是目录'],
		['success without path', { success: true, message: '目录已授权并持久化', authorized_path: null }, 'error 目录授权失败：目录已授权并持久化'],
		['success with an empty path', { success: true, message: '目录已授权并持久化', authorized_path: '' }, 'error 目录授权失败：目录已授权并持久化']
	])('authorization %s: the choice stays', async (_name, result, line) => {
		const choice = { outputDirMode: 'custom', outputDirectory: '/before', hasStoredOutputChoice: true };
		const fake = fakePage(choice, { dialog: async () => '/gone', authorize: async () => result as AuthorizeDirectoryResult });
		await browseOutputFolder(fake.page);
		expect(fake.logs).toEqual([line]);
		expect(fake.state).toMatchObject({ outputDirMode: 'custom', outputDirectory: '/before', assignments: 0 });
	});

	it.each([
		['the dialog', { dialog: () => Promise.reject('dialog failed') }, 'error 选择输出目录失败：dialog failed'],
		['the command', { dialog: async () => '/x', authorize: () => Promise.reject(new Error('missing key path')) }, 'error 选择输出目录失败：missing key path']
	])('%s rejected: logged, the choice stays', async (_name, script, line) => {
		const fake = fakePage(SOURCE, script as Script);
		await browseOutputFolder(fake.page);
		expect(fake.logs).toEqual([line]);
		expect(fake.state.outputDirMode).toBe('source');
	});
});
