using System;
using System.Diagnostics;
using System.Collections.Generic;
using System.Linq;
using System.Net;
using System.Net.Http;
using System.Net.Sockets;
using System.Threading;

namespace Ezu.Chat.Tests
{
    /// <summary>The session against the local chat service, end to end, with short timings.</summary>
    public static class SessionServiceTests
    {
        const int BackoffMinMs = 50;
        const int CloseTimeoutMs = 500;

        static SessionOptions Short()
        {
            return new SessionOptions
            {
                BackoffMinMs = BackoffMinMs, BackoffMaxMs = 400, CloseTimeoutMs = CloseTimeoutMs, OpenTimeoutMs = 3000,
                PingIntervalMs = 200, DeadAfterMs = 1000,
            };
        }

        static string Pair(HttpClient http, ChatService service, string name)
        {
            return Pairing.PairAsync(http, service.PairingUrl, name, "lobby").GetAwaiter().GetResult();
        }

        static SessionLoop Joined(ChatService service, string name, string token = null, SessionOptions options = null)
        {
            var loop = new SessionLoop(name, service.ChatUrl, token ?? name, options ?? Short());
            Check.True(loop.Do(s => s.Join("lobby")), name + " keeps lobby joined");
            Check.True(loop.Do(s => s.Start()), name + " starts");
            loop.Expect(SessionEventNames.Connecting, e => e.Member("attempt") == "1" && e.Member("url") == service.ChatUrl.ToString(),
                "first attempt");
            loop.Expect(SessionEventNames.Connected);
            loop.Expect(EventNames.History);
            return loop;
        }

        // Messages both ways, matched by the id Send returns; a close that ends with "closed" last.
        // Neither "send" nor "close" is handed over, and no event holds Ann's paired token.
        [Test]
        public static void MessagesBothWaysThenClose()
        {
            using (var service = new ChatService())
            using (var http = new HttpClient())
            using (var ann = Joined(service, "Ann", Pair(http, service, "Ann")))
            using (var ben = Joined(service, "Ben"))
            {
                foreach (var pair in new[] { Tuple.Create(ann, ben, "gg ☃ wp"), Tuple.Create(ben, ann, "\"quoted\" \\ back") })
                {
                    var id = pair.Item1.Do(s => s.Send(pair.Item3));
                    pair.Item1.Expect(EventNames.Delivered, e => e.Member("clientId") == id, "delivery of " + id);
                    var message = pair.Item2.Expect(EventNames.Message);
                    Check.Equal(pair.Item3, message.Member("text"), "text received");
                }
                foreach (var loop in new[] { ann, ben })
                {
                    var clock = Stopwatch.StartNew();
                    Check.True(loop.Do(s => s.Close()), "close");
                    Check.True(!loop.Do(s => s.Close()), "a second close");
                    var closed = loop.Expect(SessionEventNames.Closed);
                    Check.Equal(ReasonCodes.Closed, closed.Member("reason"), "reason of the close");
                    Check.True(clock.ElapsedMilliseconds < CloseTimeoutMs + 2000, "closed in " + clock.ElapsedMilliseconds + " ms");
                    Check.True(!loop.Do(s => s.Join("lobby")), "a join after the close");
                    Check.True(!loop.Do(s => s.Resume()), "a resume after the close");
                    Check.Equal(0, loop.TakeWaiting().Count, "events after \"closed\"");
                    // The authentication, which holds the token, is a "send".
                    var kept = loop.Seen.Where(e => e.StartsWith("send ", StringComparison.Ordinal) || e.StartsWith("close ", StringComparison.Ordinal));
                    Check.Equal("", string.Join("\n", kept), "events the session acts on itself, handed over");
                }
                Check.True(ann.Seen.All(e => !e.Contains(ann.Token)), "no event holds the token");
            }
        }

        // A connection the service drops is reconnected after a wait from [min/2, min], and the channel
        // kept is joined again; a connection ready counts the attempts from 1 again.
        [Test]
        public static void DroppedConnectionReconnectsAndRejoins()
        {
            using (var service = new ChatService())
            using (var rin = Joined(service, "Rin"))
            {
                service.Control("drop-all");
                rin.Expect(EventNames.Disconnected);
                var reconnecting = rin.Expect(SessionEventNames.Reconnecting);
                var delay = int.Parse(reconnecting.Member("delayMs"));
                Check.True(delay >= BackoffMinMs / 2 && delay <= BackoffMinMs, "first wait " + delay);
                Check.True(reconnecting.Member("reason") == ReasonCodes.ServiceClosed || reconnecting.Member("reason") == ReasonCodes.Lost,
                    "reason " + reconnecting.Json);
                rin.Expect(SessionEventNames.Connecting, e => e.Member("attempt") == "1", "attempt 1 after a ready connection");
                rin.Expect(EventNames.History, e => e.Member("channelId") == "lobby", "lobby joined again");
                var id = rin.Do(s => s.Send("back"));
                rin.Expect(EventNames.Delivered, e => e.Member("clientId") == id, "delivery after the reconnect");
            }
        }

        // Pausing closes the connection and nothing reconnects until the resume, which connects at once.
        [Test]
        public static void PauseThenResume()
        {
            using (var service = new ChatService())
            using (var kai = Joined(service, "Kai"))
            {
                Check.True(kai.Do(s => s.Pause()), "pause");
                Check.True(!kai.Do(s => s.Pause()), "a second pause");
                kai.Expect(SessionEventNames.Paused);
                System.Threading.Thread.Sleep(4 * BackoffMinMs);
                var after = kai.TakeWaiting().Select(e => e.Name).ToArray();
                Check.True(!after.Contains(SessionEventNames.Connecting), "no attempt while paused: " + string.Join(",", after));
                Check.True(kai.Do(s => s.Resume()), "resume");
                kai.Expect(SessionEventNames.Connecting, e => e.Member("attempt") == "1", "attempt after the resume");
                kai.Expect(EventNames.History);
            }
        }

        // Where the service cannot be reached the session keeps trying, with waits that grow.
        [Test]
        public static void UnreachableServiceIsRetried()
        {
            int port;
            using (var service = new ChatService()) port = service.ChatUrl.Port;
            using (var loop = new SessionLoop("Lea", new Uri("ws://127.0.0.1:" + port + "/"), "Lea", Short()))
            {
                loop.Do(s => s.Start());
                for (int attempt = 1; attempt <= 3; attempt++)
                {
                    loop.Expect(SessionEventNames.Connecting, e => e.Member("attempt") == attempt.ToString(), "attempt " + attempt);
                    var next = loop.Expect(SessionEventNames.Reconnecting);
                    Check.Equal(ReasonCodes.Unreachable, next.Member("reason"), "reason of attempt " + attempt + ": " + next.Json);
                    var bound = BackoffMinMs << (attempt - 1);
                    var delay = int.Parse(next.Member("delayMs"));
                    Check.True(delay >= bound / 2 && delay <= bound, "wait " + delay + " after attempt " + attempt);
                }
            }
        }

        // A peer that takes TCP connections and never answers the upgrade: opening gives up at its
        // bound, and a close while opening is cut at the close's bound.
        [Test]
        public static void SilentPeerMeetsTheBounds()
        {
            var listener = new TcpListener(IPAddress.Loopback, 0);
            listener.Start();
            try
            {
                var url = new Uri("ws://127.0.0.1:" + ((IPEndPoint)listener.LocalEndpoint).Port + "/");
                var options = Short();
                options.OpenTimeoutMs = 300;
                using (var loop = new SessionLoop("Lea", url, "Lea", options))
                {
                    loop.Do(s => s.Start());
                    var next = loop.Expect(SessionEventNames.Reconnecting);
                    Check.Equal(ReasonCodes.Timeout, next.Member("reason"), "reason: " + next.Json);
                }
                options.OpenTimeoutMs = 20000;
                using (var loop = new SessionLoop("Lea", url, "Lea", options))
                {
                    loop.Do(s => s.Start());
                    loop.Expect(SessionEventNames.Connecting);
                    var clock = Stopwatch.StartNew();
                    loop.Do(s => s.Close());
                    var closed = loop.Expect(SessionEventNames.Closed);
                    Check.Equal(ReasonCodes.Closed, closed.Member("reason"), "reason: " + closed.Json);
                    Check.True(clock.ElapsedMilliseconds >= CloseTimeoutMs - 50 && clock.ElapsedMilliseconds < CloseTimeoutMs + 2000,
                        "closed after " + clock.ElapsedMilliseconds + " ms");
                }
            }
            finally
            {
                listener.Stop();
            }
        }

        // Pairing fails with what went wrong, over a given HttpClient and over its own HTTP: a refusal
        // with the service's status and reason, a service that is not there with the transport's
        // error. (ServiceTests pairs a player who chats.)
        [Test]
        public static void PairingFailures()
        {
            int closedPort;
            using (var service = new ChatService()) closedPort = service.PairingUrl.Port;
            using (var service = new ChatService())
            using (var http = new HttpClient())
            {
                var ways = new Dictionary<string, Func<Uri, string>>
                {
                    { "over an HttpClient", url => Pairing.PairAsync(http, url, "Ann", "lobby").GetAwaiter().GetResult() },
                    { "over its own HTTP", url => Pairing.PairAsync(url, "Ann", "lobby").GetAwaiter().GetResult() },
                };
                foreach (var way in ways)
                {
                    var refusal = Check.Throws<PairingException>(() => way.Value(new Uri(service.PairingUrl, "elsewhere/")),
                        "pairing " + way.Key + " at a path the service does not serve");
                    Check.True(refusal.Message.Contains("HTTP 404: Use /pair or /exchange."), "the refusal: " + refusal.Message);
                    Check.Throws<HttpRequestException>(() => way.Value(new Uri("http://127.0.0.1:" + closedPort + "/")),
                        "pairing " + way.Key + " with a service that is not there");
                    Check.Throws<ArgumentNullException>(() => way.Value(null), "pairing " + way.Key + " with no URL");
                }
            }
        }

        // A handler that throws on every state gets its exception back from Update, one per call, and
        // the session goes on all the same: the events after it still come and the channel is joined.
        [Test]
        public static void ThrowingHandlerDoesNotStopTheSession()
        {
            var names = new List<string>();
            Action<ChatEvent> handler = e =>
            {
                names.Add(e.Name);
                if (e.Name == EventNames.State) throw new InvalidOperationException(e.Json);
            };
            int thrown = 0;
            using (var service = new ChatService())
            using (var session = new Session(service.ChatUrl, "Rin", handler, Short()))
            {
                session.Join("lobby");
                session.Start();
                var clock = Stopwatch.StartNew();
                while (!names.Contains(EventNames.History) && clock.Elapsed < TimeSpan.FromSeconds(30))
                {
                    try
                    {
                        session.Update();
                    }
                    catch (InvalidOperationException)
                    {
                        thrown++;
                    }
                    Thread.Sleep(5);
                }
                Check.True(names.Contains(EventNames.History), "joined despite the handler: " + string.Join(",", names));
                int states = names.Count(name => name == EventNames.State);
                Check.True(thrown >= 1 && thrown <= states, thrown + " exceptions out of Update for " + states + " states");
            }
        }

        // A URL that is no chat URL, and options out of range, are refused when the session is made.
        [Test]
        public static void BadSettingsAreRefused()
        {
            Action<ChatEvent> ignore = e => { };
            Check.Throws<ArgumentException>(() => new Session(new Uri("http://127.0.0.1/"), "t", ignore), "an http URL");
            Check.Throws<ArgumentException>(() => new Session(new Uri("ws://127.0.0.1/"), "t", ignore,
                new SessionOptions { CloseTimeoutMs = 0 }), "a close timeout of 0");
            Check.Throws<ArgumentException>(() => new Session(new Uri("ws://127.0.0.1/"), "t", ignore,
                new SessionOptions { BackoffMinMs = 100, BackoffMaxMs = 50 }), "a maximum below the minimum");
            Check.Throws<ArgumentNullException>(() => new Session(new Uri("ws://127.0.0.1/"), null, ignore), "no token");
        }

        // Refusals that retrying cannot change end the session; a fresh token and a resume go on.
        [Test]
        public static void RefusalsGiveUp()
        {
            using (var service = new ChatService())
            {
                using (var loop = new SessionLoop("nobody", service.ChatUrl, "", Short()))
                {
                    loop.Do(s => s.Start());
                    var closed = loop.Expect(SessionEventNames.Closed);
                    Check.Equal(ReasonCodes.TokenRefused, closed.Member("reason"), "an empty token: " + closed.Json);
                    loop.Do(s => { s.SetToken("Ivy"); return s.Join("lobby"); });
                    Check.True(loop.Do(s => s.Resume()), "resume with a fresh token");
                    loop.Expect(EventNames.History);
                }
                service.Control("set no-cloud on");
                using (var loop = new SessionLoop("Kai", service.ChatUrl, "Kai", Short()))
                {
                    loop.Do(s => s.Join("lobby") && s.Start());
                    var closed = loop.Expect(SessionEventNames.Closed);
                    Check.Equal(ReasonCodes.Encryption, closed.Member("reason"), "a service without cloud chat: " + closed.Json);
                    Check.True(loop.Seen.All(e => !e.StartsWith(SessionEventNames.Reconnecting, StringComparison.Ordinal)), "no reconnect");
                }
            }
        }
        // A service that never answers the authentication: the library gives the connection up once
        // its wait for "ready" has passed (10 s), and the reconnect says why.
        [Test]
        public static void ClientNotReadyInTimeSaysWhy()
        {
            using (var service = new ChatService())
            {
                service.Control("set stall on");
                var options = Short();
                options.PingIntervalMs = 5000;
                options.DeadAfterMs = 20000;
                using (var loop = new SessionLoop("Rin", service.ChatUrl, "Rin", options))
                {
                    loop.Do(s => s.Join("lobby") && s.Start());
                    var reconnecting = loop.Expect(SessionEventNames.Reconnecting);
                    Check.Equal(ReasonCodes.Library, reconnecting.Member("reason"), "reason: " + reconnecting.Json);
                    Check.Equal("the library closed the connection: Connection timed out.", reconnecting.Member("message"),
                        "message: " + reconnecting.Json);
                }
            }
        }
#if NET9_0_OR_GREATER

        // A service that stops answering, pings included, is given up as dead and reconnected.
        [Test]
        public static void SilentServiceIsDead()
        {
            using (var service = new ChatService())
            using (var rin = Joined(service, "Rin"))
            {
                service.Control("set stall on");
                var reconnecting = rin.Expect(SessionEventNames.Reconnecting);
                Check.Equal(ReasonCodes.Dead, reconnecting.Member("reason"), "reason: " + reconnecting.Json);
                service.Control("set stall off");
                rin.Expect(EventNames.History);
            }
        }

        // A connection gone half-open after the history, the last frame the service sends on it, is
        // given up within DeadAfterMs of it: with a ping interval of a third of DeadAfterMs, and with
        // one far shorter. (Timed from a frame the test sees: a stall's last pong before it is not.)
        [Test]
        public static void HalfOpenConnectionIsDeadWithinTheBound()
        {
            foreach (var timings in new[] { Tuple.Create(300, 900), Tuple.Create(100, 1500) })
            {
                var options = Short();
                options.PingIntervalMs = timings.Item1;
                options.DeadAfterMs = timings.Item2;
                var what = " with pings every " + timings.Item1 + " ms, dead after " + timings.Item2 + " ms";
                using (var service = new ChatService())
                {
                    // Frames of the connection: "ready", then the history.
                    service.Control("set half-open-after 2");
                    using (var rin = Joined(service, "Rin", options: options))
                    {
                        var clock = Stopwatch.StartNew();
                        service.Control("set half-open-after 0");
                        var reconnecting = rin.Expect(SessionEventNames.Reconnecting);
                        long elapsed = clock.ElapsedMilliseconds;
                        Check.Equal(ReasonCodes.Dead, reconnecting.Member("reason"), "reason" + what + ": " + reconnecting.Json);
                        Check.True(elapsed <= options.DeadAfterMs + SessionLoop.FrameMs, "given up " + elapsed + " ms after the history" + what);
                        rin.Expect(EventNames.History);
                    }
                }
            }
        }
#endif
    }
}
