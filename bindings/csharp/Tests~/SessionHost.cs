using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Threading;
using Ezu.Chat.Samples;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// The sample WebSocket host (the package's session) on a thread of its own that runs a frame loop the way a game
    /// engine's main thread does (with a <see cref="FrameLoopContext"/>), its events collected for
    /// a test to wait on.
    /// </summary>
    sealed class SessionHost
    {
        static readonly TimeSpan EventWait = TimeSpan.FromSeconds(30);

        readonly string who;
        readonly BlockingCollection<ChatEvent> events = new BlockingCollection<ChatEvent>();
        readonly List<string> seen = new List<string>();
        readonly WebSocketHost host;
        readonly Thread thread;
        Exception failure;

        public SessionHost(Uri url, string token, string channel)
        {
            who = token;
            host = new WebSocketHost(url, token, channel, events.Add, new SessionOptions { BackoffMinMs = 50, BackoffMaxMs = 400 });
            thread = new Thread(Run) { IsBackground = true };
            thread.Start();
        }

        public void Post(string line)
        {
            host.Post(line);
        }

        /// <summary>Waits for the next event that matches, passing over the others.</summary>
        public ChatEvent Expect(string name, Func<ChatEvent, bool> match, string what)
        {
            var deadline = DateTime.UtcNow + EventWait;
            ChatEvent next;
            while (events.TryTake(out next, Remaining(deadline)))
            {
                seen.Add(next.ToString());
                if (next.Name == name && match(next)) return next;
            }
            var ended = thread.IsAlive ? "" : failure != null ? "; the session failed: " + failure : "; the session closed";
            throw new CheckFailed(who + " saw no " + what + " within " + EventWait + ended + "; seen:\n" + string.Join("\n", seen));
        }

        public ChatEvent Expect(string name)
        {
            return Expect(name, e => true, "\"" + name + "\" event");
        }

        /// <summary>Waits until the session has closed, checks why, and rethrows what failed its frame loop.</summary>
        public void Finish(string reason)
        {
            Check.True(thread.Join(EventWait), who + "'s session ended");
            if (failure != null) throw new CheckFailed(who + "'s session failed: " + failure);
            Check.Equal(reason, host.ClosedReason, who + "'s reason for the end");
            host.Dispose();
        }

        static TimeSpan Remaining(DateTime deadline)
        {
            var left = deadline - DateTime.UtcNow;
            return left > TimeSpan.Zero ? left : TimeSpan.Zero;
        }

        void Run()
        {
            try
            {
                var context = new FrameLoopContext();
                SynchronizationContext.SetSynchronizationContext(context);
                host.Start();
                while (host.Update())
                {
                    context.RunPosted();
                    Thread.Sleep(10);
                }
            }
            catch (Exception e)
            {
                failure = e;
            }
        }
    }
}
