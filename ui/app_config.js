// The product's name and version, read from config/app.json (their one source) when the page is built.
import { readFileSync } from 'node:fs';

const configFile = new URL('../config/app.json', import.meta.url);

export const appConfig = JSON.parse(readFileSync(configFile, 'utf8'));
