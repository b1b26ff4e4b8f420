using System;
using System.Collections.Generic;
using System.Linq;
using System.Runtime.CompilerServices;

namespace Ezu.Chat.Tests
{
    /// <summary>Disposal, and clients the host dropped without disposing.</summary>
    public static class LifetimeTests
    {
        [Test]
        public static void EveryCallAfterDisposeThrows()
        {
            var calls = new Dictionary<string, Action<Client>>
            {
                { "Connected", c => c.Connected("token", 0) },
                { "Join", c => c.Join("lobby", 0) },
                { "Send", c => c.Send("gg", Frames.Uuid(1), 0) },
                { "Receive", c => c.Receive(Frames.Ready) },
                { "Receive bytes", c => c.Receive(new byte[] { 0x7b, 0x7d }, 2) },
                { "Tick", c => c.Tick(0) },
                { "Disconnected", c => c.Disconnected() },
                { "State", c => c.State.ToString() },
                { "TryPoll", c => { ChatEvent e; c.TryPoll(out e); } },
                { "Drain", c => c.Drain(e => { }, 1) },
            };
            foreach (var r in Recorder.BothModes())
            {
                r.Join();
                r.Dispose();
                r.Dispose();
                foreach (var call in calls)
                {
                    Check.Throws<ObjectDisposedException>(() => call.Value(r.Client), call.Key + " in " + r.Mode);
                }
            }
        }

        // Clients dropped without Dispose, some with a handler that refers back to its own client,
        // are collected and their native clients released by finalizers, while another client's
        // callbacks are running on this thread.
        [Test]
        public static void DroppedClientsAreFinalizedWhileCallbacksFire()
        {
            var dropped = DropClients(200);
            int callbacks = 0;
            using (var live = new Recorder(true))
            {
                live.React = e =>
                {
                    callbacks++;
                    GC.Collect();
                    GC.WaitForPendingFinalizers();
                };
                live.Join();
                for (int n = 1; n <= 10; n++)
                {
                    Check.True(live.Client.Send("gg", Frames.Uuid(n), 0), "send");
                    Check.True(live.Client.Receive(Frames.Accepted(n)), "receipt");
                }
                Check.Equal(20, live.Take().Count, "events of the live client");
            }
            Check.True(callbacks > 20, "collections ran inside callbacks");
            int alive = dropped.Count(w => w.IsAlive);
            // The runtime scans stacks conservatively and may keep a stray client alive; a strong
            // reference held for the library would keep every one of them.
            Check.True(alive < 10, alive + " of " + dropped.Count + " dropped clients are still alive");
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        static List<WeakReference> DropClients(int count)
        {
            var dropped = new List<WeakReference>();
            for (int i = 0; i < count; i++)
            {
                Client client = null;
                if (i % 2 == 0) client = new Client(e => client.State.ToString());
                else client = new Client();
                client.Connected("token", 0);
                client.Receive(Frames.Ready);
                client.Join("lobby", 0);
                client.Receive(Frames.History);
                client.Send("pending", Frames.Uuid(i), 0);
                dropped.Add(new WeakReference(client));
            }
            return dropped;
        }
    }
}
