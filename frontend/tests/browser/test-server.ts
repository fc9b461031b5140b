// A stand-in for the camera server's HTTP side, enough for the page: the
// built files without Content-Type, the event stream with state and frame
// events, and the callbacks. Loopback only.

import { readFile } from "node:fs/promises";
import * as http from "node:http";
import type { AddressInfo, Socket } from "node:net";
import * as path from "node:path";

export interface Callback {
  name: string;
  args: any;
  contentType: string | undefined;
  at: number;
}

export interface SentFrame {
  ck: number;
  fno: number;
  ts: string;
  at: number;
}

interface Stream {
  res: http.ServerResponse;
  path: string;
  ready: boolean;
  stateSent: boolean;
}

export interface FrameSource {
  dataUrl: string;
  points: (fno: number) => [number, number][];
  validDisplay: unknown;
}

export class TestServer {
  state: Record<string, any>;
  readonly callbacks: Callback[] = [];
  readonly sentFrames: SentFrame[] = [];
  readonly fileResponses: { path: string; contentType: string | undefined }[] = [];
  /** Apply "to_camera" switch commands to the state (as the program does). */
  applyCommands = true;
  /** Keep new streams waiting for their first state until `releaseState`. */
  holdState = false;
  frames: FrameSource | null = null;

  private server: http.Server | null = null;
  private sockets = new Set<Socket>();
  private streams = new Map<number, Stream>();
  private nextId = 0;
  private fno = 0;
  private ticker: NodeJS.Timeout | null = null;
  private port = 0;

  constructor(
    private readonly distDir: string,
    initialState: Record<string, any>,
  ) {
    this.state = initialState;
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}/`;
  }

  async start(): Promise<void> {
    const server = http.createServer((req, res) => void this.handle(req, res));
    server.on("connection", (socket) => {
      this.sockets.add(socket);
      socket.on("close", () => this.sockets.delete(socket));
    });
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(this.port, "127.0.0.1", () => resolve());
    });
    this.port = (server.address() as AddressInfo).port;
    this.server = server;
    this.ticker = setInterval(() => this.tick(), 20);
  }

  /** Ends every connection and stops listening, as a stopped program would. */
  async stop(): Promise<void> {
    if (this.ticker) clearInterval(this.ticker);
    this.ticker = null;
    const server = this.server;
    this.server = null;
    this.streams.clear();
    for (const socket of this.sockets) socket.destroy();
    if (server) await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  setState(change: Record<string, any>): void {
    this.state = { ...this.state, ...change };
    this.broadcast(JSON.stringify(this.state));
  }

  /** Sends a state event with the given text, valid or not. */
  broadcast(text: string): void {
    for (const stream of this.streams.values()) {
      if (stream.stateSent) stream.res.write(`event: pavo_backend\ndata: ${text}\n\n`);
    }
  }

  releaseState(): void {
    this.holdState = false;
    for (const stream of this.streams.values()) this.sendFirstState(stream);
  }

  private sendFirstState(stream: Stream): void {
    if (stream.stateSent) return;
    stream.stateSent = true;
    stream.res.write(`event: pavo_backend\ndata: ${JSON.stringify(this.state)}\n\n`);
  }

  /** RFC 3339 with nanoseconds, like the program's send time. */
  private timestamp(fno: number): string {
    const iso = new Date().toISOString(); // ...sss Z
    return iso.slice(0, -1) + String((fno * 7919) % 1000000).padStart(6, "0") + "Z";
  }

  private tick(): void {
    const source = this.frames;
    if (!source) return;
    const fno = this.fno++;
    for (const [ck, stream] of this.streams) {
      if (!stream.ready || !stream.stateSent) continue;
      const ts = this.timestamp(fno);
      const event = {
        firehose_frame_data_url: source.dataUrl,
        found_points: source.points(fno),
        valid_display: source.validDisplay,
        fno,
        ts,
        ck,
        name: null,
      };
      stream.res.write(`event: http-video-streaming\ndata: ${JSON.stringify(event)}\n\n`);
      stream.ready = false;
      this.sentFrames.push({ ck, fno, ts, at: Date.now() });
    }
  }

  private async handle(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const urlPath = new URL(req.url ?? "/", "http://x").pathname;
    if (req.method === "POST" && urlPath === "/callback") return this.callback(req, res);
    if (req.method !== "GET") return this.empty(res, 404);
    if (urlPath.startsWith("/tarsio-events")) return this.eventStream(urlPath, res);
    const file = urlPath === "/" ? "/index.html" : urlPath;
    if (file.split("/").includes("..")) return this.empty(res, 404);
    let body: Buffer;
    try {
      body = await readFile(path.join(this.distDir, file));
    } catch {
      return this.empty(res, 404);
    }
    // Like the program: a length, and deliberately no Content-Type.
    res.sendDate = false;
    res.writeHead(200, { "Content-Length": body.length });
    res.end(body);
    this.fileResponses.push({ path: file, contentType: res.getHeader("content-type") as string | undefined });
  }

  private eventStream(urlPath: string, res: http.ServerResponse): void {
    const ck = this.nextId++;
    res.writeHead(200, { "Content-Type": "text/event-stream" });
    res.flushHeaders();
    const stream: Stream = { res, path: urlPath, ready: true, stateSent: false };
    this.streams.set(ck, stream);
    res.on("close", () => this.streams.delete(ck));
    if (!this.holdState) this.sendFirstState(stream);
  }

  private async callback(req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
    const chunks: Buffer[] = [];
    for await (const chunk of req) chunks.push(chunk as Buffer);
    let parsed: { name: string; args: any };
    try {
      parsed = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    } catch {
      return this.empty(res, 400);
    }
    this.callbacks.push({ ...parsed, contentType: req.headers["content-type"], at: Date.now() });
    if (parsed.name === "firehose_callback") {
      const stream = this.streams.get(parsed.args?.ck);
      if (stream) stream.ready = true;
    } else if (parsed.name === "to_camera" && this.applyCommands) {
      this.apply(parsed.args);
    }
    res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
    res.end();
  }

  /** The effect of the switch commands on the record. */
  apply(args: Record<string, unknown>): void {
    const fields: Record<string, string> = {
      SetIsRecording: "is_recording",
      CamArgSetIsTracking: "is_tracking",
      SetIsSavingTracking: "is_saving_tracking",
    };
    for (const [command, field] of Object.entries(fields)) {
      if (command in args) this.setState({ [field]: args[command] });
    }
  }

  private empty(res: http.ServerResponse, status: number): void {
    res.writeHead(status, { "Content-Length": 0 });
    res.end();
  }
}
