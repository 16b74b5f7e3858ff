// The official MCP client connects to the workspace tool server over its
// standard streams, lists the thirteen tools and calls one. Run by ctest as
//   node sdk_client.mjs <path of @modelcontextprotocol/sdk> <server executable>
// with the bridge variables pointing at a loopback port nothing listens on.
import assert from 'node:assert/strict';
import net from 'node:net';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [sdkDir, server] = process.argv.slice(2);
assert.ok(sdkDir && server, 'usage: sdk_client.mjs <sdk folder> <server executable>');

const load = (file) => import(pathToFileURL(path.join(sdkDir, 'dist', 'esm', file)).href);
const { Client } = await load('client/index.js');
const { StdioClientTransport } = await load('client/stdio.js');

// A port that was free a moment ago: the desktop is "not running".
const closedPort = await new Promise((resolve) => {
  const probe = net.createServer().listen(0, '127.0.0.1', () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});

const transport = new StdioClientTransport({
  command: server,
  args: ['--workspace-mcp'],
  env: { BRIVANE_WORKSPACE_BRIDGE: `127.0.0.1:${closedPort}`, BRIVANE_WORKSPACE_TOKEN: 'token' },
  stderr: 'pipe',
});
let notes = '';
transport.stderr.on('data', (chunk) => { notes += chunk; });

const client = new Client({ name: 'brivane-sdk-check', version: '1.0.0' });
await client.connect(transport);
try {
  assert.deepEqual(client.getServerVersion(), { name: 'brivane-workspace', version: '0.1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
  assert.match(client.getInstructions(), /^These tools share the terminal, browser and file explorer/);
  await client.ping();

  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), [
    'terminal_list', 'terminal_read', 'terminal_run', 'terminal_interrupt', 'browser_navigate', 'browser_read',
    'browser_screenshot', 'browser_click', 'browser_type', 'browser_press', 'browser_scroll', 'files_open',
    'files_current',
  ]);
  assert.deepEqual(tools[2].inputSchema.required, ['command']);

  const result = await client.callTool({ name: 'terminal_list', arguments: {} });
  assert.deepEqual(result, {
    content: [{ type: 'text', text: "Couldn't reach Brivane Desktop. Is it still open?" }],
    isError: true,
  });
} finally {
  await client.close();
}
assert.equal(notes, '', 'the tool server writes nothing to standard error');
