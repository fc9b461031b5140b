// Live frames: what a frame event carries, the marks drawn over the picture,
// the acknowledgement that asks for the next one, and the mouse read-out.

export type ValidDisplay =
  | null
  | "Everything"
  | { Circle: { center_x: number; center_y: number; radius: number } };

export interface FrameEvent {
  firehose_frame_data_url?: string;
  found_points: [number, number][];
  valid_display: ValidDisplay;
  fno: number;
  ts: string;
  ck: number;
  name: string | null;
}

/** The part of a 2D canvas context that the overlay needs. */
export interface StrokeTarget {
  strokeStyle: string | CanvasGradient | CanvasPattern;
  lineWidth: number;
  beginPath(): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number): void;
  stroke(): void;
}

export const OVERLAY_COLOUR = "#7FFF7f";
const POINT_RADIUS = 5;

function strokeCircle(ctx: StrokeTarget, x: number, y: number, radius: number): void {
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.stroke();
}

/** Rings around the found points and the outline of a circular valid region. */
export function drawOverlay(ctx: StrokeTarget, frame: FrameEvent): void {
  ctx.strokeStyle = OVERLAY_COLOUR;
  ctx.lineWidth = 10;
  for (const point of frame.found_points ?? []) {
    if (Array.isArray(point) && point.length >= 2) strokeCircle(ctx, point[0], point[1], POINT_RADIUS);
  }
  const region = frame.valid_display;
  if (typeof region === "object" && region !== null && "Circle" in region) {
    const c = region.Circle;
    strokeCircle(ctx, c.center_x, c.center_y, c.radius);
  }
}

/** The body that acknowledges a frame: its identifying values, unchanged. */
export function ackBody(frame: FrameEvent): string {
  return JSON.stringify({
    name: "firehose_callback",
    args: { fno: frame.fno, ts: frame.ts, ck: frame.ck, name: frame.name === undefined ? null : frame.name },
  });
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Canvas pixel under the mouse, mirrored when the picture is turned. */
export function mouseText(
  clientX: number,
  clientY: number,
  shown: Rect,
  canvasWidth: number,
  canvasHeight: number,
  rotated: boolean,
): string {
  let x = ((clientX - shown.left) * canvasWidth) / shown.width;
  let y = ((clientY - shown.top) * canvasHeight) / shown.height;
  if (rotated) {
    x = canvasWidth - x;
    y = canvasHeight - y;
  }
  return "mouse: " + Math.round(x) + "," + Math.round(y);
}

/** The page address opened in the live-preview window. */
export function liveViewUrl(href: string): string {
  const hash = href.indexOf("#");
  return (hash < 0 ? href : href.slice(0, hash)) + "#live-view";
}
