// Drives `archwarden serve --lsp` with VS Code's protocol layer, as an editor would: initialise,
// open, change, save, close, code actions and archwarden.explain. The diagnostics must be the
// violations of the same cruise run alone; the exit code 0 after shutdown, 1 without it.
// Usage: node drive.cjs <archwarden> <repository>
"use strict";
const { spawn, spawnSync } = require("node:child_process");
const { deepStrictEqual, strictEqual } = require("node:assert");
const fs = require("node:fs");
const path = require("node:path");
const rpc = require("vscode-languageserver-protocol/node");

const [bin, repo] = process.argv.slice(2);
let failures = 0;
let passes = 0;
function check(name, body) {
  try {
    body();
    passes += 1;
  } catch (error) {
    failures += 1;
    console.error(`FAIL: ${name}: ${error.message}`);
  }
}

function alone(argv) {
  const run = spawnSync(bin, argv, { cwd: repo, encoding: "utf8" });
  return { stdout: run.stdout, stderr: run.stderr, status: run.status };
}

// The diagnostics a cruise run alone implies for one file: its violations that are not ignored,
// on the line of the import.
function expectedDiagnostics(file, options = []) {
  const document = JSON.parse(alone(["cruise", "-T", "json", ...options, "src"]).stdout);
  const out = [];
  for (const v of document.summary.violations) {
    if (v.from !== file || v.rule.severity === "ignore") continue;
    const module = document.modules.find((m) => m.source === v.from);
    const dependency = module?.dependencies.find((d) => d.resolved === v.to);
    const line = dependency?.line ? dependency.line - 1 : 0;
    const hint = v.fix ?? v.comment ?? null;
    out.push({
      range: { start: { line, character: 0 }, end: { line: line + 1, character: 0 } },
      severity: { error: 1, warn: 2, info: 3 }[v.rule.severity],
      code: v.id ?? null,
      source: "archwarden",
      message: hint === null ? v.rule.name : `${v.rule.name}: ${hint}`,
      data: { rule: v.rule.name, to: v.to, fix: hint },
    });
  }
  return out;
}

function start(options = []) {
  const child = spawn(bin, ["serve", "--lsp", ...options], { cwd: repo, stdio: ["pipe", "pipe", "pipe"] });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  let errors = "";
  child.stderr.on("data", (chunk) => { errors += chunk; });
  const connection = rpc.createProtocolConnection(new rpc.StreamMessageReader(child.stdout),
                                                  new rpc.StreamMessageWriter(child.stdin));
  const published = [];
  const shown = [];
  connection.onNotification("textDocument/publishDiagnostics", (p) => published.push(p));
  connection.onNotification("window/showMessage", (p) => shown.push(p));
  connection.listen();
  return { child, exited, connection, published, shown, errors: () => errors };
}

const uri = (file) => "file://" + path.join(repo, file);
const textDocument = (file) => ({ textDocument: { uri: uri(file), languageId: "typescript", version: 1, text: "" } });
// A request answered after everything sent before it: the server handles messages in order.
const settle = (connection) => connection.sendRequest("textDocument/codeAction", { context: {} });

(async () => {
  const server = start();
  const { connection, published, shown } = server;
  const init = await connection.sendRequest("initialize", { processId: null, rootUri: uri(""), capabilities: {} });
  check("initialize", () => deepStrictEqual(init, {
    capabilities: {
      textDocumentSync: { openClose: true, change: 0, save: { includeText: false } },
      codeActionProvider: { codeActionKinds: ["quickfix"] },
      executeCommandProvider: { commands: ["archwarden.explain"] },
    },
    serverInfo: { name: "archwarden", version: "0.1.2" },
  }));
  connection.sendNotification("initialized", {});

  // Open: the saved result's violations of that file.
  connection.sendNotification("textDocument/didOpen", textDocument("src/ui/page.ts"));
  connection.sendNotification("textDocument/didOpen", textDocument("src/ui/widget.ts"));
  await settle(connection);
  const pageDiagnostics = expectedDiagnostics("src/ui/page.ts");
  check("open publishes the cruise's violations", () => {
    strictEqual(pageDiagnostics.length > 0, true);
    deepStrictEqual(published, [
      { uri: uri("src/ui/page.ts"), diagnostics: pageDiagnostics },
      { uri: uri("src/ui/widget.ts"), diagnostics: expectedDiagnostics("src/ui/widget.ts") },
    ]);
  });

  // Change: nothing at all.
  published.length = 0;
  connection.sendNotification("textDocument/didChange", { textDocument: { uri: uri("src/ui/page.ts"), version: 2 }, contentChanges: [] });
  await settle(connection);
  check("change publishes nothing", () => deepStrictEqual(published, []));

  // Code actions: one per own diagnostic; another tool's is skipped.
  const foreign = { range: pageDiagnostics[0].range, source: "eslint", message: "x", data: { rule: "x" } };
  const actions = await connection.sendRequest("textDocument/codeAction", {
    textDocument: { uri: uri("src/ui/page.ts") }, range: pageDiagnostics[0].range,
    context: { diagnostics: [...pageDiagnostics, foreign] },
  });
  check("code actions", () => deepStrictEqual(actions, pageDiagnostics.map((d) => ({
    title: d.data.fix ?? `Explain ${d.data.rule}`,
    kind: "quickfix",
    diagnostics: [d],
    command: { title: `Explain ${d.data.rule}`, command: "archwarden.explain", arguments: [d.data.rule] },
  }))));

  // Explain: explain's own text, shown and answered.
  const rule = pageDiagnostics[0].data.rule;
  const explained = await connection.sendRequest("workspace/executeCommand", { command: "archwarden.explain", arguments: [rule] });
  const explain = alone(["explain", "--", rule]);
  const explainText = explain.status >= 2 ? explain.stderr : explain.stdout;
  check("archwarden.explain", () => {
    strictEqual(explained, explainText);
    deepStrictEqual(shown, [{ type: 3, message: explainText.trimEnd() }]);
  });
  let refused;
  try {
    await connection.sendRequest("workspace/executeCommand", { command: "archwarden.explain", arguments: [] });
  } catch (error) {
    refused = error;
  }
  check("archwarden.explain without a rule", () => {
    strictEqual(refused?.code, -32602);
    strictEqual(refused.message, "archwarden.explain takes the rule's name");
  });

  // Save after an edit that adds a violation: every open document, in URI order, from a new
  // cruise.
  fs.writeFileSync(path.join(repo, "src/ui/widget.ts"), 'import { c } from "../db/conn";\nexport const w = c;\n');
  published.length = 0;
  shown.length = 0;
  connection.sendNotification("textDocument/didSave", { textDocument: { uri: uri("src/ui/widget.ts") } });
  await settle(connection);
  const widgetDiagnostics = expectedDiagnostics("src/ui/widget.ts");
  check("save re-checks the repository", () => {
    strictEqual(widgetDiagnostics.length > 0, true);
    deepStrictEqual(published, [
      { uri: uri("src/ui/page.ts"), diagnostics: expectedDiagnostics("src/ui/page.ts") },
      { uri: uri("src/ui/widget.ts"), diagnostics: widgetDiagnostics },
    ]);
    deepStrictEqual(shown, []);
  });

  // A save whose cruise fails shows the cruise's message and keeps the last diagnostics.
  const configuration = fs.readFileSync(path.join(repo, "archwarden.json"), "utf8");
  fs.writeFileSync(path.join(repo, "archwarden.json"), "{ not json");
  const broken = alone(["cruise", "--cache", "-T", "json", "--no-progress", "--", "src"]);
  published.length = 0;
  connection.sendNotification("textDocument/didSave", { textDocument: { uri: uri("src/ui/widget.ts") } });
  await settle(connection);
  fs.writeFileSync(path.join(repo, "archwarden.json"), configuration);
  check("a failed save shows its message", () => {
    strictEqual(broken.status >= 2, true);
    strictEqual(shown.length, 1);
    strictEqual(shown[0].type, 1);
    strictEqual(shown[0].message.startsWith("archwarden: "), true, shown[0].message);
    deepStrictEqual(published.map((p) => p.diagnostics), [expectedDiagnostics("src/ui/page.ts"), widgetDiagnostics]);
  });

  // The configuration's files are watched: relaxing a rule re-evaluates the next open, without
  // a save, and the diagnostics follow the new severity.
  const relaxed = configuration.replace('"severity": "error", "comment": "the UI', '"severity": "warn", "comment": "the UI');
  fs.writeFileSync(path.join(repo, "archwarden.json"), relaxed);
  published.length = 0;
  connection.sendNotification("textDocument/didOpen", textDocument("src/ui/page.ts"));
  await settle(connection);
  const relaxedDiagnostics = expectedDiagnostics("src/ui/page.ts");
  fs.writeFileSync(path.join(repo, "archwarden.json"), configuration);
  check("a changed configuration file re-evaluates", () => {
    strictEqual(relaxedDiagnostics.every((d) => d.severity === 2), true);
    deepStrictEqual(published, [{ uri: uri("src/ui/page.ts"), diagnostics: relaxedDiagnostics }]);
  });

  // Close clears.
  published.length = 0;
  connection.sendNotification("textDocument/didClose", { textDocument: { uri: uri("src/ui/page.ts") } });
  await settle(connection);
  check("close clears", () => deepStrictEqual(published, [{ uri: uri("src/ui/page.ts"), diagnostics: [] }]));

  const unknown = await connection.sendRequest("textDocument/hover", {}).catch((e) => e);
  check("an unknown request", () => {
    strictEqual(unknown.code, -32601);
    strictEqual(unknown.message, "archwarden serve --lsp does not answer textDocument/hover");
  });

  const down = await connection.sendRequest("shutdown");
  check("shutdown answers null", () => strictEqual(down, null));
  connection.sendNotification("exit");
  const code = await server.exited;
  check("exit after shutdown is 0", () => strictEqual(code, 0));
  check("nothing on standard error", () => strictEqual(server.errors(), ""));
  connection.dispose();

  // Without shutdown: 1.
  const second = start();
  await second.connection.sendRequest("initialize", { processId: null, rootUri: null, capabilities: {} });
  second.child.stdin.end();
  const secondCode = await second.exited;
  check("end of input without shutdown is 1", () => strictEqual(secondCode, 1));
  second.connection.dispose();

  // Started on another configuration file: the diagnostics and explain follow it.
  const configuration2 = fs.readFileSync(path.join(repo, "archwarden.json"), "utf8")
    .replace('"severity": "error", "comment": "the UI', '"severity": "info", "comment": "the UI');
  fs.writeFileSync(path.join(repo, "relaxed.json"), configuration2);
  const third = start(["--config", "relaxed.json"]);
  await third.connection.sendRequest("initialize", { processId: null, rootUri: null, capabilities: {} });
  third.connection.sendNotification("textDocument/didOpen", textDocument("src/ui/page.ts"));
  const thirdExplained = await third.connection.sendRequest("workspace/executeCommand",
                                                            { command: "archwarden.explain", arguments: ["no-ui-to-db"] });
  const explainRelaxed = alone(["explain", "--config", "relaxed.json", "--", "no-ui-to-db"]);
  check("--config reaches the re-check and explain", () => {
    const relaxedPage = expectedDiagnostics("src/ui/page.ts", ["--config", "relaxed.json"]);
    strictEqual(relaxedPage.some((d) => d.severity === 3), true);
    deepStrictEqual(third.published, [{ uri: uri("src/ui/page.ts"), diagnostics: relaxedPage }]);
    strictEqual(thirdExplained, explainRelaxed.status >= 2 ? explainRelaxed.stderr : explainRelaxed.stdout);
  });
  await third.connection.sendRequest("shutdown");
  third.connection.sendNotification("exit");
  const thirdCode = await third.exited;
  check("exit after shutdown is 0, with --config", () => strictEqual(thirdCode, 0));
  third.connection.dispose();
  fs.rmSync(path.join(repo, "relaxed.json"));

  console.log(`lsp client: ${passes} passed, ${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
})().catch((error) => {
  console.error(`FAIL: ${error.stack}`);
  process.exit(1);
});
