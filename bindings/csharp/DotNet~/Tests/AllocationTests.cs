using System;
using System.Collections.Generic;
using System.Linq;
using System.Text;

namespace Ezu.Chat.Tests
{
    /// <summary>What a game's frame loop allocates on the managed heap, measured per call on this thread.</summary>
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
                var clock = System.Diagnostics.Stopwatch.StartNew();
                while (!joined && clock.Elapsed < TimeSpan.FromSeconds(30))
                {
                    session.Update();
                    System.Threading.Thread.Sleep(5);
                }
                Check.True(joined, "the session joined");
                session.Update();
                long before = GC.GetAllocatedBytesForCurrentThread();
                for (int i = 0; i < Rounds; i++) session.Update();
                long allocated = GC.GetAllocatedBytesForCurrentThread() - before;
                Check.Equal(0L, allocated, "bytes allocated by " + Rounds + " idle updates");
            }
        }

        static KeyValuePair<string, Action> Call(string name, Action call)
        {
            return new KeyValuePair<string, Action>(name, call);
        }
    }
}
