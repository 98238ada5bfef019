// SPDX-License-Identifier: GPL-3.0-or-later
// The build's facts, generated from the C++ headers (facts/splash_facts.cpp): from the
// folder SPLASH_FACTS_DIR names, else from the default build folder's.
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const dir = process.env.SPLASH_FACTS_DIR || path.join(here, "../../build/facts");

export const facts = await import(pathToFileURL(path.join(dir, "splash_facts.mjs")).href);
