// Glue between the browser and the view-and-update program: the event
// stream, the canvas, the acknowledgements, the mouse read-out and the
// live-preview window.

import { decodeSharedState } from "./decode";
import { ackBody, drawOverlay, FrameEvent, liveViewUrl, mouseText } from "./frame";
import { AckPacer } from "./pacing";
import { initialModel, isLivePreviewHash, Model } from "./state";
import { Cmd, Msg, readyStateMsg, update } from "./update";
import { patch, VNode } from "./vdom";
import { view } from "./view";

const CANVAS_ID = "firehose-canvas";

function showUnsupported(root: HTMLElement): void {
  root.innerHTML =
    "<div class='unsupported'><h2>EventSource not supported in this browser</h2>" +
    "<p>This page needs server-sent events, described in the " +
    "<a href='https://html.spec.whatwg.org/multipage/server-sent-events.html'>HTML standard</a>; " +
    "see the <a href='https://caniuse.com/eventsource'>table of browser support</a>.</p></div>";
}

function postCallback(name: string, args: unknown): Promise<void> {
  return fetch("callback", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, args }),
  })
    .then((reply) => reply.json())
    .then(
      () => undefined,
      () => undefined,
    );
}

function start(): void {
  const root = document.getElementById("root") as HTMLElement;
  if (typeof EventSource === "undefined") {
    showUnsupported(root);
    return;
  }

  const isLive = isLivePreviewHash(window.location.hash);
  document.body.classList.add(isLive ? "mode-live" : "mode-control");
  const pacer = new AckPacer();
  let model: Model = initialModel(isLive);
  let tree: VNode | null = null;
  let liveWindow: Window | null = null;

  const render = (): void => {
    const next = view(model, dispatch);
    patch(root, tree, next);
    tree = next;
  };

  const run = (cmd: Cmd): void => {
    switch (cmd.kind) {
      case "callback":
        void postCallback(cmd.name, cmd.args).then(() => dispatch({ kind: "CallbackDone" }));
        break;
      case "show_live_view":
        // The same window name reuses the window a previous press opened.
        liveWindow = window.open(liveViewUrl(window.location.href), "Tarsio_Live_Preview", "resizable=yes,scrollbars=yes");
        liveWindow?.focus();
        break;
      case "set_max_framerate":
        pacer.maxRate = cmd.rate;
        break;
    }
  };

  function dispatch(msg: Msg): void {
    const [next, cmds] = update(model, msg);
    const changed = next !== model;
    model = next;
    if (changed) render();
    cmds.forEach(run);
  }

  render();

  const source = new EventSource("tarsio-events");
  const onReadyState = (): void => dispatch(readyStateMsg(source.readyState));
  source.addEventListener("open", onReadyState);
  source.addEventListener("error", onReadyState);

  source.addEventListener("pavo_backend", (event) => {
    const text = (event as MessageEvent<string>).data;
    try {
      const name = (JSON.parse(text) as { camera_name?: unknown }).camera_name;
      if (typeof name === "string") document.title = name;
    } catch {
      // the decoder below reports it
    }
    const result = decodeSharedState(text);
    dispatch(result.ok ? { kind: "NewServerState", state: result.state } : { kind: "FailedDecode", error: result.error });
  });

  source.addEventListener("http-video-streaming", (event) => {
    if (!isLive) return;
    let frame: FrameEvent;
    try {
      frame = JSON.parse((event as MessageEvent<string>).data) as FrameEvent;
    } catch (e) {
      console.error("unreadable frame event", e);
      return;
    }
    if (typeof frame.firehose_frame_data_url === "string") drawFrame(frame);
  });

  const acknowledge = (frame: FrameEvent): void => {
    const body = ackBody(frame);
    const send = (): void => {
      void fetch("callback", {
        method: "POST",
        headers: { "Content-Type": "application/json;charset=UTF-8" },
        body,
      }).catch(() => undefined);
    };
    const delay = pacer.delayAfterDraw(Date.now());
    if (delay > 0) window.setTimeout(send, delay);
    else send();
  };

  const showFrameNumber = (frame: FrameEvent): void => {
    const label = document.getElementById("firehose-text");
    if (label) label.textContent = "frame: " + frame.fno;
  };

  function drawFrame(frame: FrameEvent): void {
    const picture = new Image();
    picture.onload = () => {
      const canvas = document.getElementById(CANVAS_ID) as HTMLCanvasElement | null;
      const ctx = canvas?.getContext("2d");
      if (ctx) {
        ctx.drawImage(picture, 0, 0);
        drawOverlay(ctx, frame);
      }
      showFrameNumber(frame);
      acknowledge(frame);
    };
    // A picture that cannot be shown is still acknowledged, or the server
    // would never send this window another one.
    picture.onerror = () => {
      console.error("could not load frame", frame.fno);
      showFrameNumber(frame);
      acknowledge(frame);
    };
    picture.src = frame.firehose_frame_data_url as string;
  }

  if (isLive) {
    document.addEventListener("mousemove", (event) => {
      const canvas = event.target as HTMLElement;
      if (!(canvas instanceof HTMLCanvasElement) || canvas.id !== CANVAS_ID) return;
      const label = document.getElementById("mousepos-text");
      if (!label) return;
      label.textContent = mouseText(
        event.clientX,
        event.clientY,
        canvas.getBoundingClientRect(),
        canvas.width,
        canvas.height,
        canvas.classList.contains("rotate-180"),
      );
    });
  }
}

start();
