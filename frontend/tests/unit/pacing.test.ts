import assert from "node:assert/strict";
import { test } from "node:test";
import { AckPacer } from "../../src/app/pacing";

/**
 * Plays a live view whose next picture is drawn `network` ms after each
 * acknowledgement; returns the drawing times.
 */
function drawTimes(rate: number, frames: number, network = 1): { draws: number[]; delays: number[] } {
  const pacer = new AckPacer();
  pacer.maxRate = rate;
  const draws: number[] = [];
  const delays: number[] = [];
  let now = 0;
  for (let i = 0; i < frames; i++) {
    draws.push(now);
    const delay = pacer.delayAfterDraw(now);
    delays.push(delay);
    now += Math.max(0, delay) + network;
  }
  return { draws, delays };
}

test("the first picture is acknowledged at once", () => {
  const pacer = new AckPacer();
  assert.equal(pacer.maxRate, 10);
  assert.ok(pacer.delayAfterDraw(5000) < 0);
});

test("at one picture per second pictures come in pairs about a second apart", () => {
  const { draws, delays } = drawTimes(1, 8);
  for (let i = 0; i < draws.length; i += 2) {
    assert.ok(draws[i + 1] - draws[i] <= 2, `pair ${i}: ${draws}`);
    if (i > 0) assert.ok(Math.abs(draws[i] - draws[i - 2] - 1000) <= 2, `spacing ${i}: ${draws}`);
  }
  // delays alternate between none and about one second
  for (let i = 2; i < delays.length; i += 2) {
    assert.ok(delays[i] <= 0, `delay ${i}: ${delays}`);
    assert.ok(Math.abs(delays[i + 1] - 999) <= 2, `delay ${i + 1}: ${delays}`);
  }
});

test("at most ten per second the delay keeps the spacing", () => {
  const pacer = new AckPacer();
  pacer.maxRate = 10;
  pacer.delayAfterDraw(0);
  assert.equal(pacer.delayAfterDraw(30), 70);
  pacer.maxRate = 0.1;
  assert.equal(pacer.delayAfterDraw(40), 30 + 10000 - 40);
});

test("above ten per second nothing is held back", () => {
  const { delays } = drawTimes(10.1, 20, 0);
  assert.ok(delays.every((d) => d === 0), String(delays));
  const pacer = new AckPacer();
  pacer.maxRate = 10.1;
  pacer.delayAfterDraw(100);
  pacer.maxRate = 1;
  assert.ok(pacer.delayAfterDraw(200) < 0, "time of a drawing above the limit is not kept");
});
