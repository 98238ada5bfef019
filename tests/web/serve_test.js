// SPDX-License-Identifier: GPL-3.0-or-later
// web/serve.js against a small folder of its own: types, validators and 304, compressed
// copies sent to the browsers that ask, the trailing-slash redirect, and nothing served from
// outside the folder.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const zlib = require("zlib");

const { createServer } = require(path.resolve(__dirname, "../../web/serve.js"));

function request(port, method, url, headers) {
	return new Promise(function (resolve, reject) {
		const req = http.request({ host: "127.0.0.1", port, method, path: url, headers }, function (res) {
			let body = "";
			res.setEncoding("latin1");
			res.on("data", (d) => (body += d));
			res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body }));
		});
		req.on("error", reject);
		req.end();
	});
}

function decoded(got) {
	const body = Buffer.from(got.body, "latin1");
	const coding = got.headers["content-encoding"];
	try {
		return (coding === "br" ? zlib.brotliDecompressSync(body) :
			coding === "gzip" ? zlib.gunzipSync(body) : body).toString();
	} catch (e) {
		return "undecodable: " + e.message;
	}
}

async function main() {
	const top = fs.mkdtempSync(path.join(os.tmpdir(), "splash-serve-"));
	const root = path.join(top, "site");
	fs.mkdirSync(path.join(root, "sub"), { recursive: true });
	fs.writeFileSync(path.join(root, "index.html"), "<p>top</p>\n");
	fs.writeFileSync(path.join(root, "sub", "index.html"), "<p>sub</p>\n");
	fs.writeFileSync(path.join(root, "a.js"), "1;\n");
	fs.writeFileSync(path.join(root, "a.wasm"), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
	fs.writeFileSync(path.join(top, "secret.txt"), "secret 42\n");
	fs.symlinkSync(path.join(top, "secret.txt"), path.join(root, "link.txt"));
	// Compressed copies, as web/precompress.mjs writes them; old.js's is older than it, and
	// out.js's leads out of the folder.
	const script = "const text = " + JSON.stringify("compressible ".repeat(40)) + ";\n";
	for (const name of ["c.js", "old.js", "out.js"])
		fs.writeFileSync(path.join(root, name), script);
	fs.writeFileSync(path.join(root, "c.js.gz"), zlib.gzipSync(script));
	fs.writeFileSync(path.join(root, "c.js.br"), zlib.brotliCompressSync(script));
	fs.writeFileSync(path.join(root, "old.js.gz"), zlib.gzipSync("stale"));
	fs.utimesSync(path.join(root, "old.js.gz"), new Date(0), new Date(0));
	fs.writeFileSync(path.join(top, "out.js.gz"), zlib.gzipSync("secret 42"));
	fs.symlinkSync(path.join(top, "out.js.gz"), path.join(root, "out.js.gz"));

	const server = createServer(root);
	await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
	const port = server.address().port;
	const failures = [];
	try {
		const first = await request(port, "GET", "/a.wasm");
		const etag = first.headers.etag;
		const modified = first.headers["last-modified"];
		const brEtag = (await request(port, "GET", "/c.js", { "Accept-Encoding": "br" })).headers.etag;
		const gzEtag = (await request(port, "GET", "/c.js", { "Accept-Encoding": "gzip" })).headers.etag;
		const plainEtag = (await request(port, "GET", "/c.js", {})).headers.etag;
		if (new Set([brEtag, gzEtag, plainEtag]).size !== 3)
			failures.push("c.js: one ETag for two encodings: " + [brEtag, gzEtag, plainEtag].join(" "));
		const brLength = String(fs.statSync(path.join(root, "c.js.br")).size);
		// [method, path, request headers, status, header that must be there, its value]
		const cases = [
			["GET", "/", {}, 200, "content-type", "text/html; charset=utf-8"],
			["GET", "/a.js", {}, 200, "content-type", "text/javascript; charset=utf-8"],
			["GET", "/a.wasm", {}, 200, "content-type", "application/wasm"],
			["HEAD", "/a.wasm", {}, 200, "content-length", "8"],
			["GET", "/a.wasm", { "If-None-Match": etag }, 304, "etag", etag],
			["GET", "/a.wasm", { "If-None-Match": "\"other\"" }, 200, "etag", etag],
			["GET", "/a.wasm", { "If-Modified-Since": modified }, 304, "last-modified", modified],
			["GET", "/a.wasm", { "If-Modified-Since": "Thu, 01 Jan 1970 00:00:00 GMT" }, 200, "etag", etag],
			["GET", "/sub", {}, 301, "location", "/sub/"],
			["GET", "/sub?x=1", {}, 301, "location", "/sub/?x=1"],
			["GET", "/sub/", {}, 200, "content-type", "text/html; charset=utf-8"],
			["GET", "/..%2fsecret.txt", {}, 403],
			["GET", "/sub/..%2f..%2fsecret.txt", {}, 403],
			["GET", "/link.txt", {}, 403],
			["GET", "/a.js%00", {}, 400],
			["GET", "/%E0%A4%A", {}, 400],
			["GET", "/nothing.js", {}, 404],
			["POST", "/a.js", {}, 405, "allow", "GET, HEAD"],
			// The best copy the browser takes, said in Content-Encoding; Vary on every answer.
			["GET", "/c.js", { "Accept-Encoding": "gzip, deflate, br, zstd" }, 200, "content-encoding", "br"],
			["GET", "/c.js", { "Accept-Encoding": "gzip, deflate" }, 200, "content-encoding", "gzip"],
			["GET", "/c.js", { "Accept-Encoding": "br;q=0, gzip;q=0.5" }, 200, "content-encoding", "gzip"],
			["GET", "/c.js", { "Accept-Encoding": "*" }, 200, "content-encoding", "br"],
			["GET", "/c.js", { "Accept-Encoding": "*;q=0, identity" }, 200, "content-encoding", undefined],
			["GET", "/c.js", { "Accept-Encoding": "identity" }, 200, "vary", "Accept-Encoding"],
			["GET", "/c.js", {}, 200, "content-encoding", undefined],
			["GET", "/c.js", { "Accept-Encoding": "br" }, 200, "content-type", "text/javascript; charset=utf-8"],
			["HEAD", "/c.js", { "Accept-Encoding": "br" }, 200, "content-length", brLength],
			["GET", "/a.js", { "Accept-Encoding": "br" }, 200, "vary", undefined],
			// A validator names one encoding: 304 only for that one.
			["GET", "/c.js", { "Accept-Encoding": "br", "If-None-Match": brEtag }, 304, "vary", "Accept-Encoding"],
			["GET", "/c.js", { "Accept-Encoding": "gzip", "If-None-Match": brEtag }, 200, "etag", gzEtag],
			["GET", "/c.js", { "If-None-Match": plainEtag }, 304, "etag", plainEtag],
			// A stale copy, or one leading out of the folder, is not sent.
			["GET", "/old.js", { "Accept-Encoding": "gzip" }, 200, "content-encoding", undefined],
			["GET", "/out.js", { "Accept-Encoding": "gzip" }, 200, "content-encoding", undefined],
		];
		for (const [method, url, headers, status, header, value] of cases) {
			const got = await request(port, method, url, headers);
			const what = method + " " + url + " " + JSON.stringify(headers);
			if (got.status !== status)
				failures.push(what + ": " + got.status + ", not " + status);
			else if (header && got.headers[header] !== value)
				failures.push(what + ": " + header + " " + JSON.stringify(got.headers[header]) +
					", not " + JSON.stringify(value));
			else if (status === 200 && method === "GET" && url.endsWith(".js") && url !== "/a.js" &&
			         decoded(got) !== script)
				failures.push(what + ": the body, decoded by its Content-Encoding, is not the file");
			if (got.body.includes("secret 42"))
				failures.push(what + ": served the file outside the folder");
			if (status === 304 && got.body !== "")
				failures.push(what + ": a 304 with a body");
		}
		if (!etag || !modified)
			failures.push("no ETag or Last-Modified: " + JSON.stringify(first.headers));
		console.log("serve: " + cases.length + " requests checked");
	} finally {
		server.close();
		fs.rmSync(top, { recursive: true, force: true });
	}
	if (failures.length > 0) {
		console.error(failures.join("\n"));
		process.exit(1);
	}
}

main().catch((e) => {
	console.error(e);
	process.exit(1);
});
