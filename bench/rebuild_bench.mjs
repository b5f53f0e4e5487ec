// Times the queue rebuild in the program's real web view: builds bench/rebuild_bench_page.ts with
// Vite into out/bench-page/ (the page build is not touched), starts the program under
// WebKitWebDriver, runs the bundle inside its window and prints page-thread milliseconds.
// Run through bench/rebuild_bench.sh, which provides the display and the program.
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');
const ui = join(repo, 'ui');
const outDir = join(repo, 'out/bench-page');

// The page's own build tools, from the page's node_modules.
async function importFromPage(name) {
	const packageDir = join(ui, 'node_modules', name);
	const exported = JSON.parse(readFileSync(join(packageDir, 'package.json'), 'utf8')).exports['.'];
	const entry = typeof exported === 'string' ? exported : exported.import ?? exported.default;
	return import(pathToFileURL(join(packageDir, typeof entry === 'string' ? entry : entry.default)).href);
}

async function buildBundle() {
	const vite = await importFromPage('vite');
	const { svelte } = await importFromPage('@sveltejs/vite-plugin-svelte');
	const { appConfig } = await import(pathToFileURL(join(ui, 'app_config.js')).href);
	await vite.build({
		root: ui,
		configFile: false,
		mode: 'production',
		logLevel: 'warn',
		plugins: [svelte({ configFile: false })],
		define: {
			__ORVANE_START_VERSION__: JSON.stringify(appConfig.version),
			__ORVANE_PRODUCT_NAME__: JSON.stringify(appConfig.productName),
			'process.env.NODE_ENV': JSON.stringify('production')
		},
		build: {
			outDir,
			emptyOutDir: true,
			rollupOptions: {
				// The compiled state class carries pure-call notes Rollup only drops; nothing to act on.
				onwarn(warning, warn) {
					if (warning.code !== 'INVALID_ANNOTATION') warn(warning);
				}
			},
			lib: {
				entry: join(here, 'rebuild_bench_page.ts'),
				formats: ['iife'],
				name: '__orvaneRebuildBench',
				fileName: () => 'rebuild_bench.js'
			}
		}
	});
	return readFileSync(join(outDir, 'rebuild_bench.js'), 'utf8');
}

const sizes = (process.env.ORVANE_BENCH_SIZES || '100,300,500,1000').split(',').map(Number);
const runs = Number(process.env.ORVANE_BENCH_RUNS || 5);

const bundle = await buildBundle();
const { startProgram } = await import(pathToFileURL(join(repo, 'tests/e2e/support/program.js')).href);
const app = await startProgram();
try {
	await app.driver.manage().setTimeouts({ script: 600000 });
	// Defines window.__orvaneRebuildBench in the page, beside the page's own code.
	await app.driver.executeScript(`${bundle}\nwindow.__orvaneRebuildBench = __orvaneRebuildBench;`);
	const text = await app.driver.executeAsyncScript(
		`const [sizes, runs, done] = arguments;
		 setTimeout(() => {
		   try { done(JSON.stringify({ rows: window.__orvaneRebuildBench.run(sizes, runs), agent: navigator.userAgent })); }
		   catch (error) { done(JSON.stringify({ error: String(error && error.stack || error) })); }
		 }, 0);`,
		sizes,
		runs
	);
	const result = JSON.parse(text);
	if (result.error) throw new Error(result.error);
	const ms = (value) => value.toFixed(1).padStart(9);
	console.log(`queue rebuild in the program's web view (${result.agent})`);
	console.log(`median of ${runs} runs, page-thread milliseconds; covers + videos = 2 x pairs`);
	console.log('');
	console.log('  pairs  names            rebuild (all new)   slowest   rebuild (taken over)   matching alone   rows paired');
	for (const row of result.rows) {
		console.log(
			`  ${String(row.pairs).padStart(5)}  ${row.names.padEnd(15)}  ${ms(row.firstRebuild)}          ${ms(row.firstRebuildMax)}     ${ms(row.againRebuild)}              ${ms(row.matching)}        ${String(row.paired).padStart(6)}`
		);
	}
} finally {
	await app.close();
}
