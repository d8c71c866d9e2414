// Drives `archwarden serve --mcp` with the MCP SDK's stdio client, as an agent would: lists the
// tools and calls every one, valid and invalid. Each answer must equal the same command line
// run alone (text, isError, structuredContent); bad arguments must come back as -32602.
// Usage: node drive.mjs <archwarden> <repository> [--config FILE]
import { execFileSync, spawn } from "node:child_process";
import { existsSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { deepStrictEqual, strictEqual } from "node:assert";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [bin, repo, ...serveOptions] = process.argv.slice(2);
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

// The command alone, as a user would type it: its text as the tool shows it, and its code.
function alone(argv) {
  let stdout = "";
  let stderr = "";
  let status = 0;
  try {
    stdout = execFileSync(bin, argv, { cwd: repo, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (error) {
    stdout = error.stdout ?? "";
    stderr = error.stderr ?? "";
    status = error.status;
  }
  const failed = status >= 2;
  const text = failed ? stdout + stderr : stdout;
  let structured;
  if (!failed) {
    try {
      const value = JSON.parse(text);
      if (value !== null && typeof value === "object" && !Array.isArray(value)) {
        structured = value;
      }
    } catch {}
  }
  return { text, isError: failed, structured };
}

const config = serveOptions.length === 2 && serveOptions[0] === "--config" ? serveOptions[1] : null;
const withConfig = config === null ? [] : ["--config", config];

// tool, arguments, and the command line that the tool stands for.
const calls = [
  ["can_import", { from: "src/ui/page.ts", to: "src/db/conn.ts" },
   ["can-import", "--json", ...withConfig, "--", "src/ui/page.ts", "src/db/conn.ts"]],
  ["can_import", { from: "src/ui/page.ts", to: "src/ui/widget.ts" },
   ["can-import", "--json", ...withConfig, "--", "src/ui/page.ts", "src/ui/widget.ts"]],
  ["can_import", { from: "src/ui/page.ts", to: "src/nowhere.ts" },
   ["can-import", "--json", ...withConfig, "--", "src/ui/page.ts", "src/nowhere.ts"]],
  ["can_import", { from: "src/ui/page.ts", to: "src/db/conn.ts", graph: "graphs/none.json" },
   ["can-import", "--json", "--graph", "graphs/none.json", ...withConfig, "--", "src/ui/page.ts", "src/db/conn.ts"]],
  ["count", { from: "^src", to: "^src/db" }, ["count", "--json", "--from", "^src", "--to", "^src/db"]],
  ["count", { from: "^src", to: "^src/db", budget: "budget.json" },
   ["count", "--json", "--from", "^src", "--to", "^src/db", "--budget", "budget.json"]],
  ["query", { from: "^src/(ui)", to: "^src/db" }, ["query", "--json", "--from", "^src/(ui)", "--to", "^src/db"]],
  ["place", { language: "ts", imports: ["src/db/conn.ts"] },
   ["place", "--json", "--language", "ts", "--imports", "src/db/conn.ts", ...withConfig]],
  ["place", { language: "cobol" }, ["place", "--json", "--language", "cobol", ...withConfig]],
  ["rules", { unused: true, releases: 2 }, ["rules", "--json", "--unused", "--releases", "2", ...withConfig]],
  ["explain", { rule: "no-ui-to-db" }, ["explain", "--json", ...withConfig, "--", "no-ui-to-db"]],
  ["impact", { file: "src/ui/page.ts", depth: 1 },
   ["impact", "--json", "--depth", "1", ...withConfig, "--", "src/ui/page.ts"]],
  ["diff", { old: ".graph/cruise.json", new: ".graph/cruise.json" },
   ["diff", "-T", "json", ...withConfig, "--", ".graph/cruise.json", ".graph/cruise.json"]],
];

// tool, arguments, and the message of the JSON-RPC error.
const refused = [
  ["can_import", { to: "x" }, "from is required"],
  ["can_import", { from: 1, to: "x" }, "from is a string"],
  ["count", { from: "^src" }, "to is required"],
  ["query", { from: "^src", to: "x", graph: 3 }, "graph is a string"],
  ["place", { imports: "a.ts", language: "ts" }, "imports is a list of strings"],
  ["place", { imports: ["a.ts"] }, "language is required"],
  ["rules", { releases: -1 }, "releases is a whole number"],
  ["rules", { unused: "yes" }, "unused is a boolean"],
  ["explain", {}, "rule is required"],
  ["impact", { file: "a.ts", depth: 2.5 }, "depth is a whole number"],
  ["diff", { old: "a.json" }, "diff takes either old and new, two saved results, or base"],
  ["nope", {}, "no tool nope"],
];

const transport = new StdioClientTransport({
  command: bin,
  args: ["serve", "--mcp", ...serveOptions],
  cwd: repo,
  stderr: "pipe",
});
let serverErrors = "";
transport.stderr?.on("data", (chunk) => { serverErrors += chunk; });
const client = new Client({ name: "archwarden-e2e", version: "1.0.0" });
await client.connect(transport);

check("server information", () => {
  deepStrictEqual(client.getServerVersion(), { name: "archwarden", version: "0.1.2" });
  deepStrictEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
});

const listed = await client.listTools();
check("tools/list order", () => {
  deepStrictEqual(listed.tools.map((t) => t.name),
                  ["rules", "explain", "can_import", "place", "impact", "count", "query", "diff"]);
  deepStrictEqual(listed.tools[2].inputSchema, {
    type: "object",
    required: ["from", "to"],
    properties: {
      from: { type: "string", description: "The importing file" },
      to: { type: "string", description: "The file or package imported" },
      graph: { type: "string", description: "A saved cruise result to answer from instead of the server's warm graph (--graph)" },
    },
  });
});

for (const [tool, args, argv] of calls) {
  const got = await client.callTool({ name: tool, arguments: args });
  const want = alone(argv);
  check(`${tool} ${JSON.stringify(args)}`, () => {
    strictEqual(got.content.length, 1);
    strictEqual(got.content[0].type, "text");
    strictEqual(got.content[0].text, want.text);
    strictEqual(got.isError, want.isError);
    deepStrictEqual(got.structuredContent, want.structured);
  });
}

for (const [tool, args, message] of refused) {
  let error;
  try {
    await client.callTool({ name: tool, arguments: args });
  } catch (caught) {
    error = caught;
  }
  check(`${tool} ${JSON.stringify(args)} is refused`, () => {
    strictEqual(error?.code, -32602);
    strictEqual(error.message.endsWith(message), true, error?.message);
  });
}

// The guard's graph, once written later than the saved result, is what the server answers from
// while its guard runs; once the guard is gone, the graph it left is not.
const guardGraph = `${repo}/.graph/guard/graph.json`;
const guard = spawn(bin, ["guard", "--watch", "src/ui"], { cwd: repo, stdio: ["pipe", "ignore", "ignore"] });
for (let i = 0; i < 200 && !existsSync(guardGraph); i += 1) {
  await new Promise((resolve) => setTimeout(resolve, 50));
}
writeFileSync(guardGraph, alone(["cruise", "-T", "json", "src/ui"]).text);
utimesSync(guardGraph, new Date(), new Date(Date.now() + 5000));
const edges = ["--from", "^src", "--to", "^src/db"];
const fromGuard = await client.callTool({ name: "count", arguments: { from: "^src", to: "^src/db" } });
check("a newer guard graph is answered from", () => {
  strictEqual(fromGuard.content[0].text, alone(["count", "--json", ...edges, "--graph", ".graph/guard/graph.json"]).text);
  strictEqual(fromGuard.content[0].text === alone(["count", "--json", ...edges]).text, false);
});
const stopped = new Promise((resolve) => guard.on("exit", resolve));
guard.kill("SIGKILL");
await stopped;
const afterGuard = await client.callTool({ name: "count", arguments: { from: "^src", to: "^src/db" } });
check("a killed guard's graph is not answered from", () => {
  strictEqual(afterGuard.content[0].text, alone(["count", "--json", ...edges]).text);
});
rmSync(`${repo}/.graph/guard`, { recursive: true, force: true });

await client.ping();
await client.close();
check("the server wrote nothing on standard error", () => strictEqual(serverErrors, ""));

console.log(`mcp client: ${passes} passed, ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
