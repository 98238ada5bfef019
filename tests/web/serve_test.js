// web/serve.js against a small folder of its own: types, validators and 304, the
// trailing-slash redirect, and nothing served from outside the folder.
"use strict";

const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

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

	const server = createServer(root);
	await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
	const port = server.address().port;
	const failures = [];
	try {
		const first = await request(port, "GET", "/a.wasm");
		const etag = first.headers.etag;
		const modified = first.headers["last-modified"];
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
		];
		for (const [method, url, headers, status, header, value] of cases) {
			const got = await request(port, method, url, headers);
			const what = method + " " + url + " " + JSON.stringify(headers);
			if (got.status !== status)
				failures.push(what + ": " + got.status + ", not " + status);
			else if (header && got.headers[header] !== value)
				failures.push(what + ": " + header + " " + JSON.stringify(got.headers[header]) +
					", not " + JSON.stringify(value));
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
