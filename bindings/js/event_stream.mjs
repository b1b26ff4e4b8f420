// The session's events as an async iterator, with a bounded buffer: a
// consumer that stops reading costs at most `size` events of memory, and
// learns how many it missed.

export class EventStream {
  #size;
  #onReturn;
  #buffer = [];
  #dropped = 0;
  #waiting = null; // the resolve of a next() that found nothing
  #ended = false;

  // size: the most events held; onReturn: called once the consumer stops.
  constructor(size, onReturn) {
    this.#size = size;
    this.#onReturn = onReturn;
  }

  // Adds an event; when the buffer is full, the oldest goes.
  push(event) {
    if (this.#ended) return;
    if (this.#waiting) {
      const resolve = this.#waiting;
      this.#waiting = null;
      resolve({ value: event, done: false });
      return;
    }
    if (this.#buffer.length >= this.#size) {
      this.#buffer.shift();
      this.#dropped += 1;
    }
    this.#buffer.push(event);
  }

  // No events after those buffered.
  end() {
    this.#ended = true;
    if (this.#waiting) this.#finish();
  }

  // The next event: a "dropped" event first if any were discarded.
  next() {
    if (this.#dropped > 0) {
      const data = { count: this.#dropped };
      this.#dropped = 0;
      return Promise.resolve({ value: { name: 'dropped', payload: JSON.stringify(data), data }, done: false });
    }
    if (this.#buffer.length > 0) return Promise.resolve({ value: this.#buffer.shift(), done: false });
    if (this.#ended) return Promise.resolve(this.#finish());
    return new Promise((resolve) => {
      this.#waiting = resolve;
    });
  }

  // The consumer stopped (a break out of `for await`).
  return() {
    this.#ended = true;
    this.#buffer = [];
    return Promise.resolve(this.#finish());
  }

  [Symbol.asyncIterator]() {
    return this;
  }

  #finish() {
    const done = { value: undefined, done: true };
    if (this.#waiting) {
      this.#waiting(done);
      this.#waiting = null;
    }
    this.#onReturn();
    return done;
  }
}
