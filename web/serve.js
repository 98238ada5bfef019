// A static file server on the loopback interface, for `make serve` and the browser test.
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
	".wasm": "application/wasm",
	".jsdos": "application/zip",
	".png": "image/png",
};

// Serves the files under root; onRequest(request, status) sees every request answered.
function createServer(root, onRequest) {
	root = path.resolve(root);
	return http.createServer(function (request, response) {
		function reply(status, headers, body) {
			response.writeHead(status, headers);
			response.end(request.method === "HEAD" ? undefined : body);
			if (onRequest)
				onRequest(request, status);
		}
		if (request.method !== "GET" && request.method !== "HEAD")
			return reply(405, { Allow: "GET, HEAD" }, "method not allowed\n");
		let name;
		try {
			name = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
		} catch (e) {
			return reply(400, {}, "bad path\n");
		}
		let file = path.join(root, name);
		if (file !== root && !file.startsWith(root + path.sep))
			return reply(403, {}, "outside the served folder\n");
		fs.stat(file, function (err, stat) {
			if (!err && stat.isDirectory()) {
				file = path.join(file, "index.html");
				try {
					stat = fs.statSync(file);
				} catch (e) {
					err = e;
				}
			}
			if (err || !stat.isFile())
				return reply(404, {}, "not found\n");
			fs.readFile(file, function (err, body) {
				if (err)
					return reply(500, {}, "unreadable\n");
				reply(200, {
					"Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
					"Content-Length": body.length,
					"Cache-Control": "no-cache",
				}, body);
			});
		});
	});
}

module.exports = { createServer };

if (require.main === module) {
	const [dir, portArg = "8000"] = process.argv.slice(2);
	const port = Number(portArg);
	if (!dir || !Number.isInteger(port) || port < 0 || port > 65535) {
		console.error("usage: node web/serve.js DIR [PORT]");
		process.exit(2);
	}
	if (!fs.existsSync(path.join(dir, "index.html"))) {
		console.error(dir + ": no index.html (build it with make web)");
		process.exit(2);
	}
	const server = createServer(dir);
	server.on("error", function (e) {
		console.error("cannot serve on port " + port + ": " + e.message);
		process.exit(1);
	});
	server.listen(port, "127.0.0.1", function () {
		const address = "http://127.0.0.1:" + server.address().port + "/";
		console.log("Serving " + dir + " at " + address + " (Ctrl-C to stop)");
	});
}
