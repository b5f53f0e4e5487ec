// Runs only while the page is built: puts the product name into the document title.
import type { Handle } from '@sveltejs/kit';

export const handle: Handle = ({ event, resolve }) =>
	resolve(event, {
		transformPageChunk: ({ html }) => html.replace('%orvane.product_name%', __ORVANE_PRODUCT_NAME__)
	});
