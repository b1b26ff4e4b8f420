using System;
using System.Collections.Generic;

namespace Ezu.Chat.Tests
{
    /// <summary>A session driven by frames, as a host over a real connection drives it.</summary>
    public static class SessionTests
    {
        [Test]
        public static void WholeSessionInBothModes()
        {
            foreach (var r in Recorder.BothModes())
            {
                using (r)
                {
                    var c = r.Client;
                    Check.True(c.Connected("token", 0), "connected");
                    Expect(r, "connected", ClientState.Connecting, Frames.State(ClientState.Connecting), "send " + Frames.Auth);
                    Check.True(c.Receive(Frames.Ready), "ready frame");
                    Expect(r, "ready frame", ClientState.Ready, Frames.State(ClientState.Ready), "ready " + Frames.Ready);
                    Check.True(!c.Send("early", Frames.Uuid(9), 0), "a send before joining is refused");
                    Expect(r, "early send", ClientState.Ready, "error {\"error\":\"Join a chat before sending.\"}");
                    Check.True(c.Join("lobby", 0), "join");
                    Expect(r, "join", ClientState.Joining, Frames.State(ClientState.Joining), "send " + Frames.Open);
                    Check.True(c.Receive(Frames.History), "history frame");
                    Expect(r, "history frame", ClientState.Joined, Frames.State(ClientState.Joined), "history " + Frames.History);
                    Check.True(c.Send("gg", Frames.Uuid(1), 0), "first send");
                    Check.True(c.Send("wp", Frames.Uuid(2), 0), "second send");
                    Expect(r, "sends", ClientState.Joined, "send " + Frames.Msg("gg", 1), "send " + Frames.Msg("wp", 2));
                    Check.True(c.Receive(Frames.Accepted(1)), "receipt");
                    Expect(r, "receipt", ClientState.Joined, "delivered " + Frames.Accepted(1));
                    Check.True(c.Receive("{\"channelId\":\"lobby\",\"name\":\"Ben\",\"text\":\"hi\",\"type\":\"msg\"}"), "chat");
                    Expect(r, "chat", ClientState.Joined, "message {\"channelId\":\"lobby\",\"name\":\"Ben\",\"text\":\"hi\",\"type\":\"msg\"}");
                    Check.True(!c.Receive("{\"type\":\"nonsense\"}"), "an unknown frame is ignored");
                    c.Tick(10000);
                    Expect(r, "tick", ClientState.Joined, Frames.Unknown(2));
                    Check.True(c.Send("again", Frames.Uuid(3), 10000), "send after the tick");
                    r.Take();
                    c.Disconnected();
                    Expect(r, "disconnected", ClientState.Disconnected, Frames.Unknown(3), Frames.State(ClientState.Disconnected), "disconnected {}");
                }
            }
        }

        [Test]
        public static void DrainTakesAtMostMaxEventsPerCall()
        {
            using (var c = new Client())
            {
                c.Connected("token", 0);
                c.Receive(Frames.Ready);
                c.Join("lobby", 0);
                var taken = new List<ChatEvent>();
                Check.Equal(4, c.Drain(taken.Add, 4), "first drain");
                Check.Equal(2, c.Drain(taken.Add, 4), "second drain");
                Check.Equal(0, c.Drain(taken.Add, 4), "drain of an empty queue");
                Check.Events(new[]
                {
                    Frames.State(ClientState.Connecting), "send " + Frames.Auth,
                    Frames.State(ClientState.Ready), "ready " + Frames.Ready,
                    Frames.State(ClientState.Joining), "send " + Frames.Open,
                }, taken, "drained events");

                c.Receive(Frames.History);
                Check.Throws<InvalidOperationException>(
                    () => c.Drain(e => { throw new InvalidOperationException(e.Name); }, 10), "a throwing handler");
                taken.Clear();
                Check.Equal(1, c.Drain(taken.Add, 10), "the event given to the throwing handler has left the queue");
                Check.Events(new[] { "history " + Frames.History }, taken, "what stayed");

                Check.Equal(0, c.Drain(taken.Add, 0), "a cap of 0");
                Check.Throws<ArgumentOutOfRangeException>(() => c.Drain(taken.Add, -1), "a negative cap");
                Check.Throws<ArgumentNullException>(() => c.Drain(null, 1), "no handler");

                c.Disconnected();
                Check.Equal(1, c.Drain(e => c.Dispose(), 10), "a handler that disposes the client ends the drain");
            }
        }

        static void Expect(Recorder r, string what, ClientState state, params string[] events)
        {
            Check.Events(events, r.Take(), what + " in " + r.Mode);
            Check.Equal(state, r.Client.State, "state after " + what + " in " + r.Mode);
        }
    }
}
