// Build-time values and the desktop shell's bridge as the page sees them.
import type { HostBridge } from '$lib/host';

declare global {
	// From config/app.json, fixed when the page is built.
	const __ORVANE_START_VERSION__: string;
	const __ORVANE_PRODUCT_NAME__: string;

	// Injected by the program at document start; absent when the page is opened elsewhere.
	var __orvaneHost: HostBridge | undefined;

	namespace App {}
}

export {};
