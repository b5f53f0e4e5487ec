// The page icon (favicon.png): the program's own 128×128 icon from config/icons when it is there,
// otherwise a plain square in the brand colour, so the page build never depends on artwork.
import { existsSync, readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const iconFile = new URL('../config/icons/128x128.png', import.meta.url);

const crcTable = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});

function crc32(bytes) {
	let c = 0xffffffff;
	for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
	const head = Buffer.alloc(8);
	head.writeUInt32BE(data.length, 0);
	head.write(type, 4, 'latin1');
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
	return Buffer.concat([head, data, crc]);
}

function plainSquare(size, [r, g, b]) {
	const header = Buffer.alloc(13);
	header.writeUInt32BE(size, 0);
	header.writeUInt32BE(size, 4);
	header[8] = 8; // bit depth
	header[9] = 2; // RGB
	const row = Buffer.alloc(1 + size * 3);
	for (let x = 0; x < size; x++) row.set([r, g, b], 1 + x * 3);
	const pixels = Buffer.concat(Array.from({ length: size }, () => row));
	return Buffer.concat([
		Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
		chunk('IHDR', header),
		chunk('IDAT', deflateSync(pixels, { level: 9 })),
		chunk('IEND', Buffer.alloc(0))
	]);
}

export function pageIconBytes() {
	return existsSync(iconFile) ? readFileSync(iconFile) : plainSquare(32, [0x2f, 0x6f, 0xeb]);
}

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
			this.emitFile({ type: 'asset', fileName: 'favicon.png', source: pageIconBytes() });
		}
	};
}
