// Where outputs go: the "浏览" button's folder choice with its authorization by the native side,
// and the start-up restore of the folder the native side authorized last.
import type { ShellCommands } from './commands';
import { rejectionText } from './host';
import type { LogLevel, OutputDirMode } from './model';

export interface OutputFolderChoice {
	outputDirMode: OutputDirMode | string;
	outputDirectory: string;
	// The stored settings named a mode or a folder (whatever their values).
	hasStoredOutputChoice: boolean;
}

export interface OutputFolderPage {
	commands: Pick<ShellCommands, 'openDialog' | 'authorizeOutputDirectory' | 'getOutputAuthorization'>;
	// The choice as it stands at the moment of the call (answers arrive late).
	choice(): OutputFolderChoice;
	// Mode "custom" with this folder, then the output paths reassigned, as one step.
	useCustomFolder(folder: string): void;
	log(level: LogLevel, message: string): void;
}

function isBlank(text: string): boolean {
	return text.trim() === '';
}

export async function browseOutputFolder(page: OutputFolderPage): Promise<void> {
	const { outputDirectory } = page.choice();
	try {
		const answer = await page.commands.openDialog(
			outputDirectory === ''
				? { directory: true, multiple: false }
				: { directory: true, multiple: false, defaultPath: outputDirectory }
		);
		// Cancelled.
		if (typeof answer !== 'string' || isBlank(answer)) return;
		const result = await page.commands.authorizeOutputDirectory(answer);
		const authorized = result.authorized_path;
		if (result.success === true && typeof authorized === 'string' && authorized !== '') {
			page.useCustomFolder(authorized);
			page.log('info', `输出目录已授权：${authorized}`);
		} else {
			page.log('error', `目录授权失败：${result.message}`);
		}
	} catch (reason) {
		page.log('error', `选择输出目录失败：${rejectionText(reason)}`);
	}
}

// A stored choice stands, except "custom" stored without a folder, which the native side's last
// selection fills in.
export function storedChoiceStands(choice: OutputFolderChoice): boolean {
	return choice.hasStoredOutputChoice && (choice.outputDirMode !== 'custom' || !isBlank(choice.outputDirectory));
}

export async function restoreOutputFolder(page: OutputFolderPage): Promise<void> {
	let info;
	try {
		info = await page.commands.getOutputAuthorization();
	} catch (reason) {
		page.log('warn', `读取目录授权配置失败：${rejectionText(reason)}`);
		return;
	}
	if (info.success !== true) {
		page.log('warn', `读取目录授权配置失败：${info.message}`);
		return;
	}
	// The store read as empty: the folders authorized before are gone, which the user must hear.
	if (typeof info.store_warning === 'string') page.log('warn', `已授权的输出目录无法读取：${info.store_warning}`);
	if (storedChoiceStands(page.choice())) return;
	const last = info.last_selected_directory;
	if (typeof last === 'string' && last !== '') {
		page.useCustomFolder(last);
		page.log('info', `已恢复授权输出目录：${last}`);
	}
}
