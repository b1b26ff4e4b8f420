using System;
using System.Runtime.CompilerServices;

namespace Ezu.Chat.Tests
{
    sealed class HandlerFailed : Exception
    {
        public HandlerFailed(string message)
            : base(message)
        {
        }
    }

    /// <summary>What a handler may do inside the call that raised its event: throw, call back, dispose.</summary>
    public static class CallbackTests
    {
        [Test]
        public static void FirstExceptionIsRethrownAfterTheCallAndLaterEventsStillArrive()
        {
            using (var r = new Recorder(true))
            {
                r.React = e =>
                {
                    if (e.Name == EventNames.State) Fail("first: " + e.Json);
                    throw new InvalidOperationException("second");
                };
                var thrown = Check.Throws<HandlerFailed>(() => r.Client.Connected("token", 0), "connected");
                Check.Equal("first: {\"state\":1}", thrown.Message, "the first exception");
                Check.True(thrown.StackTrace.Contains("Fail"), "the stack trace shows where the handler threw:\n" + thrown.StackTrace);
                Check.Events(new[] { Frames.State(ClientState.Connecting), "send " + Frames.Auth }, r.Take(), "events of the call");
                Check.Equal(ClientState.Connecting, r.Client.State, "the call was carried out");

                r.React = null;
                Check.True(r.Client.Receive(Frames.Ready), "the client stays usable");
            }
        }

        [Test]
        public static void OutcomeWhoseHandlerThrewIsSettledOnce()
        {
            using (var r = new Recorder(true))
            {
                r.Join();
                r.Client.Send("gg", Frames.Uuid(1), 0);
                r.Take();
                r.React = e => Fail(e.Name);
                Check.Throws<HandlerFailed>(() => r.Client.Receive(Frames.Accepted(1)), "receipt");
                Check.Events(new[] { "delivered " + Frames.Accepted(1) }, r.Take(), "the outcome");

                r.React = null;
                Check.True(r.Client.Receive(Frames.Accepted(1)), "a repeated receipt");
                r.Client.Tick(10000);
                r.Client.Disconnected();
                Check.Events(new[] { Frames.State(ClientState.Disconnected), "disconnected {}" }, r.Take(),
                    "no second outcome for the message");
            }
        }

        [Test]
        public static void NestedCallRethrowsItsOwnHandlersException()
        {
            using (var r = new Recorder(true))
            {
                r.Join();
                r.Client.Send("gg", Frames.Uuid(1), 0);
                r.Take();
                Exception caughtByOuter = null;
                r.React = e =>
                {
                    if (e.Name == EventNames.Send) Fail("nested");
                    try
                    {
                        r.Client.Send("again", Frames.Uuid(2), 0);
                    }
                    catch (HandlerFailed nested)
                    {
                        caughtByOuter = nested;
                    }
                };
                Check.True(r.Client.Receive(Frames.Accepted(1)), "the outer call: its handler caught the nested exception");
                Check.Equal("nested", caughtByOuter == null ? null : caughtByOuter.Message, "exception of the nested call");
                Check.Events(new[] { "delivered " + Frames.Accepted(1), "send " + Frames.Msg("again", 2) }, r.Take(), "events");
            }
        }

        // Disposing from inside the handler ends delivery at once; the native client goes when the
        // outermost call has returned.
        [Test]
        public static void DisposeInsideHandler()
        {
            var cases = new[]
            {
                new DisposeCase("at the first event of a call", null, e => true, false,
                    c => c.Connected("token", 0), Frames.State(ClientState.Connecting)),
                new DisposeCase("then throwing", null, e => true, true,
                    c => c.Connected("token", 0), Frames.State(ClientState.Connecting)),
                new DisposeCase("inside a call nested in the handler", c => c.Connected("token", 0),
                    e => e.ToString() == Frames.State(ClientState.Joining), false,
                    c => c.Receive(Frames.Ready), Frames.State(ClientState.Ready), "ready " + Frames.Ready,
                    Frames.State(ClientState.Joining)),
            };
            foreach (var test in cases)
            {
                using (var r = new Recorder(true))
                {
                    if (test.Prepare != null) test.Prepare(r.Client);
                    r.Take();
                    r.React = e =>
                    {
                        if (e.Name == EventNames.Ready) r.Client.Join("lobby", 0);
                        if (!test.DisposeAt(e)) return;
                        r.Client.Dispose();
                        if (test.ThenThrow) Fail("after dispose");
                    };
                    if (test.ThenThrow) Check.Throws<HandlerFailed>(() => test.Call(r.Client), test.What);
                    else test.Call(r.Client);
                    Check.Events(test.Events, r.Take(), "events " + test.What);
                    Check.Throws<ObjectDisposedException>(() => r.Client.Tick(0), "a call after disposing " + test.What);
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                }
            }
        }

        [Test]
        public static void CallbackModeQueuesNothing()
        {
            using (var r = new Recorder(true))
            {
                r.Client.Connected("token", 0);
                ChatEvent polled;
                Check.True(!r.Client.TryPoll(out polled), "TryPoll");
                Check.Equal(0, r.Client.Drain(e => { }, 10), "Drain");
                Check.Equal(2, r.Take().Count, "events went to the handler");
            }
            Check.Throws<ArgumentNullException>(() => new Client(null), "a null handler");
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static void Fail(string message)
        {
            throw new HandlerFailed(message);
        }

        sealed class DisposeCase
        {
            public DisposeCase(string what, Action<Client> prepare, Func<ChatEvent, bool> disposeAt, bool thenThrow,
                Action<Client> call, params string[] events)
            {
                What = what;
                Prepare = prepare;
                DisposeAt = disposeAt;
                ThenThrow = thenThrow;
                Call = call;
                Events = events;
            }

            public string What { get; private set; }

            public Action<Client> Prepare { get; private set; }

            public Func<ChatEvent, bool> DisposeAt { get; private set; }

            public bool ThenThrow { get; private set; }

            public Action<Client> Call { get; private set; }

            public string[] Events { get; private set; }
        }
    }
}
