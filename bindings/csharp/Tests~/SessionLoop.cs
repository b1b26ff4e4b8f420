using System;
using System.Collections.Concurrent;
using System.Collections.Generic;
using System.Threading;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// A <see cref="Session"/> updated by a frame loop on a thread of its own, the way a game engine's
    /// main thread runs it (with a <see cref="FrameLoopContext"/>). The test reaches the session only
    /// through <see cref="Do"/>, run on that thread between frames, and waits on the events it
    /// collects. An event handed over on any other thread fails the test.
    /// </summary>
    sealed class SessionLoop : IDisposable
    {
        /// <summary>The frame loop's sleep between frames, in milliseconds.</summary>
        public const int FrameMs = 5;

        static readonly TimeSpan EventWait = TimeSpan.FromSeconds(30);

        readonly string who;
        readonly BlockingCollection<ChatEvent> events = new BlockingCollection<ChatEvent>();
        readonly ConcurrentQueue<Action> work = new ConcurrentQueue<Action>();
        readonly List<string> seen = new List<string>();
        readonly Session session;
        readonly Thread thread;
        volatile bool stopping;
        Exception failure;

        // Blocking waits of the test run hold threads of the pool, which on two cores has four and
        // adds one only every half second or so: the session's socket tasks, queued behind them,
        // would be late by that much for the bounds the tests check.
        static SessionLoop()
        {
            int workers, ports;
            ThreadPool.GetMinThreads(out workers, out ports);
            ThreadPool.SetMinThreads(Math.Max(workers, 16), ports);
        }

        public SessionLoop(string who, Uri url, string token, SessionOptions options)
        {
            this.who = who;
            Token = token;
            session = new Session(url, token, OnEvent, options);
            thread = new Thread(Run) { IsBackground = true };
            thread.Start();
        }

        /// <summary>The token the session was made with.</summary>
        public string Token { get; private set; }

        /// <summary>Every event seen so far by <see cref="Expect"/>, as "name {json}".</summary>
        public List<string> Seen
        {
            get { return seen; }
        }

        /// <summary>Runs <paramref name="action"/> on the frame loop's thread between frames and returns its result.</summary>
        public T Do<T>(Func<Session, T> action)
        {
            T result = default(T);
            Exception thrown = null;
            using (var done = new ManualResetEventSlim())
            {
                work.Enqueue(() =>
                {
                    try { result = action(session); }
                    catch (Exception e) { thrown = e; }
                    done.Set();
                });
                Check.True(done.Wait(EventWait), who + "'s frame loop ran the call");
            }
            if (thrown != null) throw new CheckFailed(who + "'s call failed: " + thrown);
            return result;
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
            var ended = failure != null ? "; the frame loop failed: " + failure : "";
            throw new CheckFailed(who + " saw no " + what + " within " + EventWait + ended + "; seen:\n" + string.Join("\n", seen));
        }

        public ChatEvent Expect(string name)
        {
            return Expect(name, e => true, "\"" + name + "\" event");
        }

        /// <summary>The events that came so far and were not yet taken, without waiting.</summary>
        public List<ChatEvent> TakeWaiting()
        {
            var taken = new List<ChatEvent>();
            ChatEvent next;
            while (events.TryTake(out next))
            {
                seen.Add(next.ToString());
                taken.Add(next);
            }
            return taken;
        }

        public void Dispose()
        {
            stopping = true;
            thread.Join(EventWait);
            session.Dispose();
            if (failure != null) throw new CheckFailed(who + "'s frame loop failed: " + failure);
        }

        static TimeSpan Remaining(DateTime deadline)
        {
            var left = deadline - DateTime.UtcNow;
            return left > TimeSpan.Zero ? left : TimeSpan.Zero;
        }

        void OnEvent(ChatEvent e)
        {
            if (Thread.CurrentThread != thread) failure = new InvalidOperationException(e.Name + " handed over off the frame loop");
            events.Add(e);
        }

        void Run()
        {
            try
            {
                var context = new FrameLoopContext();
                SynchronizationContext.SetSynchronizationContext(context);
                while (!stopping)
                {
                    Action next;
                    while (work.TryDequeue(out next)) next();
                    session.Update();
                    context.RunPosted();
                    Thread.Sleep(FrameMs);
                }
            }
            catch (Exception e)
            {
                failure = e;
            }
        }
    }
}
