// SPDX-License-Identifier: GPL-3.0-or-later
// The last splash the maker made, with the picture and settings it was made of, kept in this
// browser's own IndexedDB so that a reload brings it back. Nothing of it is sent anywhere.
// The page asks whether one is kept before it plays anything; the maker keeps and reads it.
// Each one kept has an id of its own, so that forgetting it in one tab never forgets a newer
// one another tab made meanwhile.
const DATABASE = "splash-maker";
const STORE = "made";
const KEY = "last";

function open() {
	return new Promise(function (resolve, reject) {
		const opening = indexedDB.open(DATABASE, 1);
		opening.onupgradeneeded = () => opening.result.createObjectStore(STORE);
		opening.onsuccess = () => resolve(opening.result);
		opening.onerror = () => reject(opening.error);
	});
}

async function inStore(mode, act) {
	const db = await open();
	try {
		return await new Promise(function (resolve, reject) {
			const transaction = db.transaction(STORE, mode);
			const request = act(transaction.objectStore(STORE));
			transaction.oncomplete = () => resolve(request.result);
			transaction.onerror = transaction.onabort = () => reject(transaction.error);
		});
	} finally {
		db.close();
	}
}

// The id of the splash this tab last kept or brought back: the one it may forget.
let mine = null;
const newId = () => Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);

// made: { picture: { name, bytes }, settings, block, png, figures }
export function keep(made) {
	const id = newId();
	mine = id;
	return inStore("readwrite", (store) => store.put({ ...made, id }, KEY));
}

export async function kept() {
	const last = await inStore("readonly", (store) => store.get(KEY));
	if (last)
		mine = last.id;
	return last;
}

export const hasKept = () => inStore("readonly", (store) => store.count(KEY)).then((n) => n > 0);

// Forgets the splash this tab kept or brought back, and nothing another tab kept since.
export async function forget() {
	const db = await open();
	try {
		await new Promise(function (resolve, reject) {
			const transaction = db.transaction(STORE, "readwrite");
			const store = transaction.objectStore(STORE);
			const reading = store.get(KEY);
			reading.onsuccess = function () {
				if (reading.result && reading.result.id === mine)
					store.delete(KEY);
			};
			transaction.oncomplete = resolve;
			transaction.onerror = transaction.onabort = () => reject(transaction.error);
		});
	} finally {
		db.close();
	}
}
