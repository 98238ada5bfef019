// SPDX-License-Identifier: GPL-3.0-or-later
// A static file server on the loopback interface, for `make serve` and the browser test.
// A file's compressed copy beside it (FILE.br, FILE.gz) goes to the browsers that take it.
// Usage: node web/serve.js DIR [PORT]
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");

const TYPES = {
	".html": "text/html; charset=utf-8",
	".css": "text/css; charset=utf-8",
	".js": "text/javascript; charset=utf-8",
	".mjs": "text/javascript; charset=utf-8",
	".json": "application/json",
	".webmanifest": "application/manifest+json",
	".wasm": "application/wasm",
	".jsdos": "application/zip",
	".png": "image/png",
	".gif": "image/gif",
	".svg": "image/svg+xml",
	".txt": "text/plain; charset=utf-8",
};

// The validator of a file as it stands, in one encoding: its size and modification time.
function etagOf(stat, coding) {
	return "\"" + stat.size.toString(16) + "-" + Math.floor(stat.mtimeMs).toString(16) +
		(coding ? "-" + coding : "") + "\"";
}

// The compressed copies a file may have beside it (web/precompress.mjs), best first.
const CODINGS = [["br", ".br"], ["gzip", ".gz"]];

// Whether Accept-Encoding takes a coding: named, or by "*", with a weight above 0.
function accepts(header, coding) {
	const weights = new Map();
	for (const part of (header || "").split(",")) {
		const [name, ...params] = part.split(";").map((p) => p.trim().toLowerCase());
		const q = params.map((p) => /^q=([0-9.]+)$/.exec(p)).find((m) => m);
		if (name)
			weights.set(name, q ? Number(q[1]) : 1);
	}
	const weight = weights.has(coding) ? weights.get(coding) : weights.get("*");
	return weight > 0;
}

// Whether the browser's copy, named by If-None-Match or If-Modified-Since, is current.
function unchanged(request, etag, stat) {
	const match = request.headers["if-none-match"];
	if (match !== undefined)
		return match.split(",").some((t) => t.trim() === etag || t.trim() === "*");
	const since = Date.parse(request.headers["if-modified-since"] || "");
	return !Number.isNaN(since) && Math.floor(stat.mtimeMs / 1000) * 1000 <= since;
}

// Serves the files under root, and nothing outside it (a symbolic link that leads out
// is refused too); onRequest(request, status) sees every request answered.
function createServer(root, onRequest) {
	root = fs.realpathSync(path.resolve(root));
	const inside = (file) => file === root || file.startsWith(root + path.sep);

	// The file as sent: its best compressed copy the request accepts, or itself. A copy
	// older than the file is stale, and one that leads out of the folder is no copy.
	function chooseCoding(request, real, stat) {
		let sent = { file: real, stat, coding: null, vary: false };
		for (const [coding, suffix] of CODINGS) {
			let copy, copyStat;
			try {
				copy = fs.realpathSync(real + suffix);
				copyStat = fs.statSync(copy);
			} catch (e) {
				continue;
			}
			if (!inside(copy) || !copyStat.isFile() || copyStat.mtimeMs < stat.mtimeMs)
				continue;
			sent.vary = true;
			if (sent.coding === null && accepts(request.headers["accept-encoding"], coding))
				sent = { file: copy, stat: copyStat, coding, vary: true };
		}
		return sent;
	}
	return http.createServer(function (request, response) {
		function reply(status, headers, body) {
			response.writeHead(status, headers);
			response.end(request.method === "HEAD" ? undefined : body);
			if (onRequest)
				onRequest(request, status);
		}
		if (request.method !== "GET" && request.method !== "HEAD")
			return reply(405, { Allow: "GET, HEAD" }, "method not allowed\n");
		let url, name;
		try {
			url = new URL(request.url, "http://localhost");
			name = decodeURIComponent(url.pathname);
		} catch (e) {
			return reply(400, {}, "bad path\n");
		}
		if (name.includes("\0"))
			return reply(400, {}, "bad path\n");
		let file = path.join(root, name);
		if (!inside(file))
			return reply(403, {}, "outside the served folder\n");
		fs.realpath(file, function (err, real) {
			if (err)
				return reply(404, {}, "not found\n");
			if (!inside(real))
				return reply(403, {}, "outside the served folder\n");
			fs.stat(real, function (err, stat) {
				if (err)
					return reply(404, {}, "not found\n");
				if (stat.isDirectory()) {
					// Relative links inside the folder's page need the trailing slash.
					if (!url.pathname.endsWith("/"))
						return reply(301, { Location: url.pathname + "/" + url.search }, "");
					real = path.join(real, "index.html");
					try {
						stat = fs.statSync(real);
					} catch (e) {
						return reply(404, {}, "not found\n");
					}
				}
				if (!stat.isFile())
					return reply(404, {}, "not found\n");
				const sent = chooseCoding(request, real, stat);
				const etag = etagOf(sent.stat, sent.coding);
				const validators = {
					"ETag": etag,
					"Last-Modified": sent.stat.mtime.toUTCString(),
					"Cache-Control": "no-cache",
				};
				if (sent.vary)
					validators["Vary"] = "Accept-Encoding";
				if (unchanged(request, etag, sent.stat))
					return reply(304, validators);
				fs.readFile(sent.file, function (err, body) {
					if (err)
						return reply(500, {}, "unreadable\n");
					reply(200, {
						...validators,
						"Content-Type": TYPES[path.extname(real).toLowerCase()] || "application/octet-stream",
						...(sent.coding ? { "Content-Encoding": sent.coding } : {}),
						"Content-Length": body.length,
						"X-Content-Type-Options": "nosniff",
					}, body);
				});
			});
		});
	});
}

module.exports = { createServer };

if (require.main === module) {
	const [dir, portArg = "8000", ...rest] = process.argv.slice(2);
	const port = Number(portArg);
	if (!dir || rest.length > 0 || !Number.isInteger(port) || port < 0 || port > 65535) {
		console.error("usage: node web/serve.js DIR [PORT]");
		process.exit(2);
	}
	let isDir = false;
	try {
		isDir = fs.statSync(dir).isDirectory();
	} catch (e) {
		// reported below
	}
	if (!isDir) {
		console.error(dir + ": no such folder (make web builds build/web)");
		process.exit(2);
	}
	if (!fs.existsSync(path.join(dir, "index.html")))
		console.error(dir + ": no index.html; its files are served all the same");
	const server = createServer(dir);
	server.on("error", function (e) {
		console.error("cannot serve on port " + port + ": " + e.message);
		process.exit(1);
	});
	server.listen(port, "127.0.0.1", function () {
		const address = "http://127.0.0.1:" + server.address().port + "/";
		console.log("Serving " + path.resolve(dir) + " at " + address + " (Ctrl-C to stop)");
	});
}
