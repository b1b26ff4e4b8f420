using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;
using Ezu.Chat.Benchmarks;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// What a game's frame loop allocates on the managed heap, measured per call on this thread, or
    /// across the process for what the socket's task receives: so no other test runs beside these.
    /// </summary>
    [Xunit.Collection(nameof(AllocationTests))]
    public static class AllocationTests
    {
        const int Rounds = 50;

        // A whole session, round after round, each call measured apart from the draining between
        // them: after a first round that fills the binding's buffer pool, none allocates.
        [Test]
        public static void FrameLoopCallsAllocateNothing()
        {
            string text = string.Concat(Enumerable.Repeat("gg ☃ wp ", 100));
            var ids = Enumerable.Range(1, Rounds + 1).Select(Frames.Uuid).ToArray();
            byte[] history = Encoding.UTF8.GetBytes("\0" + Frames.History + "\0");
            // Each after a byte that is not part of it.
            var receipts = Enumerable.Range(1, Rounds + 1).Select(n => Encoding.UTF8.GetBytes("\0" + Frames.Accepted(n))).ToArray();
            int round = 0;
            using (var c = new Client())
            {
                var calls = new List<KeyValuePair<string, Action>>
                {
                    Call("TryPoll on an empty queue", () => { ChatEvent e; c.TryPoll(out e); }),
                    Call("State", () => c.State.GetHashCode()),
                    Call("Tick", () => c.Tick(round)),
                    Call("Connected", () => c.Connected("token", round)),
                    Call("Receive(string)", () => c.Receive(Frames.Ready)),
                    Call("Join", () => c.Join("lobby", round)),
                    Call("Receive(span)", () => c.Receive(new ReadOnlySpan<byte>(history, 1, history.Length - 2))),
                    Call("Send", () => c.Send(text, ids[round], round)),
                    Call("Receive(bytes, offset, count)", () => c.Receive(receipts[round], 1, receipts[round].Length - 1)),
                    Call("Disconnected", () => c.Disconnected()),
                };
                var allocated = new Dictionary<string, long>();
                for (round = 0; round <= Rounds; round++)
                {
                    foreach (var call in calls)
                    {
                        long before = GC.GetAllocatedBytesForCurrentThread();
                        call.Value();
                        long after = GC.GetAllocatedBytesForCurrentThread();
                        if (round > 0) allocated[call.Key] = (allocated.TryGetValue(call.Key, out var sum) ? sum : 0) + after - before;
                        ChatEvent e;
                        while (c.TryPoll(out e)) Check.True(e.Name != EventNames.Error, call.Key + " refused: " + e.Json);
                    }
                }
                var report = string.Join("\n", allocated.Select(a => a.Key + ": " + a.Value + " bytes in " + Rounds + " calls"));
                Check.True(allocated.Values.All(bytes => bytes == 0), "allocations:\n" + report);
            }
        }

        // An event costs the array of its payload's bytes: its name is the library's constant, and
        // reading a member decodes neither the payload nor anything but the member.
        [Test]
        public static void EventCostsItsPayloadOnly()
        {
            using (var c = new Client())
            {
                string history = "{\"channelId\":\"lobby\",\"messages\":[" + string.Join(",", Enumerable.Range(0, 40).Select(i =>
                    "{\"clientId\":\"" + Frames.Uuid(i) + "\",\"name\":\"Ben\",\"text\":\"" + new string('x', 200) + "\"}")) + "],\"type\":\"history\"}";
                foreach (var round in new[] { "warm-up", "measured" })
                {
                    ChatEvent e;
                    c.Connected("token", 0);
                    c.Receive(Frames.Ready);
                    c.Join("lobby", 0);
                    while (c.TryPoll(out e)) { }
                    c.Receive(history);
                    Check.True(c.TryPoll(out e) && e.Name == EventNames.State, "the state event before the history");

                    long before = GC.GetAllocatedBytesForCurrentThread();
                    Check.True(c.TryPoll(out e), "the history event");
                    long polled = GC.GetAllocatedBytesForCurrentThread() - before;
                    string channel = e.Member("channelId");
                    long member = GC.GetAllocatedBytesForCurrentThread() - before - polled;
                    byte[] expected = new byte[e.JsonUtf8.Length + 1];
                    long array = GC.GetAllocatedBytesForCurrentThread() - before - polled - member;
                    if (round == "warm-up") continue;

                    Check.True(ReferenceEquals(EventNames.History, e.Name), "the name is the constant, not a copy: " + e.Name);
                    Check.Equal(history, Encoding.UTF8.GetString(e.JsonUtf8), "the payload's bytes");
                    Check.Equal(array, polled, "bytes allocated by TryPoll, against an array of the payload's " + expected.Length + " bytes");
                    Check.Equal("lobby", channel, "the member");
                    Check.True(member < 100, "reading a member of a " + history.Length + "-byte payload allocated " + member + " bytes");
                    c.Disconnected();
                }
            }
        }

        // A session kept open against the local service, its Update called with nothing new: once
        // joined, a frame of the game costs nothing on the game's thread.
        [Test]
        public static void IdleSessionUpdateAllocatesNothing()
        {
            bool joined = false;
            using (var service = new ChatService())
            using (var session = new Session(service.ChatUrl, "Rin", e => { if (e.Name == EventNames.History) joined = true; }))
            {
                session.Join("lobby");
                session.Start();
                Check.True(UpdateUntil(session, () => joined), "the session joined");
                session.Update();
                long before = GC.GetAllocatedBytesForCurrentThread();
                for (int i = 0; i < Rounds; i++) session.Update();
                long allocated = GC.GetAllocatedBytesForCurrentThread() - before;
                Check.Equal(0L, allocated, "bytes allocated by " + Rounds + " idle updates");
            }
        }

        // A session receiving chat messages from the in-process service while it updates as a game
        // does: across the process, the frames cost what their events keep, the arrays of their
        // payloads' bytes, and nothing per frame besides, on the socket's task or the game's thread.
        // The service's own sending is made on this thread and left out. The slack is fixed, so that
        // a cost per frame shows past it as the rounds grow (a frame in a stream of its own cost
        // about 470 bytes: 15 kB for 32 frames): the wait's Stopwatch (40 bytes) and what the
        // runtime's threads may allocate meanwhile, a timer's tick or the service's send finishing
        // on a pool thread (up to about 1 kB seen), twice over. At 32 frames that leaves 64 bytes
        // a frame, less than any object made per frame.
        [Test]
        public static void ReceivedFramesCostWhatTheirEventsKeep()
        {
            const long Slack = 2048;
            int messages = 0;
            bool joined = false;
            var payloads = new int[32];
            using (var service = new LoopbackService())
            using (var session = new Session(service.Url, "Rin", e =>
            {
                if (e.Name == EventNames.History) joined = true;
                else if (e.Name == EventNames.Message) payloads[messages++] = e.JsonUtf8.Length;
            }))
            {
                session.Join("lobby");
                session.Start();
                Check.True(UpdateUntil(session, () => joined), "the session joined");
                // The first round warms what the runtime makes once; the next ones are measured.
                var rounds = new[] { payloads.Length, 4, 16, payloads.Length };
                var beyond = new long[rounds.Length];
                for (int round = 0; round < rounds.Length; round++)
                {
                    int count = rounds[round];
                    var frames = Enumerable.Range(0, count).Select(n => Encoding.UTF8.GetBytes(Frames.Msg("gg wp, one more round?", n))).ToArray();
                    Func<bool> allHanded = () => messages == count;
                    messages = 0;
                    long before = GC.GetTotalAllocatedBytes(true);
                    long sendingBefore = GC.GetAllocatedBytesForCurrentThread();
                    foreach (var frame in frames) service.Send(frame);
                    long sending = GC.GetAllocatedBytesForCurrentThread() - sendingBefore;
                    bool all = UpdateUntil(session, allHanded);
                    long received = GC.GetTotalAllocatedBytes(true) - before - sending;
                    Check.True(all, "handed over " + messages + " of " + count + " messages");
                    beyond[round] = received - ArraysOf(payloads, count);
                }
                var report = string.Join(", ", rounds.Select((count, round) => count + " frames: " + beyond[round]));
                Check.True(beyond.Skip(1).All(bytes => bytes <= Slack), "bytes allocated beyond what the events keep, for " + report);
            }
        }

        // Updates, as a game's frames do, until done or 30 s have passed.
        static bool UpdateUntil(Session session, Func<bool> done)
        {
            var clock = System.Diagnostics.Stopwatch.StartNew();
            while (!done() && clock.Elapsed < TimeSpan.FromSeconds(30))
            {
                session.Update();
                System.Threading.Thread.Sleep(1);
            }
            return done();
        }

        // The bytes of an array of each payload and its terminating NUL, as an event holds it.
        static long ArraysOf(int[] payloads, int count)
        {
            long before = GC.GetAllocatedBytesForCurrentThread();
            for (int i = 0; i < count; i++) GC.KeepAlive(new byte[payloads[i] + 1]);
            return GC.GetAllocatedBytesForCurrentThread() - before;
        }

        static KeyValuePair<string, Action> Call(string name, Action call)
        {
            return new KeyValuePair<string, Action>(name, call);
        }
    }

    /// <summary>The allocation tests' collection, run alone.</summary>
    [Xunit.CollectionDefinition(nameof(AllocationTests), DisableParallelization = true)]
    public sealed class AllocationTestsAlone
    {
    }
}
