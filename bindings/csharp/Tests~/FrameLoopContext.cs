using System.Collections.Concurrent;
using System.Threading;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// A synchronisation context like a game engine's main thread: work posted to it waits until
    /// the frame loop runs it between frames, so anything that blocks the loop while waiting for
    /// such work never gets it.
    /// </summary>
    sealed class FrameLoopContext : SynchronizationContext
    {
        readonly ConcurrentQueue<Posted> posted = new ConcurrentQueue<Posted>();

        public override void Post(SendOrPostCallback callback, object state)
        {
            posted.Enqueue(new Posted(callback, state));
        }

        public override void Send(SendOrPostCallback callback, object state)
        {
            throw new System.InvalidOperationException("the frame loop's thread cannot wait on itself");
        }

        /// <summary>Runs what was posted so far, as the engine does once a frame.</summary>
        public void RunPosted()
        {
            Posted next;
            for (int count = posted.Count; count > 0 && posted.TryDequeue(out next); count--) next.Callback(next.State);
        }

        struct Posted
        {
            public Posted(SendOrPostCallback callback, object state)
            {
                Callback = callback;
                State = state;
            }

            public SendOrPostCallback Callback { get; private set; }

            public object State { get; private set; }
        }
    }
}
