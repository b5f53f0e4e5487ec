import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { appConfig } from './app_config.js';
import { pageIcon } from './page_icon.js';

export default defineConfig({
	plugins: [sveltekit(), pageIcon()],
	define: {
		// The header's start value and the document title come from the program's configuration.
		__ORVANE_START_VERSION__: JSON.stringify(appConfig.version),
		__ORVANE_PRODUCT_NAME__: JSON.stringify(appConfig.productName)
	},
	server: {
		port: 1420,
		strictPort: true,
		fs: { allow: ['..'] }
	},
	test: {
		dir: '../tests/ui',
		projects: [
			{
				extends: true,
				test: { name: 'page', include: ['**/*.test.ts'], exclude: ['**/*.svelte.test.ts'], environment: 'node' }
			},
			{
				extends: true,
				resolve: { conditions: ['browser'] },
				test: { name: 'page-state', include: ['**/*.svelte.test.ts'], environment: '../tests/ui/client_environment.ts' }
			}
		]
	}
});
