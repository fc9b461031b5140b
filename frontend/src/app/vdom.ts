// A very small virtual DOM: views are plain trees built by `h`, and `patch`
// changes the live document only where the tree changed. Nodes are matched
// by position, so views keep conditional parts in fixed slots.

import { showNumber } from "./format";

export type Props = Record<string, unknown>;

export interface VNode {
  tag: string; // "#text" for text nodes
  props: Props;
  children: VNode[];
  text: string;
}

export type Child = VNode | string | number | null | undefined | false | Child[];

function addChildren(out: VNode[], children: Child[]): void {
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    if (Array.isArray(c)) addChildren(out, c);
    else if (typeof c === "object") out.push(c);
    else out.push({ tag: "#text", props: {}, children: [], text: String(c) });
  }
}

export function h(tag: string, props: Props | null = null, ...children: Child[]): VNode {
  const kids: VNode[] = [];
  addChildren(kids, children);
  return { tag, props: props ?? {}, children: kids, text: "" };
}

/** Concatenated text of a tree, in document order (for tests and titles). */
export function textContent(node: VNode): string {
  return node.tag === "#text" ? node.text : node.children.map(textContent).join("");
}

type Dynamic = Record<string, unknown>;

function setProp(el: HTMLElement, key: string, value: unknown, old: unknown): void {
  const dyn = el as unknown as Dynamic;
  if (key.startsWith("on")) {
    dyn[key] = typeof value === "function" ? value : null;
  } else if (key === "checked") {
    // Always follow the model: a click must not leave a local guess showing.
    if (dyn.checked !== Boolean(value)) dyn.checked = Boolean(value);
  } else if (key === "value") {
    // Only when the view's value changed and the field does not already
    // hold it, so text being typed (and its caret) is left alone.
    const text = value === undefined || value === null ? "" : String(value);
    if (value !== old && dyn.value !== text) dyn.value = text;
  } else if (key === "numberValue") {
    // A number field is rewritten only when the model's number changed and
    // the field does not already read as that number ("2.50" stays).
    if (value !== old && Number(dyn.value) !== value) dyn.value = showNumber(value as number);
  } else if (value === false || value === null || value === undefined) {
    el.removeAttribute(key);
  } else if (value === true) {
    el.setAttribute(key, "");
  } else if (value !== old || !el.hasAttribute(key)) {
    el.setAttribute(key, String(value));
  }
}

function create(node: VNode): Node {
  if (node.tag === "#text") return document.createTextNode(node.text);
  const el = document.createElement(node.tag);
  for (const key of Object.keys(node.props)) setProp(el, key, node.props[key], undefined);
  for (const child of node.children) el.appendChild(create(child));
  return el;
}

function patchNode(parent: Node, dom: Node, prev: VNode, next: VNode): void {
  if (prev.tag !== next.tag) {
    parent.replaceChild(create(next), dom);
    return;
  }
  if (next.tag === "#text") {
    if (prev.text !== next.text) dom.nodeValue = next.text;
    return;
  }
  const el = dom as HTMLElement;
  for (const key of Object.keys(prev.props)) {
    if (!(key in next.props)) setProp(el, key, undefined, prev.props[key]);
  }
  for (const key of Object.keys(next.props)) setProp(el, key, next.props[key], prev.props[key]);
  patchChildren(el, prev.children, next.children);
}

function patchChildren(el: HTMLElement, prev: VNode[], next: VNode[]): void {
  const kids = Array.from(el.childNodes);
  const common = Math.min(prev.length, next.length);
  for (let i = 0; i < common; i++) patchNode(el, kids[i], prev[i], next[i]);
  for (let i = common; i < next.length; i++) el.appendChild(create(next[i]));
  for (let i = prev.length - 1; i >= common; i--) el.removeChild(kids[i]);
}

/** Makes `container`'s content match `next`, given the tree rendered last. */
export function patch(container: HTMLElement, prev: VNode | null, next: VNode): void {
  if (prev === null) {
    container.replaceChildren(create(next));
  } else {
    patchNode(container, container.firstChild as Node, prev, next);
  }
}
