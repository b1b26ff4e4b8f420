using System;
using System.Runtime.InteropServices;
using System.Text;
using BenchmarkDotNet.Attributes;
using BenchmarkDotNet.Running;

namespace Ezu.Chat.Benchmarks
{
    /// <summary>
    /// Each binding call against a direct P/Invoke of the same C function with arguments encoded
    /// beforehand, on a client in queue mode whose queue is drained between calls where it fills.
    /// </summary>
    [MemoryDiagnoser]
    public class CallBenchmarks
    {
        const string Library = "ezu_chat";
        Client client;
        IntPtr raw;
        byte[] readyUtf8;
        byte[] tokenUtf8;

        [DllImport(Library)] static extern IntPtr ezu_create(IntPtr callback, IntPtr userData);
        [DllImport(Library)] static extern void ezu_destroy(IntPtr client);
        [DllImport(Library)] static extern void ezu_tick(IntPtr client, long now);
        [DllImport(Library)] static extern int ezu_state(IntPtr client);
        [DllImport(Library)] static extern int ezu_poll_event(IntPtr client, out IntPtr name, out IntPtr json);
        [DllImport(Library)] static extern int ezu_receive(IntPtr client, IntPtr frame);

        [GlobalSetup]
        public void Setup()
        {
            client = new Client();
            raw = ezu_create(IntPtr.Zero, IntPtr.Zero);
            readyUtf8 = Encoding.UTF8.GetBytes("{\"type\":\"nonsense\"}\0");
            tokenUtf8 = Encoding.UTF8.GetBytes("token\0");
        }

        [GlobalCleanup]
        public void Cleanup()
        {
            client.Dispose();
            ezu_destroy(raw);
        }

        [Benchmark(Description = "Tick, direct")]
        public void TickDirect() => ezu_tick(raw, 1);

        [Benchmark(Description = "Tick")]
        public void Tick() => client.Tick(1);

        [Benchmark(Description = "State, direct")]
        public int StateDirect() => ezu_state(raw);

        [Benchmark(Description = "State")]
        public ClientState State() => client.State;

        [Benchmark(Description = "TryPoll empty, direct")]
        public int TryPollDirect() => ezu_poll_event(raw, out _, out _);

        [Benchmark(Description = "TryPoll empty")]
        public bool TryPoll() => client.TryPoll(out _);

        // An unknown frame type: parsed, then ignored, raising no event.
        [Benchmark(Description = "Receive ignored frame, direct")]
        public unsafe int ReceiveDirect()
        {
            fixed (byte* frame = readyUtf8) return ezu_receive(raw, (IntPtr)frame);
        }

        [Benchmark(Description = "Receive(string) ignored frame")]
        public bool Receive() => client.Receive("{\"type\":\"nonsense\"}");

        [Benchmark(Description = "Receive(span) ignored frame")]
        public bool ReceiveSpan() => client.Receive(new ReadOnlySpan<byte>(readyUtf8, 0, readyUtf8.Length - 1));

        public static void Main(string[] args) => BenchmarkSwitcher.FromAssembly(typeof(CallBenchmarks).Assembly).Run(args);
    }
}
