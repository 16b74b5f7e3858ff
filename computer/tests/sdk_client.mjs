// The official MCP client connects to the computer-use tool server over its
// standard streams, lists the tools and calls two of them. Run by ctest as
//   node sdk_client.mjs <path of @modelcontextprotocol/sdk> <server executable>
// with no display in the server's environment, so every action reports why
// computer use can't run.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, server] = process.argv.slice(2);
assert.ok(sdkDir && server, 'usage: sdk_client.mjs <sdk folder> <server executable>');

// The SDK lives in the front end's node_modules, not beside this script, so
// it is loaded from its files rather than by package name.
const load = (file) => import(pathToFileURL(path.join(sdkDir, 'dist', 'esm', file)).href);
const { Client } = await load('client/index.js');
const { StdioClientTransport } = await load('client/stdio.js');

const reason = 'Computer use needs a graphical session (X11 or Wayland).';
const transport = new StdioClientTransport({
  command: server,
  args: ['--computer-use-mcp'],
  // Only the session variable on top of the SDK's default few: no DISPLAY.
  env: { BRIVANE_DESKTOP_SESSION: '1' },
  stderr: 'pipe',
});
let notes = '';
transport.stderr.on('data', (chunk) => { notes += chunk; });

const client = new Client({ name: 'brivane-sdk-check', version: '1.0.0' });
await client.connect(transport);
try {
  assert.deepEqual(client.getServerVersion(), { name: 'brivane-computer', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), [
    'snapshot', 'screenshot', 'click', 'move_mouse', 'drag', 'scroll', 'type_text', 'press_keys', 'batch', 'wait',
  ]);

  const shot = await client.callTool({ name: 'screenshot', arguments: {} });
  assert.deepEqual(shot, {
    content: [{ type: 'text', text: `Computer use can't run: ${reason}` }],
    isError: true,
  });
  const batch = await client.callTool({ name: 'batch', arguments: { steps: [] } });
  assert.deepEqual(batch, { content: [{ type: 'text', text: 'Give 1 to 20 steps.' }], isError: true });
} finally {
  await client.close();
}
assert.ok(
  notes.startsWith(`computer use unavailable: ${reason}\ncomputer-use: server started\ncomputer-use: initialize received\n`),
  notes,
);
