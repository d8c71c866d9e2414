// Runs the real readers of the diagram outputs over files the tests wrote, and prints one line
// per problem (nothing when all is well); exits 1 when a problem was found.
//   node check.mjs mermaid FILE.mmd FILE.labels.json ...   renders with mermaid-cli in Chromium
//   node check.mjs d2 FILE.d2 FILE.expect.json ...          compiles with the d2 WASM compiler
//   node check.mjs page FILE.html FILE.expect.json ...      loads a page in Chromium
//   node check.mjs links FILE.html FILE.expect.json ...     loads a page in Chromium: every link
//                                                           is http(s) or relative, and none of
//                                                           the expectation's texts is shown
// Each expectation file is JSON: {"labels": [...]} for mermaid, {"labels": [...],
// "connections": n} for d2, {"texts": [...], "interactive": bool} for pages.
import fs from "node:fs";
import url from "node:url";
import puppeteer from "puppeteer";

const [mode, ...args] = process.argv.slice(2);
const problems = [];
const pairs = [];
for (let i = 0; i + 1 < args.length; i += 2) {
  pairs.push([args[i], JSON.parse(fs.readFileSync(args[i + 1], "utf8"))]);
}

function launch() {
  // Chromium's sandbox cannot start as root; anyone else keeps it.
  const root = typeof process.getuid === "function" && process.getuid() === 0;
  return puppeteer.launch({
    executablePath: process.env.AW_CHROMIUM || "/usr/bin/chromium",
    args: [...(root ? ["--no-sandbox"] : []), "--disable-gpu", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    headless: true,
  });
}

function missing(file, kind, want, got) {
  for (const w of want) {
    if (!got.includes(w)) {
      problems.push(`${file}: ${kind} ${JSON.stringify(w)} not found in ${JSON.stringify(got.slice(0, 40))}`);
      return;
    }
  }
}

if (mode === "mermaid") {
  const { renderMermaid } = await import("@mermaid-js/mermaid-cli");
  const browser = await launch();
  try {
    for (const [file, expect] of pairs) {
      const text = fs.readFileSync(file, "utf8");
      let svg;
      try {
        ({ data: svg } = await renderMermaid(browser, text, "svg", {
          mermaidConfig: { maxEdges: 1000000, maxTextSize: 100000000 },
        }));
      } catch (e) {
        problems.push(`${file}: mermaid refused it: ${String(e.message || e).split("\n")[0]}`);
        continue;
      }
      const page = await browser.newPage();
      await page.setContent(`<html><body>${Buffer.from(svg).toString("utf8")}</body></html>`);
      const labels = await page.evaluate(() =>
        [...document.querySelectorAll("g.node .nodeLabel, g.cluster .nodeLabel, g.cluster-label .nodeLabel")]
          .map((e) => e.textContent));
      await page.close();
      missing(file, "label", expect.labels.map((l) => l.replace(/\n/g, "")), labels);
    }
  } finally {
    await browser.close();
  }
} else if (mode === "d2") {
  const { D2 } = await import("@terrastruct/d2");
  const d2 = new D2();
  for (const [file, expect] of pairs) {
    const text = fs.readFileSync(file, "utf8");
    let result;
    try {
      result = await d2.compile(text);
    } catch (e) {
      problems.push(`${file}: d2 refused it: ${String(e.message || e).split("\n")[0]}`);
      continue;
    }
    const shapes = result.diagram.shapes.map((s) => s.label);
    missing(file, "shape", expect.labels, shapes);
    const connections = result.diagram.connections.length;
    if (connections !== expect.connections) {
      problems.push(`${file}: ${connections} connections, expected ${expect.connections}`);
    }
  }
  process.exit(problems.length ? (console.log(problems.join("\n")), 1) : 0);
} else if (mode === "page") {
  const browser = await launch();
  try {
    for (const [file, expect] of pairs) {
      const page = await browser.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(`page error: ${e.message}`));
      page.on("console", (m) => {
        if (m.type() === "error") errors.push(`console error: ${m.text()}`);
      });
      await page.goto(url.pathToFileURL(file).href, { waitUntil: "load" });
      const body = await page.evaluate(() => document.body.innerText);
      const titles = await page.evaluate(() =>
        [...document.querySelectorAll("title, [title]")].map((e) => e.textContent || e.getAttribute("title")));
      missing(file, "text", expect.texts, [body, ...titles].join("\n").split("\n"));
      if (expect.interactive) {
        const state = await page.evaluate(() => {
          const node = document.querySelector(".node");
          if (!node) return { noNode: true };
          node.querySelector("polygon, path, ellipse, text").dispatchEvent(
            new MouseEvent("mouseover", { bubbles: true }));
          const title = node.querySelector("title").textContent.trim();
          const current = [...document.querySelectorAll(".current")];
          const edgesOk = [...document.querySelectorAll(".edge")].every((e) => {
            const t = e.querySelector("title").textContent.trim().split(/\s*->\s*/);
            return !t.includes(title) || e.classList.contains("current");
          });
          return { node: node.classList.contains("current"), edgesOk, count: current.length };
        });
        if (state.noNode || !state.node || !state.edgesOk) {
          problems.push(`${file}: hover did not mark the node and its edges: ${JSON.stringify(state)}`);
        }
        await page.keyboard.press("Escape");
        const cleared = await page.evaluate(() => document.querySelectorAll(".current").length);
        if (cleared !== 0) problems.push(`${file}: Escape left ${cleared} marked elements`);
        await page.keyboard.press("F1");
        const shown = await page.evaluate(() => document.getElementById("hints").style.display);
        await page.keyboard.press("F1");
        const hidden = await page.evaluate(() => document.getElementById("hints").style.display);
        if (shown !== "block" || hidden !== "none") {
          problems.push(`${file}: F1 toggled the hints to ${shown} then ${hidden}`);
        }
      }
      for (const e of errors) problems.push(`${file}: ${e}`);
      await page.close();
    }
  } finally {
    await browser.close();
  }
} else if (mode === "links") {
  const browser = await launch();
  try {
    for (const [file, expect] of pairs) {
      const page = await browser.newPage();
      await page.goto(url.pathToFileURL(file).href, { waitUntil: "load" });
      // The page sits in a file: folder, so a relative link resolves to file:.
      const links = await page.evaluate(() =>
        [...document.querySelectorAll("[href], [src], [action], [formaction]")].map((e) => {
          const raw = e.getAttribute("href") ?? e.getAttribute("src") ?? e.getAttribute("action") ??
            e.getAttribute("formaction");
          return { raw, protocol: new URL(raw, document.baseURI).protocol };
        }));
      for (const l of links) {
        if (!["http:", "https:", "file:"].includes(l.protocol)) {
          problems.push(`${file}: a link to ${l.protocol} ${JSON.stringify(l.raw)}`);
        }
      }
      const linked = links.map((l) => l.raw);
      for (const want of expect.links || []) {
        if (!linked.includes(want)) problems.push(`${file}: no link to ${JSON.stringify(want)}`);
      }
      const body = await page.evaluate(() => document.body.innerText);
      for (const t of expect.absent || []) {
        if (body.includes(t)) problems.push(`${file}: the page shows ${JSON.stringify(t)}`);
      }
      for (const t of expect.texts || []) {
        if (!body.includes(t)) problems.push(`${file}: the page does not show ${JSON.stringify(t)}`);
      }
      await page.close();
    }
  } finally {
    await browser.close();
  }
} else {
  problems.push(`unknown mode ${mode}`);
}
if (problems.length) {
  console.log(problems.join("\n"));
  process.exit(1);
}
