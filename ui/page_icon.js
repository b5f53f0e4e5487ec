// The page icon (favicon.png, linked by index.html): the program's own 128×128 icon from
// config/icons, so the page and the window show the same mark.
import { readFileSync } from 'node:fs';

const iconFile = new URL('../config/icons/128x128.png', import.meta.url);

// Emits favicon.png into the client build only.
export function pageIcon() {
	let serverBuild = false;
	return {
		name: 'orvane-page-icon',
		configResolved(config) {
			serverBuild = Boolean(config.build.ssr);
		},
		generateBundle() {
			if (serverBuild) return;
			this.emitFile({ type: 'asset', fileName: 'favicon.png', source: readFileSync(iconFile) });
		}
	};
}
