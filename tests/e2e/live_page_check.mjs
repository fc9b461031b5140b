// Opens the real program's page in headless Chromium: the control page and
// the live preview. Prints one JSON line with what it saw; exits 1 on a
// failed check.
//
//   node live_page_check.mjs URL CAMERA_NAME
// Environment: as chromium.mjs, and Q2_ARTIFACTS (screenshots).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import * as path from "node:path";

import { launchChromium } from "./chromium.mjs";

const [url, cameraName] = process.argv.slice(2);
const ARTIFACTS = process.env.Q2_ARTIFACTS;
const WAIT = { timeout: 120_000 };

const frameNumber = (page) =>
  page.evaluate(() => Number((document.getElementById("firehose-text")?.textContent ?? "").slice("frame: ".length)));

const browser = await launchChromium();
const seen = {};
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  context.on("page", (p) => p.on("pageerror", (e) => errors.push(String(e))));

  // Control page: the camera's name from the first state event.
  const control = await context.newPage();
  control.on("pageerror", (e) => errors.push(String(e)));
  await control.goto(url);
  await control.waitForFunction((name) => document.title === name, cameraName, WAIT);
  await control.locator(".app-subtitle", { hasText: cameraName }).waitFor(WAIT);
  seen.title = await control.title();
  seen.tracking = await control.getByRole("switch", { name: "Enable object detection" }).getAttribute("aria-checked");

  // Live preview: frames arrive, are drawn and acknowledged, so more follow.
  const live = await context.newPage();
  live.on("pageerror", (e) => errors.push(String(e)));
  await live.goto(url + "#live-view");
  await live.locator("#camname-text", { hasText: cameraName }).waitFor(WAIT);
  await live.locator("#firehose-text", { hasText: /^frame: \d+$/ }).waitFor(WAIT);
  const first = await frameNumber(live);
  await live.waitForFunction((n) => Number(document.getElementById("firehose-text").textContent.slice(7)) > n + 20,
    first, WAIT);
  seen.frames = [first, await frameNumber(live)];
  const canvas = live.locator("#firehose-canvas");
  seen.canvas = [await canvas.getAttribute("width"), await canvas.getAttribute("height")];
  // The picture is the camera's textured scene, not an empty canvas.
  seen.grey_levels = await live.evaluate(() => {
    const c = document.getElementById("firehose-canvas");
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    const levels = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) levels.add(d[i + 1]);
    return levels.size;
  });
  if (ARTIFACTS) {
    mkdirSync(ARTIFACTS, { recursive: true });
    await control.screenshot({ path: path.join(ARTIFACTS, "e2e-control-page.png") });
    await live.screenshot({ path: path.join(ARTIFACTS, "e2e-live-view.png") });
  }
  seen.errors = errors;

  assert.equal(seen.title, cameraName);
  assert.equal(seen.tracking, "true");
  assert.deepEqual(seen.canvas, ["640", "480"]);
  assert.ok(seen.grey_levels > 20, `only ${seen.grey_levels} grey levels on the canvas`);
  assert.deepEqual(errors, []);
  console.log(JSON.stringify(seen));
} catch (e) {
  console.log(JSON.stringify(seen));
  console.error(e);
  process.exitCode = 1;
} finally {
  await browser.close();
}
