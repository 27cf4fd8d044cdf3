// The official MCP client as the door's tests drive it: one Node process per test program,
// taking one command a line on standard input and answering each with one JSON line on
// standard output. Each session spawns the built door through the SDK's own stdio transport,
// as an AI app starts it, and the SDK's Client checks every structured result against the
// tool's output schema itself.
//
// Commands: {"op": "start", "command", "args", "env", "cwd"}, {"op": "list"},
// {"op": "call", "name", "arguments"}, {"op": "stop"}. Every answer carries "ok"; a failed
// command carries "error" {message, code}.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import readline from 'node:readline';

let session = null;

async function start(command) {
  if (session) throw new Error('a door is already running in this session');
  const transport = new StdioClientTransport({
    command: command.command,
    args: command.args ?? [],
    env: command.env ?? {},
    cwd: command.cwd,
    stderr: 'pipe',
  });
  const state = { transport, stderr: '', errors: [], exit: null, version: null };
  transport.stderr.on('data', (chunk) => {
    state.stderr += chunk.toString('utf8');
  });
  transport.setProtocolVersion = (version) => {
    state.version = version;
  };
  const client = new Client({ name: 'pelorin-door-tests', version: '1.0.0' });
  client.onerror = (error) => state.errors.push(String(error?.message ?? error));
  state.client = client;
  session = state;
  await client.connect(transport);
  // An AI app lists the tools first; the client keeps each output schema to check results by.
  const listed = await client.listTools();
  // The process itself, to hear how it ended once the session closes its input.
  const child = transport._process;
  state.ended = new Promise((resolve) => {
    if (!child) return resolve();
    child.once('exit', (code, signal) => {
      state.exit = code ?? signal;
      resolve();
    });
  });
  return {
    server: client.getServerVersion(),
    instructions: client.getInstructions(),
    capabilities: client.getServerCapabilities(),
    protocolVersion: state.version,
    tools: listed.tools,
  };
}

async function stop() {
  if (!session) throw new Error('no door is running');
  const state = session;
  session = null;
  await state.client.close();
  await Promise.race([state.ended, new Promise((resolve) => setTimeout(resolve, 5000))]);
  return { stderr: state.stderr, errors: state.errors, exit: state.exit };
}

async function handle(command) {
  switch (command.op) {
    case 'start':
      return start(command);
    case 'list':
      return { tools: (await session.client.listTools()).tools };
    case 'call':
      return { result: await session.client.callTool({ name: command.name, arguments: command.arguments ?? {} }) };
    case 'stop':
      return stop();
    default:
      throw new Error(`no command ${command.op}`);
  }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  let command = {};
  let answer;
  try {
    command = JSON.parse(line);
    answer = { ok: true, ...(await handle(command)) };
  } catch (error) {
    answer = { ok: false, error: { message: String(error?.message ?? error), code: error?.code ?? null } };
  }
  process.stdout.write(JSON.stringify({ id: command.id ?? null, ...answer }) + '\n');
}
if (session) await stop();
