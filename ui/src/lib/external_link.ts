// The header's credit button: the author's home page, opened in the user's browser by the shell;
// when the shell refuses, a new browser window without opener or referrer.
import type { ShellCommands } from './commands';

export const AUTHOR_HOME_URL = 'https://www.pelmora.com/';
export const CREDIT_CAPTION = 'Orvane Studio 出品 · 访问作者主页';
export const CREDIT_TOOLTIP = '前往作者主页';

export interface ExternalLinkDeps {
	readonly commands: Pick<ShellCommands, 'openUrl'>;
	openWindow(url: string, target: string, features: string): unknown;
	warn(message: string, error: unknown): void;
}

export async function openExternalLink(deps: ExternalLinkDeps, url: string): Promise<void> {
	try {
		await deps.commands.openUrl(url);
	} catch (error) {
		deps.warn('open external link failed', error);
		deps.openWindow(url, '_blank', 'noopener,noreferrer');
	}
}
