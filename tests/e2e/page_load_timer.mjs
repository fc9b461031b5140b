// Times how long the real program's page takes to show the camera's state
// in headless Chromium, on request. Prints {"ready":true} once the browser
// runs, then reads commands, one a line, on standard input:
//   open URL  a new browser context (no cookie) loads URL and waits until
//             the page shows the state (its title is the camera's name);
//             prints {"ms": time from the start of loading} or {"error": ...}.
//             The context stays open (its connections too) until "close".
//   close     closes the open context; prints {"closed":true}.
//
//   node page_load_timer.mjs CAMERA_NAME
// Environment: as chromium.mjs.
import * as readline from "node:readline";

import { launchChromium } from "./chromium.mjs";

const [cameraName] = process.argv.slice(2);
// Long enough to report how long a slow load took rather than a bare failure.
const GIVE_UP_MS = 30_000;

const browser = await launchChromium();
const say = (value) => console.log(JSON.stringify(value));
let context = null;

async function open(url) {
  context = await browser.newContext();
  const errors = [];
  const page = await context.newPage(); // the renderer starts before the clock does
  page.on("pageerror", (e) => errors.push(String(e)));
  const start = performance.now();
  try {
    await page.goto(url, { waitUntil: "commit", timeout: GIVE_UP_MS });
    await page.waitForFunction((name) => document.title === name, cameraName, { timeout: GIVE_UP_MS });
    say({ ms: performance.now() - start, errors });
  } catch (e) {
    say({ error: String(e), after_ms: performance.now() - start, errors });
  }
}

say({ ready: true });
try {
  for await (const line of readline.createInterface({ input: process.stdin })) {
    const [command, arg] = line.split(" ");
    if (command === "open") {
      await open(arg);
    } else if (command === "close") {
      await context?.close();
      context = null;
      say({ closed: true });
    }
  }
} finally {
  await browser.close();
}
