// The file lists the rebuild benchmark imports: covers and videos with related names (the way a
// batch of episodes, diaries and clips is named), names that share no word at all, and half of
// each (covers and videos that find no partner beside those that do).

import { randomSource } from '../tests/ui/lib/seeded_random';

export interface BenchCase {
	readonly imagePaths: string[];
	readonly videoPaths: string[];
}

function shuffled<T>(list: T[], random: () => number): T[] {
	const out = list.slice();
	for (let i = out.length - 1; i > 0; i--) {
		const j = Math.floor(random() * (i + 1));
		[out[i], out[j]] = [out[j], out[i]];
	}
	return out;
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

// Five naming habits, each cover beside the video it belongs to; the videos arrive in another order.
function relatedPair(n: number): [string, string] {
	const stamp = `20240105${pad((n * 7919) % 1_000_000, 6)}`;
	switch (n % 5) {
		case 0:
			return [`旅行vlog 第${n}集.png`, `旅行vlog 第${n}集_${stamp}.mp4`];
		case 1:
			return [`Travel Diary ${n} cover.jpg`, `travel-diary ${n} (final).mp4`];
		case 2:
			return [`summer_trip_day${n}【封面】.png`, `summer trip day${n}.mov`];
		case 3:
			return [`clip${n}.webp`, `clip${n}_${stamp.slice(0, 8)}_${stamp.slice(8)}.mkv`];
		default:
			return [`episode${n}.png`, `episod${n}.mp4`];
	}
}

export function relatedNames(pairs: number): BenchCase {
	const random = randomSource(pairs);
	const images: string[] = [];
	const videos: string[] = [];
	for (let n = 1; n <= pairs; n++) {
		const [image, video] = relatedPair(n);
		images.push(`/media/covers/${image}`);
		videos.push(`/media/videos/${video}`);
	}
	return { imagePaths: images, videoPaths: shuffled(videos, random) };
}

// Random lower-case words, a few per name: no two names share a word, so every pair goes all the
// way to the character-sequence measures.
export function unrelatedNames(pairs: number): BenchCase {
	const random = randomSource(pairs * 31);
	const word = () => {
		let out = '';
		const length = 4 + Math.floor(random() * 6);
		for (let i = 0; i < length; i++) out += String.fromCharCode(97 + Math.floor(random() * 26));
		return out;
	};
	const name = () => Array.from({ length: 2 + Math.floor(random() * 3) }, word).join(' ');
	return {
		imagePaths: Array.from({ length: pairs }, () => `/media/covers/${name()}.png`),
		videoPaths: Array.from({ length: pairs }, () => `/media/videos/${name()}.mp4`)
	};
}

// Half the pairs related, the other half sharing nothing; the unrelated files come first.
export function halfRelatedNames(pairs: number): BenchCase {
	const related = relatedNames(Math.ceil(pairs / 2));
	const unrelated = unrelatedNames(Math.floor(pairs / 2));
	return {
		imagePaths: [...unrelated.imagePaths, ...related.imagePaths],
		videoPaths: [...unrelated.videoPaths, ...related.videoPaths]
	};
}
