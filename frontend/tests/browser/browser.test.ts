// The built page in headless Chromium against the stand-in server.

import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import * as os from "node:os";
import * as path from "node:path";
import { after, before, test } from "node:test";
import { Browser, BrowserContext, chromium, Page } from "playwright-core";
import { serverRecord } from "../unit/fixtures";
import { TestServer } from "./test-server";

const DIST = process.env.Q2_FRONTEND_DIST ?? "";
const CHROMIUM = process.env.Q2_CHROMIUM || "/usr/bin/chromium";
const ARTIFACTS = process.env.Q2_ARTIFACTS || path.join(os.tmpdir(), "frontend-artifacts");
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const WAIT = { timeout: 30_000 };

let browser: Browser;

before(async () => {
  assert.ok(DIST, "Q2_FRONTEND_DIST names the built page");
  mkdirSync(ARTIFACTS, { recursive: true });
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_FLAGS, timeout: 60_000 });
});

after(async () => {
  await browser?.close();
});

async function withPage(
  setup: (server: TestServer) => void,
  body: (page: Page, server: TestServer, context: BrowserContext) => Promise<void>,
): Promise<void> {
  const server = new TestServer(DIST, serverRecord());
  setup(server);
  await server.start();
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  try {
    await body(page, server, context);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    await server.stop();
  }
}

/** A dark scene with three bright spots, encoded as JPEG by the browser itself. */
async function sceneJpeg(): Promise<string> {
  const context = await browser.newContext();
  const page = await context.newPage();
  const url = await page.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 640;
    c.height = 480;
    const g = c.getContext("2d") as CanvasRenderingContext2D;
    const sky = g.createLinearGradient(0, 0, 640, 480);
    sky.addColorStop(0, "#3a4150");
    sky.addColorStop(1, "#101318");
    g.fillStyle = sky;
    g.fillRect(0, 0, 640, 480);
    g.strokeStyle = "rgba(255,255,255,0.06)";
    for (let x = 0; x < 640; x += 32) {
      g.beginPath();
      g.moveTo(x, 0);
      g.lineTo(x, 480);
      g.stroke();
    }
    for (const [x, y] of [[180, 200], [420, 300], [300, 120]]) {
      const spot = g.createRadialGradient(x, y, 0, x, y, 14);
      spot.addColorStop(0, "#ffffff");
      spot.addColorStop(1, "rgba(255,255,255,0)");
      g.fillStyle = spot;
      g.fillRect(x - 14, y - 14, 28, 28);
    }
    return c.toDataURL("image/jpeg", 0.85);
  });
  await context.close();
  return url;
}

const text = (page: Page, selector: string) => page.locator(selector).innerText();

test("control page: start values, then the record; styles and fonts load without Content-Type", async () => {
  await withPage(
    (s) => (s.holdState = true),
    async (page, server) => {
      const responses: { url: string; contentType: string | undefined }[] = [];
      page.on("response", (r) => responses.push({ url: r.url(), contentType: r.headers()["content-type"] }));
      await page.goto(server.url);
      const gain = page.locator(".cell-gain");
      await gain.getByText("1 unit").waitFor(WAIT);
      assert.equal(await gain.locator(".ranged-limits").innerText(), "min: 0\nmax: 2");
      assert.equal(await page.title(), "Tarsio");
      assert.equal(await page.getByRole("button", { name: /Show Live View/ }).innerText(), "open_in_new\nShow Live View (0 fps)");
      assert.equal(await page.getByLabel("Edit object detection configuration").inputValue(), "TODO FIXME INVALID");

      server.releaseState();
      await gain.getByText("2.5 dB").waitFor(WAIT);
      await page.waitForFunction(() => document.title === "Emulated-Mono8 (emu-0)", null, WAIT);
      assert.equal(await page.locator(".cell-exposure .ranged-current").innerText(), "10000 \u03bcsec");
      assert.equal(await page.getByLabel("Filename template").inputValue(), "movie%Y%m%d_%H%M%S.fmf");
      assert.equal(await page.getByRole("switch", { name: "Enable object detection" }).getAttribute("aria-checked"), "true");
      assert.ok(await page.locator(".cell-exposure input[value=Continuous]").isChecked());
      assert.equal(await page.locator(".not-connected").isVisible(), false);
      await page.getByText("Show Live View (99.5 fps)").waitFor(WAIT);

      // style sheet applied and all four fonts in use, although no file had a Content-Type
      const look = await page.evaluate(async () => {
        await document.fonts.ready;
        const faces: string[] = [];
        document.fonts.forEach((f) => faces.push(`${f.family} ${f.weight} ${f.status}`));
        return {
          bar: getComputedStyle(document.querySelector(".app-bar") as Element).backgroundColor,
          family: getComputedStyle(document.body).fontFamily,
          faces: faces.sort(),
          iconWidth: (document.querySelector(".app-logo .material-icons") as HTMLElement).getBoundingClientRect().width,
        };
      });
      assert.equal(look.bar, "rgb(24, 32, 47)");
      assert.match(look.family, /^Roboto/);
      assert.deepEqual(
        look.faces.map((f) => f.replace(/"/g, "")),
        ["Material Icons 400 loaded", "Roboto 300 loaded", "Roboto 400 loaded", "Roboto 500 loaded"],
      );
      assert.ok(look.iconWidth < 30, `icon ligature drawn as one glyph (width ${look.iconWidth})`);
      const files = responses.filter((r) => !r.url.includes("tarsio-events"));
      assert.ok(files.some((r) => r.url.endsWith("/static/css/main.css")));
      assert.ok(files.some((r) => r.url.endsWith("/static/js/main.js")));
      assert.ok(files.filter((r) => r.url.endsWith(".ttf")).length >= 3, JSON.stringify(files));
      for (const r of files) assert.equal(r.contentType, undefined, r.url);

      await page.screenshot({ path: path.join(ARTIFACTS, "control-page.png"), fullPage: true });
    },
  );
});

test("a record that cannot be read leaves the page as it was and shows why", async () => {
  await withPage(
    () => {},
    async (page, server) => {
      await page.goto(server.url);
      await page.locator(".cell-gain").getByText("2.5 dB").waitFor(WAIT);
      server.broadcast(JSON.stringify({ ...server.state, recording_framerate: "Fps3", gain: { ...server.state.gain, current: 9 } }));
      await page.getByRole("alert").getByText("Could not parse FrameRate").waitFor(WAIT);
      assert.equal(await text(page, ".cell-gain .ranged-current"), "2.5 dB");
    },
  );
});

test("Record FMF asks the server and the switch follows the server", async () => {
  await withPage(
    (s) => (s.applyCommands = false),
    async (page, server) => {
      await page.goto(server.url);
      const sw = page.getByRole("switch", { name: "Record FMF" });
      await page.getByText("2.5 dB").waitFor(WAIT);
      await sw.click();
      await waitUntil(() => server.callbacks.length === 1);
      assert.deepEqual(server.callbacks[0].args, { SetIsRecording: true });
      assert.equal(server.callbacks[0].name, "to_camera");
      assert.equal(server.callbacks[0].contentType, "application/json");
      assert.equal(await sw.getAttribute("aria-checked"), "false", "no change before the server reports one");
      assert.equal(await page.locator(".progress.running").count(), 0);

      server.apply(server.callbacks[0].args);
      await page.locator(".switch[aria-checked=true]", { hasText: "Record FMF" }).waitFor(WAIT);
      await page.locator(".progress.running").waitFor(WAIT);
      await page.screenshot({ path: path.join(ARTIFACTS, "control-page-recording.png") });
      await sw.click();
      await waitUntil(() => server.callbacks.length === 2);
      assert.deepEqual(server.callbacks[1].args, { SetIsRecording: false });

      // the other controls post their commands too
      await page.locator(".cell-gain label", { hasText: "Once" }).click();
      await page.getByLabel("Gain", { exact: true }).fill("4.5");
      const template = page.getByLabel("Filename template");
      await template.click();
      await template.press("Home");
      await template.pressSequentially("x/");
      assert.equal(await template.inputValue(), "x/movie%Y%m%d_%H%M%S.fmf", "typing keeps its place");
      await page.getByRole("button", { name: /Reset background/ }).click();
      await waitUntil(() => server.callbacks.length === 6);
      assert.deepEqual(
        server.callbacks.slice(2).map((c) => [c.name, c.args]),
        [
          ["to_camera", { SetGainAuto: "Once" }],
          ["to_camera", { SetGain: 4.5 }],
          ["to_camera", { SetFormatStr: "x/movie%Y%m%d_%H%M%S.fmf" }],
          ["reset_background", null],
        ],
      );
    },
  );
});

test("a number field left untouched sends nothing; a typed one sends its number when left", async () => {
  await withPage(
    (s) => (s.applyCommands = false),
    async (page, server) => {
      await page.goto(server.url);
      await page.locator(".cell-gain").getByText("2.5 dB").waitFor(WAIT);
      const gain = page.getByLabel("Gain", { exact: true });
      const exposure = page.getByLabel("Exposure time", { exact: true });
      const elsewhere = page.locator(".live-view-row");
      const reset = page.getByRole("button", { name: /Reset background/ });
      // Each round ends with "Reset background", whose callback marks that
      // everything the round sent has arrived.
      const round = async (steps: () => Promise<void>): Promise<unknown[]> => {
        const before = server.callbacks.length;
        await steps();
        await reset.click();
        await waitUntil(() => server.callbacks.slice(before).some((c) => c.name === "reset_background"));
        return server.callbacks.slice(before, -1).map((c) => c.args);
      };

      // into a field and out again, by mouse and by keyboard: nothing is sent
      assert.deepEqual(
        await round(async () => {
          await gain.click();
          await elsewhere.click({ position: { x: 2, y: 2 } });
          await exposure.click();
          await exposure.press("Tab");
          await gain.focus();
          await exposure.focus();
          await exposure.blur();
        }),
        [],
      );
      assert.equal(await gain.inputValue(), "1");
      assert.equal(await exposure.inputValue(), "1");

      // a typed number is sent once, when the field is left
      assert.deepEqual(
        await round(async () => {
          await gain.click();
          await gain.press("Control+A");
          await gain.pressSequentially("3.5");
          await elsewhere.click({ position: { x: 2, y: 2 } });
          await exposure.click();
          await exposure.press("Control+A");
          await exposure.pressSequentially("2000");
          await exposure.press("Tab");
        }),
        [{ SetGain: 3.5 }, { SetExposureTime: 2000 }],
      );

      // back in and out without typing: nothing; a typed number is sent even
      // when it is the one the field already showed
      assert.deepEqual(
        await round(async () => {
          await gain.click();
          await elsewhere.click({ position: { x: 2, y: 2 } });
          await exposure.click();
          await exposure.press("Control+A");
          await exposure.pressSequentially("2000");
          await exposure.blur();
        }),
        [{ SetExposureTime: 2000 }],
      );
    },
  );
});

test("'not connected' shows while the server is away and goes when it is back", async () => {
  await withPage(
    () => {},
    async (page, server) => {
      await page.goto(server.url);
      await page.locator(".chip-open").waitFor(WAIT);
      assert.equal(await page.getByText("not connected").count(), 0);
      await server.stop();
      await page.getByText("not connected").waitFor(WAIT);
      await page.screenshot({ path: path.join(ARTIFACTS, "control-page-not-connected.png") });
      await server.start();
      await page.getByText("not connected").waitFor({ state: "detached", timeout: 60_000 });
    },
  );
});

async function waitUntil(condition: () => boolean, timeout = 30_000): Promise<void> {
  const end = Date.now() + timeout;
  while (!condition()) {
    if (Date.now() > end) throw new Error("condition not met in time");
    await new Promise((r) => setTimeout(r, 20));
  }
}

/**
 * For the frames sent after `since`: the time from each one to the one two
 * later. With acknowledgements paced at r per second the page asks for two
 * frames per 1000 / r ms at most, whatever the latency.
 */
function spansOfTwo(server: TestServer, since: number): number[] {
  const times = server.sentFrames.filter((f) => f.at >= since).map((f) => f.at);
  return times.slice(2).map((t, i) => t - times[i]);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function setSlider(page: Page, value: number): Promise<void> {
  await page.locator("input[type=range]").evaluate((el: HTMLInputElement, v: number) => {
    el.value = String(v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, value);
}

test("live page: frames advance, acknowledgements echo them, the region is drawn, the slider sets the pace", async () => {
  const jpeg = await sceneJpeg();
  await withPage(
    (s) => {
      s.state = { ...s.state, image_width: 640, image_height: 480 };
      s.frames = {
        dataUrl: jpeg,
        points: (fno) => [[180, 200], [420 + (fno % 20), 300], [300, 120]],
        validDisplay: { Circle: { center_x: 320, center_y: 240, radius: 200 } },
      };
    },
    async (page, server) => {
      await page.goto(server.url + "#live-view");
      await page.getByText("Live preview").waitFor(WAIT);
      const frameText = page.locator("#firehose-text");
      await frameText.filter({ hasText: /^frame: \d+$/ }).waitFor(WAIT);
      const first = Number((await frameText.innerText()).slice(7));
      await page.waitForFunction((n) => Number(document.getElementById("firehose-text")!.textContent!.slice(7)) > n, first, WAIT);
      assert.equal(await text(page, "#camname-text"), "Emulated-Mono8 (emu-0)");
      assert.equal(await page.locator("#firehose-canvas").getAttribute("width"), "640");

      // every acknowledgement names a frame that was sent, with its ts unchanged
      await waitUntil(() => server.callbacks.filter((c) => c.name === "firehose_callback").length >= 3);
      for (const ack of server.callbacks.filter((c) => c.name === "firehose_callback")) {
        assert.equal(ack.contentType, "application/json;charset=UTF-8");
        assert.deepEqual(Object.keys(ack.args), ["fno", "ts", "ck", "name"]);
        const sent = server.sentFrames.find((f) => f.fno === ack.args.fno && f.ck === ack.args.ck);
        assert.ok(sent, JSON.stringify(ack.args));
        assert.equal(ack.args.ts, sent.ts);
        assert.match(ack.args.ts, /\.\d{9}Z$/);
        assert.equal(ack.args.name, null);
      }

      // the circular region and the points are drawn in the overlay colour
      const pixel = (x: number, y: number) =>
        page.evaluate(([px, py]) => {
          const c = document.getElementById("firehose-canvas") as HTMLCanvasElement;
          return Array.from((c.getContext("2d") as CanvasRenderingContext2D).getImageData(px, py, 1, 1).data);
        }, [x, y]);
      const isOverlay = ([r, g, b]: number[]) => g > 220 && r > 100 && r < 160 && b > 100 && b < 160;
      assert.ok(isOverlay(await pixel(520, 240)), "circle outline at its right edge: " + (await pixel(520, 240)));
      assert.ok(isOverlay(await pixel(180, 200)), "ring at a point");
      assert.ok(!isOverlay(await pixel(320, 240)), "centre stays the picture");
      await page.screenshot({ path: path.join(ARTIFACTS, "live-page.png"), fullPage: true });

      // mouse read-out in canvas pixels
      const box = (await page.locator("#firehose-canvas").boundingBox())!;
      await page.mouse.move(box.x + box.width / 4, box.y + box.height / 2);
      await page.locator("#mousepos-text", { hasText: "mouse: 160,240" }).waitFor(WAIT);
      await page.getByRole("switch", { name: "Rotate image 180 deg" }).click();
      await page.locator("#firehose-canvas.rotate-180").waitFor(WAIT);
      await page.mouse.move(box.x + box.width / 4, box.y + box.height / 4);
      await page.locator("#mousepos-text", { hasText: "mouse: 480,360" }).waitFor(WAIT);

      // at one per second the page holds back so two frames take a second
      await setSlider(page, 10);
      await page.getByText("update rate: 1 frames per second").waitFor(WAIT);
      let since = Date.now() + 300;
      await waitUntil(() => spansOfTwo(server, since).length >= 3);
      const slow = spansOfTwo(server, since);
      assert.ok(slow.every((span) => span >= 950), "spans at one per second: " + slow);

      // no holding back at the slider's top
      await setSlider(page, 101);
      await page.getByText("update rate: maximum").waitFor(WAIT);
      since = Date.now() + 300;
      await waitUntil(() => spansOfTwo(server, since).length >= 10);
      const fast = spansOfTwo(server, since);
      assert.ok(median(fast) < 500, "spans at maximum: " + fast);
    },
  );
});

test("a frame whose region is Everything gets only the points", async () => {
  const jpeg = await sceneJpeg();
  await withPage(
    (s) => (s.frames = { dataUrl: jpeg, points: () => [[100, 100]], validDisplay: "Everything" }),
    async (page, server) => {
      await page.goto(server.url + "#live-view");
      await page.locator("#firehose-text").filter({ hasText: /^frame: \d+$/ }).waitFor(WAIT);
      const data = await page.evaluate(() => {
        const c = document.getElementById("firehose-canvas") as HTMLCanvasElement;
        const g = c.getContext("2d") as CanvasRenderingContext2D;
        return [Array.from(g.getImageData(100, 100, 1, 1).data), Array.from(g.getImageData(520, 240, 1, 1).data)];
      });
      assert.ok(data[0][1] > 220, "point ring drawn: " + data[0]);
      assert.ok(data[1][1] < 150, "no region outline: " + data[1]);
    },
  );
});

test("Show Live View opens the preview window, and a second press reuses it", async () => {
  await withPage(
    () => {},
    async (page, server, context) => {
      await page.goto(server.url);
      await page.getByText("Show Live View (99.5 fps)").waitFor(WAIT);
      const [popup] = await Promise.all([context.waitForEvent("page"), page.getByRole("button", { name: /Show Live View/ }).click()]);
      await popup.waitForLoadState();
      assert.equal(popup.url(), server.url + "#live-view");
      assert.equal(await popup.evaluate(() => window.name), "Tarsio_Live_Preview");
      await popup.getByText("Live preview").waitFor(WAIT);
      await page.getByRole("button", { name: /Show Live View/ }).click();
      await new Promise((r) => setTimeout(r, 500));
      assert.equal(context.pages().length, 2);
    },
  );
});

test("without EventSource the page says so and does nothing else", async () => {
  await withPage(
    () => {},
    async (page, server) => {
      await page.addInitScript(() => {
        delete (window as { EventSource?: unknown }).EventSource;
      });
      await page.goto(server.url);
      await page.getByRole("heading", { name: "EventSource not supported in this browser" }).waitFor(WAIT);
      assert.equal(await page.getByRole("link").count(), 2);
      assert.equal(await page.locator(".app-bar").count(), 0);
    },
  );
});
