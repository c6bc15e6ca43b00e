// Starts tavlo_web_harness (the real server and worker on the stand-in office) and reads the
// events it records: every record that reached gui_queue or cmd_queue, one JSON line each.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const POLL_MS = 25;

export class Harness {
  static async start(executable) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-web-test-'));
    const harness = new Harness(executable, dir);
    const listening = await harness.waitFor((e) => e.event === 'listening' || e.event === 'failed', 20000);
    if (listening.event === 'failed') throw new Error(`harness could not start:\n${harness.stderr}`);
    harness.port = listening.port;
    return harness;
  }

  constructor(executable, dir) {
    this.dir = dir;
    this.eventsPath = path.join(dir, 'events.jsonl');
    this.stderr = '';
    this.exited = false;
    this.process = spawn(executable, ['--events', this.eventsPath], { stdio: ['pipe', 'ignore', 'pipe'] });
    this.process.stderr.on('data', (chunk) => { this.stderr += chunk; });
    this.process.on('exit', () => { this.exited = true; });
  }

  get url() { return `https://127.0.0.1:${this.port}/`; }

  events() {
    let text = '';
    try { text = fs.readFileSync(this.eventsPath, 'utf8'); } catch { return []; }
    // The last piece is either empty or a line still being written.
    return text.split('\n').slice(0, -1).filter((line) => line.trim()).map((line) => JSON.parse(line));
  }

  // Events recorded from now on (pass the mark to since()).
  mark() { return this.events().length; }
  since(mark) { return this.events().slice(mark); }

  // Resolves with the first event (after `mark`) that satisfies `predicate`.
  async waitFor(predicate, timeoutMs = 10000, mark = 0) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events().slice(mark).find(predicate);
      if (found) return found;
      if (this.exited) throw new Error(`harness exited:\n${this.stderr}`);
      if (Date.now() > deadline) throw new Error(`no matching event within ${timeoutMs} ms`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  async waitForCount(predicate, count, timeoutMs = 10000, mark = 0) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const found = this.events().slice(mark).filter(predicate);
      if (found.length >= count) return found;
      if (this.exited) throw new Error(`harness exited:\n${this.stderr}`);
      if (Date.now() > deadline) throw new Error(`only ${found.length} of ${count} events within ${timeoutMs} ms`);
      await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    }
  }

  send(line) { this.process.stdin.write(`${line}\n`); }

  async restart() {
    const mark = this.mark();
    this.send('restart');
    const event = await this.waitFor((e) => e.event === 'restarted', 20000, mark);
    if (event.port !== this.port) throw new Error(`restarted on port ${event.port}, not ${this.port}`);
  }

  async serverStop() {
    const mark = this.mark();
    this.send('server stop');
    await this.waitFor((e) => e.event === 'server_stopped', 20000, mark);
  }

  async serverStart() {
    const mark = this.mark();
    this.send('server start');
    await this.waitFor((e) => e.event === 'server_started', 20000, mark);
  }

  async stop() {
    if (!this.exited) {
      const exited = new Promise((resolve) => this.process.once('exit', resolve));
      this.send('quit');
      const timer = setTimeout(() => this.process.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}
