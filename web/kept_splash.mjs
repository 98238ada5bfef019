// SPDX-License-Identifier: GPL-3.0-or-later
// The last splash the maker made, with the picture and settings it was made of, kept in this
// browser's own IndexedDB so that a reload brings it back. Nothing of it is sent anywhere.
// The page asks whether one is kept before it plays anything; the maker keeps and reads it.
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

// made: { picture: { name, bytes }, settings, block, png, figures }
export const keep = (made) => inStore("readwrite", (store) => store.put(made, KEY));
export const kept = () => inStore("readonly", (store) => store.get(KEY));
export const hasKept = () => inStore("readonly", (store) => store.count(KEY)).then((n) => n > 0);
export const forget = () => inStore("readwrite", (store) => store.delete(KEY));
