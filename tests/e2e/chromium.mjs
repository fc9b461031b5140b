// Headless Chromium for the whole-program tests: Debian's browser driven by
// the front end's pinned playwright-core (never a downloaded browser), with
// the flags this machine's closed network needs.
// Environment: Q2_NPM_DIR (the folder whose node_modules holds the pinned
// playwright-core), Q2_CHROMIUM (the browser, /usr/bin/chromium by default).
import { createRequire } from "node:module";
import * as path from "node:path";

const FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync"];

export function launchChromium() {
  const require = createRequire(path.join(process.env.Q2_NPM_DIR, "package.json"));
  const { chromium } = require("playwright-core");
  return chromium.launch({ executablePath: process.env.Q2_CHROMIUM || "/usr/bin/chromium",
    headless: true, args: FLAGS, timeout: 180_000 });
}
