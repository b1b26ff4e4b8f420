using System;
using System.Diagnostics;
using System.Text;
using System.Threading;
using BenchmarkDotNet.Attributes;

namespace Ezu.Chat.Benchmarks
{
    /// <summary>
    /// A session started and joined through the in-process <see cref="LoopbackService"/>, so that
    /// its socket's task runs beside the game's thread as in a game.
    /// </summary>
    public abstract class ConnectedSession
    {
        const int JoinWaitMs = 10000;
        LoopbackService service;

        /// <summary>The session under measure.</summary>
        protected Session Session { get; private set; }

        /// <summary>The "message" events handed to the handler so far.</summary>
        protected int Messages { get; set; }

        [GlobalSetup]
        public void Connect()
        {
            service = new LoopbackService();
            var joined = false;
            Session = new Session(service.Url, "Rin", e =>
            {
                if (e.Name == EventNames.Message) Messages++;
                else if (e.Name == EventNames.History) joined = true;
            });
            Session.Join("lobby");
            Session.Start();
            var waited = Stopwatch.StartNew();
            while (!joined)
            {
                if (waited.ElapsedMilliseconds > JoinWaitMs) throw new InvalidOperationException("the session did not join the loopback service");
                Session.Update();
                Thread.Sleep(1);
            }
        }

        [GlobalCleanup]
        public void Disconnect()
        {
            Session.Dispose();
            service.Dispose();
        }

        /// <summary>Sends a frame from the service to the session.</summary>
        protected void FromService(byte[] frame) => service.Send(frame);
    }

    /// <summary>A connected session's Update with nothing new: the call a game makes every frame.</summary>
    [MemoryDiagnoser]
    public class ConnectedSessionBenchmarks : ConnectedSession
    {
        [Benchmark(Description = "Session.Update, connected, nothing new")]
        public void Update() => Session.Update();
    }

    /// <summary>
    /// A connected session's Update with <see cref="Frames"/> chat messages received since the last
    /// one: each handed to the library, its event made and passed to the handler. The frames are
    /// sent, and left time to reach the session's queue, before each Update, which must hand over
    /// every one of them.
    /// </summary>
    [MemoryDiagnoser]
    public class WaitingFramesBenchmarks : ConnectedSession
    {
        // Loopback frames reach the session's queue in well under this.
        const int ArrivalMs = 20;
        byte[][] frames;

        /// <summary>How many frames wait for each Update.</summary>
        [Params(1, 32)]
        public int Frames { get; set; }

        [IterationSetup]
        public void SendFrames()
        {
            frames ??= MessageFrames(Frames);
            // BenchmarkDotNet's overhead runs set up without measuring: what they sent is handed over here.
            Session.Update();
            Messages = 0;
            foreach (var frame in frames) FromService(frame);
            Thread.Sleep(ArrivalMs);
        }

        [Benchmark(Description = "Session.Update, frames waiting")]
        public void Update()
        {
            Session.Update();
            // A figure is only worth something if every frame had arrived and was handed over.
            if (Messages != Frames) throw new InvalidOperationException("Update handed over " + Messages + " of " + Frames + " messages");
        }

        // Chat messages as the service relays them, a typical one's size.
        static byte[][] MessageFrames(int count)
        {
            var frames = new byte[count][];
            for (var i = 0; i < count; i++)
            {
                frames[i] = Encoding.UTF8.GetBytes("{\"type\":\"msg\",\"channelId\":\"lobby\",\"clientId\":\"kai-" + i +
                    "\",\"text\":\"gg wp, one more round?\",\"name\":\"Kai\",\"id\":\"" + (i + 1) + "\",\"time\":1797603937000}");
            }
            return frames;
        }
    }
}
