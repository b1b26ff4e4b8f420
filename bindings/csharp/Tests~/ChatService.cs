using System;
using System.Collections.Concurrent;
using System.Diagnostics;

namespace Ezu.Chat.Tests
{
    /// <summary>
    /// The local chat service (tools/service/ezu_service.py) on a free loopback port, stopped on
    /// Dispose. Its logs go to this process's standard error.
    /// </summary>
    sealed class ChatService : IDisposable
    {
        static readonly TimeSpan LineWait = TimeSpan.FromSeconds(30);

        readonly Process process;
        readonly BlockingCollection<string> lines = new BlockingCollection<string>();

        /// <summary>The service, started with <paramref name="arguments"/> after its port.</summary>
        public ChatService(string arguments = "")
        {
            var start = new ProcessStartInfo(Setting("EZU_PYTHON"), "\"" + Setting("EZU_SERVICE") + "\" --port 0 " + arguments)
            {
                UseShellExecute = false,
                RedirectStandardInput = true,
                RedirectStandardOutput = true,
            };
            process = Process.Start(start);
            process.OutputDataReceived += (sender, e) =>
            {
                if (e.Data != null) lines.Add(e.Data);
                else lines.CompleteAdding();
            };
            process.BeginOutputReadLine();
            try
            {
                ChatUrl = new Uri(After("chat "));
                PairingUrl = new Uri(After("pairing "));
            }
            catch
            {
                Dispose();
                throw;
            }
        }

        public Uri ChatUrl { get; private set; }

        public Uri PairingUrl { get; private set; }

        /// <summary>Runs a control command and waits for the service to confirm it.</summary>
        public void Control(string command)
        {
            process.StandardInput.WriteLine(command);
            process.StandardInput.Flush();
            Check.Equal("ok " + command, NextLine(), "answer to " + command);
        }

        public void Dispose()
        {
            if (!process.HasExited) process.Kill();
            process.WaitForExit();
            process.Dispose();
        }

        static string Setting(string name)
        {
            var value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value)) throw new InvalidOperationException(name + " is not set");
            return value;
        }

        string After(string prefix)
        {
            var line = NextLine();
            Check.True(line.StartsWith(prefix, StringComparison.Ordinal), "service line \"" + line + "\" starts with " + prefix);
            return line.Substring(prefix.Length);
        }

        string NextLine()
        {
            string line;
            if (!lines.TryTake(out line, LineWait)) throw new CheckFailed("the service ended or printed nothing within " + LineWait);
            return line;
        }
    }
}
