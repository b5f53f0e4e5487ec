// Node with the page's modules built as the browser gets them: Svelte's client runtime, where
// effects (the page's standing rules) run, instead of the server runtime, where they never do.
import type { Environment } from 'vitest/environments';

export default {
	name: 'page-client',
	viteEnvironment: 'client',
	setup() {
		return { teardown() {} };
	}
} satisfies Environment;
