// How long the session waits before connecting (or joining) again: exponential
// back-off with jitter, so that many clients dropped at once neither hammer the
// service nor come back in lockstep. The same rule as the native session's.

export class Backoff {
  #minMs;
  #maxMs;
  #stableAfterMs;
  #failures = 0; // consecutive attempts that were not a success

  // stableAfterMs: a connection ready for this long before it ended counts as
  // a success, and the next wait starts again from the minimum.
  constructor(minMs, maxMs, stableAfterMs) {
    this.#minMs = minMs;
    this.#maxMs = maxMs;
    this.#stableAfterMs = stableAfterMs;
  }

  // An attempt ended at endedAt; readyAt is when it became ready, or null.
  // jitter is a random number in [0, 1]. The n-th consecutive wait is drawn
  // from [base/2, base], base = min * 2^(n-1) capped at max.
  next(readyAt, endedAt, jitter) {
    if (readyAt !== null && endedAt - readyAt >= this.#stableAfterMs) this.#failures = 0;
    const base = Math.min(this.#maxMs, this.#minMs * 2 ** Math.min(this.#failures, 64));
    this.#failures += 1;
    const half = base / 2;
    return Math.round(half + (base - half) * Math.min(1, Math.max(0, jitter)));
  }

  reset() {
    this.#failures = 0;
  }
}
