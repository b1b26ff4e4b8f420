using System;

namespace Ezu.Chat
{
    /// <summary>
    /// The waits between attempts: the n-th failure in a row waits a time drawn from [b/2, b], with
    /// b = min * 2^(n-1) up to max, so that many clients dropped together do not return together.
    /// </summary>
    sealed class Backoff
    {
        // Enough doublings to reach any maximum from a minimum of 1 ms.
        const int MaxCountedFailures = 32;

        readonly long min;
        readonly long max;
        readonly long stableAfter;
        readonly Random random;
        int failures;

        internal Backoff(long min, long max, long stableAfter, Random random)
        {
            this.min = min;
            this.max = max;
            this.stableAfter = stableAfter;
            this.random = random;
        }

        /// <summary>The wait after an end at <paramref name="endedAt"/>, of a connection ready since <paramref name="readyAt"/> (-1: never ready).</summary>
        internal long Next(long readyAt, long endedAt)
        {
            if (readyAt >= 0 && endedAt - readyAt >= stableAfter) failures = 0;
            long bound = min;
            for (int i = 0; i < failures && bound < max; i++) bound *= 2;
            bound = Math.Min(bound, max);
            failures = Math.Min(failures + 1, MaxCountedFailures);
            long half = bound / 2;
            return half + (long)Math.Round((bound - half) * random.NextDouble());
        }

        internal void Reset()
        {
            failures = 0;
        }
    }
}
