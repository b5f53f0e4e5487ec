// The version the header shows: the configured start value until the shell's version query
// answers; a failed query changes nothing.

export const START_VERSION: string = __ORVANE_START_VERSION__;

export interface VersionSource {
	appVersion(): Promise<string>;
}

// Asks once; `apply` gets the answer only when the query succeeds.
export function queryAppVersion(source: VersionSource, apply: (version: string) => void): Promise<void> {
	return source.appVersion().then(apply, () => {});
}

export function versionLabel(version: string): string {
	return `v${version}`;
}
