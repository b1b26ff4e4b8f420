// Programs that the browser tests start: each is stopped when the test ends,
// and their output is read line by line so that the tests wait for what they
// print rather than sleeping.
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export const waitLimitMs = 30000;

// The value of an environment variable the test needs.
export function setting(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Lines as something prints them, and the waits for one that matches.
export class LineLog {
  #lines = [];
  #waiters = [];

  constructor(label) {
    this.label = label;
  }

  get lineCount() {
    return this.#lines.length;
  }

  // The lines printed so far from index `from` on.
  linesFrom(from) {
    return this.#lines.slice(from);
  }

  // The first line from index `from` on that matches, parsed by parse (which
  // returns undefined for a line that does not match).
  next(parse, description, from = 0) {
    for (let i = from; i < this.#lines.length; ++i) {
      const found = parse(this.#lines[i]);
      if (found !== undefined) return Promise.resolve({ found, index: i });
    }
    return new Promise((resolve, reject) => {
      const waiter = { parse, resolve, reject, from, description };
      waiter.timer = setTimeout(() => {
        this.#waiters.splice(this.#waiters.indexOf(waiter), 1);
        reject(new Error(`${this.label}: no ${description} within ${waitLimitMs} ms; printed:\n${this.#lines.join('\n')}`));
      }, waitLimitMs);
      this.#waiters.push(waiter);
    });
  }

  add(line) {
    const index = this.#lines.push(line) - 1;
    for (const waiter of [...this.#waiters]) {
      if (index < waiter.from) continue;
      const found = waiter.parse(line);
      if (found === undefined) continue;
      clearTimeout(waiter.timer);
      this.#waiters.splice(this.#waiters.indexOf(waiter), 1);
      waiter.resolve({ found, index });
    }
  }

  // Nothing more will be printed: every wait fails at once, saying why.
  end(why) {
    for (const waiter of this.#waiters.splice(0)) {
      clearTimeout(waiter.timer);
      waiter.reject(new Error(`${this.label} ${why} before printing ${waiter.description}`));
    }
  }
}

export class Program extends LineLog {
  #child;
  #exited;

  constructor(label, command, args) {
    super(label);
    this.#child = spawn(command, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.#exited = new Promise((resolve) => this.#child.once('close', (code, signal) => resolve({ code, signal })));
    // A program that ends leaves nothing to wait for.
    this.#exited.then(({ code, signal }) => this.end(`exited (${signal ?? code})`));
    readline.createInterface({ input: this.#child.stdout }).on('line', (line) => this.add(line));
    // stderr is passed on, so that a failure shows what each program logged.
    readline.createInterface({ input: this.#child.stderr })
      .on('line', (line) => process.stderr.write(`[${label}] ${line}\n`));
  }

  write(line) {
    this.#child.stdin.write(`${line}\n`);
  }

  // Asks politely with closeLine on stdin (if given), then with SIGTERM, then
  // with SIGKILL; resolves once the program has exited.
  async stop(closeLine) {
    if (this.#child.exitCode !== null || this.#child.signalCode !== null) return this.#exited;
    if (closeLine) {
      this.write(closeLine);
      this.#child.stdin.end();
      if (await settlesWithin(this.#exited, 5000)) return this.#exited;
    }
    this.#child.kill('SIGTERM');
    if (await settlesWithin(this.#exited, 5000)) return this.#exited;
    this.#child.kill('SIGKILL');
    return this.#exited;
  }
}

function settlesWithin(promise, ms) {
  let timer;
  const timeout = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  return Promise.race([promise.then(() => true), timeout]).finally(() => clearTimeout(timer));
}

// The address a program announces with a line "<word> <address>".
export async function announced(program, word) {
  const { found } = await program.next((line) => (line.startsWith(`${word} `) ? line.slice(word.length + 1) : undefined),
    `"${word}" line`);
  return found;
}
