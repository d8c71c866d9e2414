// Starts the server the repository's .mcp.json registers and calls one tool with the given JSON
// arguments, printing its answer: node oneshot.mjs <repository> <tool> '<arguments>'.
import { readFileSync } from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [repo, tool, args] = process.argv.slice(2);
const server = JSON.parse(readFileSync(`${repo}/.mcp.json`, "utf8")).mcpServers.archwarden;
const transport = new StdioClientTransport({ command: server.command, args: server.args, cwd: repo });
const client = new Client({ name: "oneshot", version: "1.0.0" });
await client.connect(transport);
const answer = await client.callTool({ name: tool, arguments: JSON.parse(args) });
process.stdout.write(JSON.stringify(answer) + "\n");
await client.close();
