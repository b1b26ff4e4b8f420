using System;
using BenchmarkDotNet.Attributes;

namespace Ezu.Chat.Benchmarks
{
    /// <summary>
    /// A session's Update with nothing new, the call a game makes every frame: the library's tick,
    /// an empty queue drained and the timers looked at. The session is not started, so no socket's
    /// task runs beside the benchmark.
    /// </summary>
    [MemoryDiagnoser]
    public class SessionBenchmarks
    {
        Session session;

        [GlobalSetup]
        public void Setup()
        {
            session = new Session(new Uri("ws://127.0.0.1:9/"), "token", e => { });
        }

        [GlobalCleanup]
        public void Cleanup()
        {
            session.Dispose();
        }

        [Benchmark(Description = "Session.Update, nothing new")]
        public void Update() => session.Update();
    }
}
