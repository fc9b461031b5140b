import assert from "node:assert/strict";
import { test } from "node:test";
import { ackBody, drawOverlay, FrameEvent, liveViewUrl, mouseText, StrokeTarget } from "../../src/app/frame";

class RecordingContext implements StrokeTarget {
  strokeStyle: StrokeTarget["strokeStyle"] = "#000";
  lineWidth = 1;
  strokes: { x: number; y: number; r: number; style: unknown; width: number }[] = [];
  private path: { x: number; y: number; r: number } | null = null;
  beginPath(): void {
    this.path = null;
  }
  arc(x: number, y: number, r: number, start: number, end: number): void {
    assert.equal(start, 0);
    assert.equal(end, 2 * Math.PI);
    this.path = { x, y, r };
  }
  stroke(): void {
    assert.ok(this.path);
    this.strokes.push({ ...this.path, style: this.strokeStyle, width: this.lineWidth });
  }
}

function frame(change: Partial<FrameEvent>): FrameEvent {
  return {
    firehose_frame_data_url: "data:image/jpeg;base64,",
    found_points: [],
    valid_display: null,
    fno: 7,
    ts: "2024-05-01T12:00:00.123456789Z",
    ck: 3,
    name: null,
    ...change,
  };
}

test("points get rings of radius 5 and a circular region its outline", () => {
  const regions: [FrameEvent["valid_display"], number][] = [
    [null, 0],
    ["Everything", 0],
    [{ Circle: { center_x: 320, center_y: 240, radius: 200 } }, 1],
  ];
  for (const [region, extra] of regions) {
    const ctx = new RecordingContext();
    drawOverlay(ctx, frame({ found_points: [[12, 0], [100, 50]], valid_display: region }));
    const expected = [
      { x: 12, y: 0, r: 5, style: "#7FFF7f", width: 10 },
      { x: 100, y: 50, r: 5, style: "#7FFF7f", width: 10 },
    ];
    if (extra) expected.push({ x: 320, y: 240, r: 200, style: "#7FFF7f", width: 10 });
    assert.deepEqual(ctx.strokes, expected, JSON.stringify(region));
  }
});

test("the acknowledgement echoes the frame's values unchanged", () => {
  const body = ackBody(frame({ fno: 123456, ck: 42, ts: "2024-05-01T12:00:00.000000001Z" }));
  assert.equal(body, '{"name":"firehose_callback","args":{"fno":123456,"ts":"2024-05-01T12:00:00.000000001Z","ck":42,"name":null}}');
  assert.equal(JSON.parse(ackBody(frame({ name: "cam1" }))).args.name, "cam1");
  const noName = frame({});
  delete (noName as Partial<FrameEvent>).name;
  assert.equal(JSON.parse(ackBody(noName)).args.name, null);
});

test("the mouse read-out scales to canvas pixels and mirrors a turned picture", () => {
  const shown = { left: 10, top: 20, width: 320, height: 240 };
  assert.equal(mouseText(10, 20, shown, 640, 480, false), "mouse: 0,0");
  assert.equal(mouseText(170, 140, shown, 640, 480, false), "mouse: 320,240");
  assert.equal(mouseText(11.3, 20.2, shown, 640, 480, false), "mouse: 3,0");
  assert.equal(mouseText(10, 20, shown, 640, 480, true), "mouse: 640,480");
  assert.equal(mouseText(330, 260, shown, 640, 480, true), "mouse: 0,0");
});

test("the live-preview address is the page address with its own fragment", () => {
  assert.equal(liveViewUrl("http://127.0.0.1:3440/"), "http://127.0.0.1:3440/#live-view");
  assert.equal(liveViewUrl("http://127.0.0.1:3440/#x"), "http://127.0.0.1:3440/#live-view");
  assert.equal(liveViewUrl("http://h/index.html?v=2"), "http://h/index.html?v=2#live-view");
});
