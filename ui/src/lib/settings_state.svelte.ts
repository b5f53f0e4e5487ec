// The user's settings: one record for the page's life, which every part of the page holds, and
// whether the stored values have been taken into it yet.
import { modeLabel } from './batch_run';
import { defaultSettings, type PageSettings } from './model';

export class SettingsState {
	// Never replaced: the stored values are taken into it key by key.
	readonly values: PageSettings = $state(defaultSettings());
	// Saving waits for this: the start values must not overwrite the stored ones.
	loaded = $state(false);
	readonly modeLabel = $derived(modeLabel(this.values.enableCoverProcessing, this.values.enableHiresProcessing));

	// The stored values as they stand, in their stored order; reading it follows every one of them.
	// (A copy of the record's own keys: the section map keeps its keys as plain data, which a deep
	// snapshot would not.)
	snapshot(): PageSettings {
		return { ...this.values };
	}
}
