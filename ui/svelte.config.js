import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { appConfig } from './app_config.js';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// The program serves build/ from a table compiled into it; config/app.json names it "../build".
		adapter: adapter({ pages: '../build', assets: '../build', fallback: undefined, strict: true }),
		// The page lives at the root of the program's internal address: absolute paths, base "".
		paths: { relative: false },
		// A fixed stamp instead of the build time, so two builds of the same sources give the same files.
		version: { name: appConfig.version }
	}
};

export default config;
