// How long to hold back the acknowledgement of a drawn picture, which in
// turn sets how fast the server sends the next one.

export const START_MAX_RATE = 10;

export class AckPacer {
  /** Pictures per second; above 10 there is no holding back at all. */
  maxRate = START_MAX_RATE;
  private previousDraw: number | null = null;

  /** Milliseconds to wait before acknowledging a picture drawn at `now`. */
  delayAfterDraw(now: number): number {
    if (this.maxRate > 10) return 0;
    const previous = this.previousDraw ?? -Infinity;
    this.previousDraw = now;
    return previous + 1000 / this.maxRate - now;
  }
}
