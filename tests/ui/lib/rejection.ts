// The reason a promise rejects with; fails when it resolves instead.
export async function rejection(promise: Promise<unknown>): Promise<unknown> {
	try {
		await promise;
	} catch (reason) {
		return reason;
	}
	throw new Error('the call resolved');
}
